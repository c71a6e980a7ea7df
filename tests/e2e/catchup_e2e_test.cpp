// The real player under Xvfb against the development server, from the
// keyboard, with the player's time zone (Asia/Tokyo) far from the panel's
// (America/New_York): Enter on a past programme of an archive channel in the
// TV guide plays it, the server accepting its start; then "Assistir do
// início" (Home in the player) plays the programme on air from its start.
// A live channel plays first: the account's one stream is let go before the
// panel is asked for the archive. Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

using e2e::Output;

TEST(CatchupEndToEnd, APastProgrammeFromTheGridAndTheProgrammeOnAirFromItsStart)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    desk.env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    Output &serverOut = *desk.server;
    auto shot = [&](const QString &name) { return desk.expectShot(name); };
    auto waitLog = [&](const QString &pattern, int count = 1) { return desk.waitLog(pattern, count); };
    auto serverLog = [&](const QString &pattern, int count = 1) {
        return serverOut.waitForCount(QRegularExpression(pattern), count, 90000);
    };

    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();

    // The first channel, which keeps an archive, plays live; the account allows one stream.
    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: Zelmora Notícias 24h\\n"))) << playerOut.text.toStdString();

    // G on it; two programmes back, then Enter.
    desk.keys({QStringLiteral("g")});
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Guia de programação aberto"))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Guia completo atualizado: [1-9]\\d* programas"))) << playerOut.text.toStdString();
    test::processEvents(1200);
    desk.keys({QStringLiteral("Left"), QStringLiteral("Left")});
    test::processEvents(600);
    shot(QStringLiteral("catchup-1-grid.png"));
    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitLog(QStringLiteral("👆 Reprise selecionada: Zelmora Notícias 24h – "))) << playerOut.text.toStdString();
    // The start in the panel's zone, which the server finds in its guide.
    ASSERT_TRUE(waitLog(QStringLiteral("🔗 URL Catch-up \\(caminho, fuso America/New_York\\)"))) << playerOut.text.toStdString();
    ASSERT_TRUE(serverLog(QStringLiteral("⏪ Timeshift aceito: início \\S+ \\(America/New_York\\) no canal 1001")))
        << serverOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: Zelmora Notícias 24h – "))) << playerOut.text.toStdString();
    EXPECT_FALSE(serverOut.text.contains(QStringLiteral("Timeshift recusado"))) << serverOut.text.toStdString();
    // The live stream was let go before the panel was asked for the archive.
    EXPECT_FALSE(serverOut.text.contains(QStringLiteral("Limite de conexões atingido"))) << serverOut.text.toStdString();
    test::processEvents(2500);
    shot(QStringLiteral("catchup-2-playing.png"));

    // Into the player; the panel offers the programme on air from its start: Home.
    ASSERT_TRUE(waitLog(QStringLiteral("📺 EPG de Zelmora Notícias 24h: no ar (?!Nenhum)"))) << playerOut.text.toStdString();
    desk.keys({QStringLiteral("ctrl+p")});
    test::processEvents(600);
    shot(QStringLiteral("catchup-3-panel.png"));
    desk.keys({QStringLiteral("Home")});
    ASSERT_TRUE(waitLog(QStringLiteral("⏪ Reprise: Zelmora Notícias 24h – "), 2)) << playerOut.text.toStdString();
    ASSERT_TRUE(serverLog(QStringLiteral("⏪ Timeshift aceito: início \\S+ \\(America/New_York\\) no canal 1001"), 2))
        << serverOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: Zelmora Notícias 24h – "), 2)) << playerOut.text.toStdString();
    EXPECT_FALSE(serverOut.text.contains(QStringLiteral("Timeshift recusado"))) << serverOut.text.toStdString();
    test::processEvents(2500);
    shot(QStringLiteral("catchup-4-from-start.png"));

    // L: back to live.
    desk.keys({QStringLiteral("l")});
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Voltar ao vivo: Zelmora Notícias 24h"))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: Zelmora Notícias 24h\\n"), 2)) << playerOut.text.toStdString();
    test::processEvents(1500);
    shot(QStringLiteral("catchup-5-live.png"));
}
