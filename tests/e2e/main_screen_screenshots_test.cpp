// The real player under Xvfb against the development server's demo catalogue:
// the main screen driven from the keyboard in both layouts. Pictures of each
// step go to build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;
using e2e::Processes;
using e2e::run;

namespace {

QRegularExpression request(const QString &fragment)
{
    return QRegularExpression(QStringLiteral("GET [^\\n]*") + QRegularExpression::escape(fragment) + QStringLiteral("[^\\n]*→ 200"));
}

} // namespace

TEST(MainScreenEndToEnd, BrowseBothLayoutsFromTheKeyboard)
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

    const QString displayName = e2e::startXvfb(procs, env, 120 + int(::getpid() % 50), QStringLiteral("1400x1100x24"));
    ASSERT_FALSE(displayName.isEmpty());
    env.insert(QStringLiteral("DISPLAY"), displayName);

    QProcess &server = e2e::startDevServer(procs, dir.path(), env, true);
    Output serverOut{server, {}};
    const QString base = serverOut.waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")), 120000);
    ASSERT_FALSE(base.isEmpty()) << serverOut.text.toStdString();

    QProcess &player = e2e::startPlayer(procs, dir.path(), base, env);
    Output playerOut{player, {}};
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(Dispositivo registrado - código)"))).isEmpty())
        << playerOut.text.toStdString();

    QString window;
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                QStringLiteral("Zelmora Player")}, env, &window));
    window = window.split(QLatin1Char('\n')).last();
    auto xdo = [&](const QStringList &args) { return run(QStringLiteral("xdotool"), args, env); };
    auto keys = [&](const QStringList &names) {
        for (const QString &k : names)
            xdo({QStringLiteral("key"), QStringLiteral("--window"), window, k});
        test::processEvents(150);
    };
    auto settle = [&] { test::processEvents(900); }; // the last frame and pictures reach the screen
    auto shot = [&](const QString &name) {
        settle();
        const QString path = shots + QLatin1Char('/') + name;
        QString out;
        ASSERT_TRUE(run(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, env, &out)) << out.toStdString();
        QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
    };
    auto awaitServer = [&](const QString &fragment) {
        EXPECT_TRUE(serverOut.waitForCount(request(fragment), 1)) << fragment.toStdString() << serverOut.text.toStdString();
    };

    // Approved at once: "Verificar Aprovação" opens the main screen.
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(✅ Dispositivo aprovado - abrindo o player)"))).isEmpty())
        << playerOut.text.toStdString();
    awaitServer(QStringLiteral("[get_live_streams]"));
    awaitServer(QStringLiteral("/images/logo-"));

    // Landscape (the window's first shape).
    shot(QStringLiteral("landscape-1-live.png"));
    keys({QStringLiteral("ctrl+d"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("ctrl+d")});
    keys({QStringLiteral("Left"), QStringLiteral("Up"), QStringLiteral("Right")}); // categories, tabs, "Filmes"
    awaitServer(QStringLiteral("[get_vod_streams]"));
    awaitServer(QStringLiteral("/images/poster-"));
    shot(QStringLiteral("landscape-2-movies.png"));
    keys({QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("ctrl+d"), QStringLiteral("Down"), QStringLiteral("Down"),
          QStringLiteral("ctrl+d"), QStringLiteral("Left"), QStringLiteral("Down"), QStringLiteral("Return")});
    shot(QStringLiteral("landscape-3-favorites.png"));
    keys({QStringLiteral("ctrl+f")});
    xdo({QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("zzz")});
    shot(QStringLiteral("landscape-4-empty-search.png"));

    // Portrait: the same state in the other layout.
    xdo({QStringLiteral("windowsize"), window, QStringLiteral("640"), QStringLiteral("1040")});
    shot(QStringLiteral("portrait-1-empty-search.png"));
    keys({QStringLiteral("ctrl+f"), QStringLiteral("Escape"), QStringLiteral("Escape")}); // empty the search, leave the field
    shot(QStringLiteral("portrait-2-favorites.png"));
    keys({QStringLiteral("Up"), QStringLiteral("Left"), QStringLiteral("Return")}); // chips: from "❤️ Favoritos" to "Todos"
    shot(QStringLiteral("portrait-3-movies.png"));
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Left")}); // search, tabs, "Ao Vivo"
    shot(QStringLiteral("portrait-4-live.png"));

    EXPECT_EQ(player.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
}
