/*
 * Starts the built player binary as a child process and judges it from outside, by its exit
 * status, its two output streams and the files it leaves. Runs that must get as far as the
 * application use Qt's offscreen platform, while the command line runs get an environment with no
 * display, so an answer there cannot depend on a window. Each run has its own QProcess, and file
 * paths come from a temporary directory that is removed with the test.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QProcessEnvironment offscreenEnv()
{
    // Starts from a copy of the system environment, so the child keeps variables such as PATH and
    // only the platform differs.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// As on a machine without a display: no X or Wayland display, no platform chosen.
QProcessEnvironment headlessEnv()
{
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace

TEST(PlayerShell, MissingOrEmptyEnvStopsBeforeAnyWindowWithOneClearLine)
{
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral("absent.env"));
    // The first pass runs with no file at the path, the second with an empty one. The QFile closes
    // at the end of its block, before the player starts.
    for (bool create : {false, true}) {
        if (create) {
            QFile f(envPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QProcess p;
        p.setProcessEnvironment(offscreenEnv());
        p.start(QStringLiteral(ZELMORA_PLAYER_BIN), {QStringLiteral("--env"), envPath, QStringLiteral("--data-dir"), dir.path()});
        ASSERT_TRUE(p.waitForFinished(20'000));
        EXPECT_NE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(envPath)) << err.toStdString();
        // Exactly one prefix means one diagnostic line; a second message about the same problem
        // would fail here.
        EXPECT_EQ(err.count(QStringLiteral("zelmora-player:")), 1) << err.toStdString();
    }
}

TEST(PlayerShell, CommandLineAnswersWithoutADisplay)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char *stdoutHas; // nullptr: stdout empty
        const char *stderrHas; // nullptr: stderr empty
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "zelmora-player " ZELMORA_VERSION, nullptr},
        {{QStringLiteral("-v")}, 0, ZELMORA_VERSION, nullptr},
        {{QStringLiteral("--help")}, 0, "--fullscreen", nullptr},
        {{QStringLiteral("-h")}, 0, "--data-dir <dir>", nullptr},
        {{QStringLiteral("--no-such-option")}, 2, nullptr, "Usage: zelmora-player"},
        {{QStringLiteral("--env")}, 2, nullptr, "Missing value after '--env'"},
        {{QStringLiteral("stray")}, 2, nullptr, "Usage: zelmora-player"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(headlessEnv());
        p.start(QStringLiteral(ZELMORA_PLAYER_BIN), c.args);
        ASSERT_TRUE(p.waitForFinished(20'000));
        // Checked apart from the code because QProcess gives no valid exit code after a crash, and
        // a GUI start without a display can end in an abort.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        if (c.stdoutHas)
            EXPECT_TRUE(out.contains(c.stdoutHas)) << out.constData();
        else
            EXPECT_TRUE(out.isEmpty()) << out.constData();
        if (c.stderrHas)
            EXPECT_TRUE(err.contains(c.stderrHas)) << err.constData();
        else
            EXPECT_TRUE(err.isEmpty()) << err.constData();
    }
}

TEST(PlayerShell, StartsAndKeepsRunningWithAValidEnv)
{
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral(".env"));
    QFile f(envPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("API_BASE_URL=http://127.0.0.1:9\n");
    // Closing flushes QFile's buffer, so the player reads the whole line.
    f.close();
    QProcess p;
    p.setProcessEnvironment(offscreenEnv());
    p.start(QStringLiteral(ZELMORA_PLAYER_BIN), {QStringLiteral("--env"), envPath, QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(p.waitForStarted());
    // Here the timeout is the pass: false means the player was still running after 2 s.
    EXPECT_FALSE(p.waitForFinished(2'000)) << p.readAllStandardError().constData();
    p.kill();
    // Waits for the killed child to end before its files are looked at and the directory is
    // removed.
    p.waitForFinished();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("preferences.sqlite"))));
}
