// The real player under Xvfb against the development server, from the
// keyboard: a live channel and a movie play in the window (two pictures of
// the player area differ), full screen, and closing returns to the idle
// view. Pictures go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;
using e2e::Processes;
using e2e::run;

namespace {

// Share of sampled pixels that differ between two pictures of the same region.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    int differ = 0, total = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            ++total;
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) + std::abs(ca.blue() - cb.blue()) > 60)
                ++differ;
        }
    }
    return total ? double(differ) / total : 0;
}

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
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";

    QTemporaryDir dir;
    const QString shots = QStringLiteral(ZELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    Processes procs;
    auto env = QProcessEnvironment::systemEnvironment();

    const QString displayName = e2e::startXvfb(procs, env, 170 + int(::getpid() % 50), QStringLiteral("1280x800x24"));
    ASSERT_FALSE(displayName.isEmpty());
    env.insert(QStringLiteral("DISPLAY"), displayName);

    QProcess &server = e2e::startDevServer(procs, dir.path(), env, true, 12);
    Output serverOut{server, {}};
    const QString base = serverOut.waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")), 180000);
    ASSERT_FALSE(base.isEmpty()) << serverOut.text.toStdString();

    QProcess &player = e2e::startPlayer(procs, dir.path(), base, env);
    Output playerOut{player, {}};
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(Dispositivo registrado - código)"))).isEmpty())
        << playerOut.text.toStdString();

    QString window;
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("Zelmora Player")},
                    env, &window));
    window = window.split(QLatin1Char('\n')).last();
    auto xdo = [&](const QStringList &args) { return run(QStringLiteral("xdotool"), args, env); };
    auto keys = [&](const QStringList &names) {
        for (const QString &k : names) {
            xdo({QStringLiteral("key"), QStringLiteral("--window"), window, k});
            test::processEvents(150);
        }
    };
    auto shot = [&](const QString &name) {
        const QString path = shots + QLatin1Char('/') + name;
        QString out;
        EXPECT_TRUE(run(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, env, &out)) << out.toStdString();
        return QImage(path);
    };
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

    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdo({QStringLiteral("key"), QStringLiteral("Return")}); // "Verificar Aprovação"
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(✅ Dispositivo aprovado - abrindo o player)"))).isEmpty())
        << playerOut.text.toStdString();
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty())
        << playerOut.text.toStdString();
    test::processEvents(800);

    // The first live channel: Enter on the list.
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(playing(1)) << playerOut.text.toStdString();
    expectMovingVideo(QStringLiteral("playback-1-live"));
    EXPECT_TRUE(serverOut.text.contains(QStringLiteral("Transmissão ao vivo iniciada")) || serverOut.waitFor(
        QRegularExpression(QStringLiteral("(Transmissão ao vivo iniciada)")), 5000).size() > 0);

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

    EXPECT_EQ(player.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Tentativa 1/5"))) << playerOut.text.toStdString();
    if (::testing::Test::HasFailure()) // the player's log explains most failures
        std::fprintf(stderr, "%s\n", qPrintable(playerOut.text));
}
