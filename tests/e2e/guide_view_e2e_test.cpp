// The real player under Xvfb against the development server, from the
// keyboard: G opens the TV guide, which fetches the server's full guide;
// the arrows move through channels and hours; Enter on the programme on
// air plays that channel and closes the guide; the guide opens again over
// the playing channel, whose picture stays in its preview, and Esc goes back.
// Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

using e2e::Output;

TEST(GuideViewEndToEnd, OpenMovePlayAndBackFromTheKeyboard)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x720x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    auto shot = [&](const QString &name) { return desk.expectShot(name); };
    auto waitLog = [&](const QString &pattern, int count = 1) { return desk.waitLog(pattern, count); };

    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();

    // G: the guide opens and the server's full guide comes in.
    desk.keys({QStringLiteral("g")});
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Guia de programação aberto"))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Guia completo atualizado: [1-9]\\d* programas"))) << playerOut.text.toStdString();
    test::processEvents(1200);
    shot(QStringLiteral("tvguide-1-open.png"));

    // Down twice, Right three times: another channel, later programmes.
    desk.keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Right"),
               QStringLiteral("Right")});
    test::processEvents(800);
    shot(QStringLiteral("tvguide-2-moved.png"));

    // Home, then Enter on the programme on air: that channel plays and the guide
    // closes. It keeps an archive, so Enter asks first: Enter again takes
    // "Assistir ao vivo".
    desk.keys({QStringLiteral("Home"), QStringLiteral("Return")});
    ASSERT_TRUE(desk.keyUntilLogged(QStringLiteral("Return"), QStringLiteral("👆 Selecionado: "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "))) << playerOut.text.toStdString();
    test::processEvents(1500);
    shot(QStringLiteral("tvguide-3-playing.png"));

    // Again over the playing channel, then Esc back to the list.
    desk.keys({QStringLiteral("g")});
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Guia de programação aberto"), 2)) << playerOut.text.toStdString();
    test::processEvents(1500);
    shot(QStringLiteral("tvguide-4-preview.png"));
    desk.keys({QStringLiteral("Escape")});
    test::processEvents(1000);
    shot(QStringLiteral("tvguide-5-back.png"));

    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Guia indisponível"))) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}
