// The real player under Xvfb against the development server, from the
// keyboard: a live channel plays with its programme guide below the player
// (landscape and portrait), and Page Down zaps to the next channel with its
// banner. Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;

TEST(GuidePanelEndToEnd, GuideBelowThePlayerAndZappingFromTheKeyboard)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    auto shot = [&](const QString &name) { return desk.expectShot(name); };
    auto waitLog = [&](const QString &pattern, int count = 1) { return desk.waitLog(pattern, count); };

    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();

    // The first live channel: its guide arrives beside the stream and covers now.
    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ EPG carregado: \\d+ programas para "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("📺 EPG de [^\\n]+: no ar (?!Nenhum)"))) << playerOut.text.toStdString();
    test::processEvents(1200);
    shot(QStringLiteral("guide-1-landscape.png"));

    // Page Down: the banner of the next channel, which opens after the pause.
    desk.keys({QStringLiteral("Next")}, 0);
    test::processEvents(600);
    shot(QStringLiteral("guide-2-zap-banner.png"));
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Canal 2: "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "), 2)) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ EPG carregado: "), 2)) << playerOut.text.toStdString();
    test::processEvents(1200);
    shot(QStringLiteral("guide-3-landscape-after-zap.png"));

    // Portrait: the same guide, one size step smaller, under the player.
    desk.xdo({QStringLiteral("windowsize"), desk.window, QStringLiteral("640"), QStringLiteral("1040")});
    test::processEvents(1500);
    shot(QStringLiteral("guide-4-portrait.png"));

    // Page Up back to the first channel, from the portrait layout.
    desk.keys({QStringLiteral("Prior")}, 0);
    test::processEvents(600);
    shot(QStringLiteral("guide-5-portrait-zap-banner.png"));
    ASSERT_TRUE(waitLog(QStringLiteral("📺 Canal 1: "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "), 3)) << playerOut.text.toStdString();

    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Tentativa 1/5"))) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}
