// The real player under Xvfb against the development server, from the
// keyboard: a live channel and a movie play in the window (two pictures of
// the player area differ), full screen, and closing returns to the idle
// view. Pictures go to build/screenshots for review.
#include "await.h"
#include "devserver_admin.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;
using e2e::differingShare;

namespace {

// Share of sampled pixels that are not near black.
double litShare(const QImage &image)
{
    int lit = 0, total = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            ++total;
            if (qGray(image.pixel(x, y)) > 40)
                ++lit;
        }
    }
    return total ? double(lit) / total : 0;
}

} // namespace

TEST(PlaybackEndToEnd, LiveChannelAndMovieFromTheKeyboard)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    Output &serverOut = *desk.server;
    auto keys = [&](const QStringList &names) { desk.keys(names); };
    auto shot = [&](const QString &name) { return desk.shot(name); };
    // The player column of the landscape layout, without its information bar.
    auto playerRegion = [](const QImage &image) {
        return image.copy(int(image.width() * 0.56), 70, int(image.width() * 0.43), int(image.height() * 0.7));
    };
    auto expectMovingVideo = [&](const QString &name) {
        test::processEvents(1500);
        const QImage first = shot(name + QStringLiteral("-a.png"));
        test::processEvents(900);
        const QImage second = shot(name + QStringLiteral("-b.png"));
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(second.isNull());
        EXPECT_GT(litShare(playerRegion(second)), 0.2) << name.toStdString() << ": the player area shows no picture";
        EXPECT_GT(differingShare(playerRegion(first), playerRegion(second)), 0.01)
            << name.toStdString() << ": the picture does not move";
    };
    auto playing = [&](int count) {
        return playerOut.waitForCount(QRegularExpression(QStringLiteral("✅ Reproduzindo: ")), count, 90000);
    };

    ASSERT_TRUE(desk.openMainScreen()) << playerOut.text.toStdString();
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty())
        << playerOut.text.toStdString();
    test::processEvents(800);

    // The first live channel: Enter on the list.
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(playing(1)) << playerOut.text.toStdString();
    expectMovingVideo(QStringLiteral("playback-1-live"));
    EXPECT_TRUE(serverOut.text.contains(QStringLiteral("Transmissão ao vivo iniciada")) || serverOut.waitFor(
        QRegularExpression(QStringLiteral("(Transmissão ao vivo iniciada)"))).size() > 0);

    // Into the player, pause shows the controls, close returns to the idle view.
    keys({QStringLiteral("Right"), QStringLiteral("space")});
    test::processEvents(500);
    shot(QStringLiteral("playback-2-live-paused.png"));
    keys({QStringLiteral("BackSpace")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(⏹️ Player fechado)"))).isEmpty()) << playerOut.text.toStdString();
    test::processEvents(800);
    const QImage idle = shot(QStringLiteral("playback-3-idle.png"));
    EXPECT_LT(litShare(playerRegion(idle)), 0.2) << "the idle view is mostly black";

    // A movie: categories, tabs, "Filmes", back down into the list, the third
    // movie (its demo clip moves; the first one's is colour bars), Enter.
    keys({QStringLiteral("Left"), QStringLiteral("Up"), QStringLiteral("Right")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(movie\\))"))).isEmpty())
        << playerOut.text.toStdString();
    test::processEvents(500);
    keys({QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(playing(2)) << playerOut.text.toStdString();
    expectMovingVideo(QStringLiteral("playback-4-movie"));

    // Full screen and back, from the keyboard.
    keys({QStringLiteral("Right"), QStringLiteral("f")});
    test::processEvents(1200);
    const QImage full = shot(QStringLiteral("playback-5-movie-fullscreen.png"));
    EXPECT_GT(litShare(full.copy(0, 0, full.width() / 3, full.height())), 0.2) << "full screen covers the window";
    keys({QStringLiteral("Escape")});
    test::processEvents(800);
    shot(QStringLiteral("playback-6-movie-windowed.png"));
    keys({QStringLiteral("BackSpace")});
    EXPECT_TRUE(playerOut.waitForCount(QRegularExpression(QStringLiteral("⏹️ Player fechado")), 2));

    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Tentativa 1/5"))) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure()) // the player's log explains most failures
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}
