// The real player under an X server with no window manager (a kiosk-like
// set-top box), from a remote's keys: --fullscreen and F fill the screen,
// digits open a channel by its number, R goes back to the previous channel.
// Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

using e2e::Output;

namespace {

// The window's size and place, as xdotool reports them ("x,y,w,h").
QString geometryOf(const e2e::Desktop &desk)
{
    QString out;
    // A failed xdotool call gives "?", which equals no "x,y,w,h" text, so a waiting caller simply
    // tries again.
    if (!e2e::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), desk.window},
                  desk.env, &out))
        return QStringLiteral("?");
    QStringList v;
    // The outer loop runs over the keys, so the fields come out as x, y, width, height whatever
    // order xdotool prints its lines in. X=0, Y=0, WIDTH=1600 and HEIGHT=900 give "0,0,1600,900";
    // a missing key leaves a shorter text that matches no full geometry.
    for (const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String(key)))
                v << line.mid(int(qstrlen(key)));
        }
    }
    return v.join(QLatin1Char(','));
}

// Waits (a few seconds at most) until the window has the geometry.
bool waitForGeometry(const e2e::Desktop &desk, const QString &expected, QString *last)
{
    // Fifty rounds with 100 ms between them make about 5 s, plus the time xdotool itself takes.
    for (int i = 0; i < 50; ++i) {
        *last = geometryOf(desk);
        if (*last == expected)
            return true;
        test::processEvents(100);
    }
    return false;
}

} // namespace

// One story in order: each step counts on the log lines and the channel left by the step before
// it, so steps can't be moved or dropped without adjusting the expected counts.
TEST(RemoteKeysEndToEnd, FullScreenWithoutAWindowManagerDigitsAndThePreviousChannel)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    // Set before start(), which brings the player up.
    desk.playerArgs = {QStringLiteral("--fullscreen")};
    const QString failed = desk.start(QStringLiteral("1600x900x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    auto waitLog = [&](const QString &pattern, int count = 1) { return desk.waitLog(pattern, count); };

    // --fullscreen: the whole screen, with no window manager to do it.
    QString geometry;
    EXPECT_TRUE(waitForGeometry(desk, QStringLiteral("0,0,1600,900"), &geometry)) << geometry.toStdString();
    // Pictures of the root window show the whole screen, so an edge the player left uncovered
    // would be seen.
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-1-fullscreen-registration.png"), QStringLiteral("root")).isNull());

    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();
    // Checked again because going from registration to the live list must not shrink the window.
    EXPECT_TRUE(waitForGeometry(desk, QStringLiteral("0,0,1600,900"), &geometry)) << geometry.toStdString();

    // 3 and Enter: channel 3 at once.
    desk.keys({QStringLiteral("3")}, 300);
    // Taken between the digit and Enter, while the number is still being typed.
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-2-number-typed.png"), QStringLiteral("root")).isNull());
    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitLog(QStringLiteral("🔢 Canal 3: "))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "))) << playerOut.text.toStdString();
    test::processEvents(1000);
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-3-channel-3.png"), QStringLiteral("root")).isNull());

    // 5, then the pause: channel 5.
    desk.keys({QStringLiteral("5")}, 0);
    // No Enter here: the wait for this line also covers the pause that ends the typing.
    ASSERT_TRUE(waitLog(QStringLiteral("🔢 Canal 5: "))) << playerOut.text.toStdString();
    // Counts run over the player's whole output. Channel 3 left the first such line, so the second
    // belongs to channel 5; the two R presses below make it 3 and 4.
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "), 2)) << playerOut.text.toStdString();

    // A number no channel has.
    desk.keys({QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("Return")}, 50);
    ASSERT_TRUE(waitLog(QStringLiteral("🔢 Canal 999 não encontrado"))) << playerOut.text.toStdString();
    test::processEvents(300);
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-4-unknown-number.png"), QStringLiteral("root")).isNull());

    // R: back to 3, and again to 5.
    const QRegularExpression channel3(QStringLiteral("🔢 Canal 3: ([^\\n]+)"));
    const QRegularExpression channel5(QStringLiteral("🔢 Canal 5: ([^\\n]+)"));
    // The names come from the player's own log lines, so the test doesn't depend on the
    // catalogue's wording.
    const QString name3 = channel3.match(playerOut.text).captured(1);
    const QString name5 = channel5.match(playerOut.text).captured(1);
    // With an empty name the pattern below would accept any previous channel.
    ASSERT_FALSE(name3.isEmpty());
    desk.keys({QStringLiteral("r")});
    // Escaped, as a channel name may hold characters that mean something in a pattern.
    ASSERT_TRUE(waitLog(QStringLiteral("↩️ Canal anterior: ") + QRegularExpression::escape(name3))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "), 3)) << playerOut.text.toStdString();
    test::processEvents(1000);
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-5-previous-channel.png"), QStringLiteral("root")).isNull());
    desk.keys({QStringLiteral("r")});
    // The second R swaps back: 5 to 3 made 5 the previous channel. The unknown 999 took no place
    // in that pair.
    ASSERT_TRUE(waitLog(QStringLiteral("↩️ Canal anterior: ") + QRegularExpression::escape(name5))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("✅ Reproduzindo: "), 4)) << playerOut.text.toStdString();

    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    // A script error in the interface can be logged while the process keeps running, so the state
    // alone doesn't prove the run went well.
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}

// Starts in a window, unlike the test above, so that Esc has a geometry to return to.
TEST(RemoteKeysEndToEnd, FFillsTheScreenWithoutAWindowManagerAndEscGivesTheWindowBack)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1600x900x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();
    const QString windowed = geometryOf(desk);
    // Only the size is fixed, not the position. The leading comma makes 1280 the whole width
    // field, and a failed reading ("?") stops the test here.
    ASSERT_TRUE(windowed.endsWith(QLatin1String(",1280,720"))) << windowed.toStdString();

    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(desk.waitLog(QStringLiteral("✅ Reproduzindo: "))) << playerOut.text.toStdString();
    desk.keys({QStringLiteral("f")});
    QString geometry;
    EXPECT_TRUE(waitForGeometry(desk, QStringLiteral("0,0,1600,900"), &geometry)) << geometry.toStdString();
    test::processEvents(800);
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-6-f-fullscreen.png"), QStringLiteral("root")).isNull());
    desk.keys({QStringLiteral("Escape")});
    // Compared with the full text recorded before F, so the position must come back as well as the
    // size.
    EXPECT_TRUE(waitForGeometry(desk, windowed, &geometry)) << geometry.toStdString() << " != " << windowed.toStdString();
    test::processEvents(500);
    EXPECT_FALSE(desk.shot(QStringLiteral("remote-7-windowed-again.png"), QStringLiteral("root")).isNull());
    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}
