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
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1400x1100x24"));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &serverOut = *desk.server;
    Output &playerOut = *desk.player;
    const QString &window = desk.window;
    auto xdo = [&](const QStringList &args) { return desk.xdo(args); };
    auto keys = [&](const QStringList &names) {
        desk.keys(names, 0);
        test::processEvents(150);
    };
    auto shot = [&](const QString &name) {
        test::processEvents(900); // the last frame and pictures reach the screen
        ASSERT_FALSE(desk.shot(name).isNull()) << name.toStdString();
    };
    auto awaitServer = [&](const QString &fragment) {
        EXPECT_TRUE(serverOut.waitForCount(request(fragment), 1)) << fragment.toStdString() << serverOut.text.toStdString();
    };

    // Approved at once: "Verificar Aprovação" opens the main screen.
    ASSERT_TRUE(desk.openMainScreen()) << playerOut.text.toStdString();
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

    EXPECT_EQ(playerOut.process.state(), QProcess::Running) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("ReferenceError"))) << playerOut.text.toStdString();
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("TypeError"))) << playerOut.text.toStdString();
}
