// The real player under Xvfb against the development server, from the
// keyboard: a live channel plays, I shows the stream information with the
// engine's figures, T opens the track menu and Esc closes it while the
// channel goes on. Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;

TEST(TracksInfoEndToEnd, StreamInformationAndTrackMenuFromTheKeyboard)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    auto shot = [&](const QString &name) { EXPECT_FALSE(desk.shot(name).isNull()) << name.toStdString(); };

    ASSERT_TRUE(desk.openMainScreen()) << playerOut.text.toStdString();
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty())
        << playerOut.text.toStdString();
    test::processEvents(800);

    desk.keys({QStringLiteral("Return")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(✅ Reproduzindo: )")), 90000).isEmpty())
        << playerOut.text.toStdString();
    desk.keys({QStringLiteral("ctrl+p")}); // into the player

    // I: the figures, refreshed once a second while the channel plays.
    desk.keys({QStringLiteral("i")});
    test::processEvents(2500);
    shot(QStringLiteral("tracks-1-stream-info.png"));

    // T: the menu over the video, on the audio track playing; Down moves, Esc closes.
    desk.keys({QStringLiteral("t"), QStringLiteral("Down")});
    test::processEvents(400);
    shot(QStringLiteral("tracks-2-menu.png"));
    desk.keys({QStringLiteral("Escape"), QStringLiteral("i")});
    test::processEvents(600);
    shot(QStringLiteral("tracks-3-closed.png"));

    // The channel still plays in the player: the keys stayed there.
    EXPECT_EQ(desk.player->process.state(), QProcess::Running);
    playerOut.waitFor(QRegularExpression(QStringLiteral("(never printed)")), 300);
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Erro ao carregar vídeo"))) << playerOut.text.toStdString();
}
