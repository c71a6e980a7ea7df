// The player as a user installs it: `cmake --install` into an empty prefix,
// the desktop entry and metainfo through the freedesktop validators, and the
// installed player started from the prefix (no --env, no file of the build
// tree) against the development server, up to its registration.
#include "await.h"
#include "e2e_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the build's install step once into a temporary prefix and checks the result there: the
// files laid out, the desktop metadata, and a player started from it. The install's outcome and
// output are kept in static members, and SetUp fails each test with that output when the install
// did not succeed. The tests share one tree, and the start test overwrites its .env, so a new test
// must not count on that file's installed content.
class InstalledPlayer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefixDir = new QTemporaryDir;
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(ZELMORA_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(ZELMORA_BINARY_DIR), QStringLiteral("--prefix"),
                       prefixDir->path()});
        // The order matters: the exit status and code mean something only after the process has
        // ended, and the code only after a normal exit. A cmake that cannot start or runs past 120
        // s gives false at the first operand.
        installed = install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit
            && install.exitCode() == 0;
        installLog = QString::fromUtf8(install.readAll());
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the installed tree from disk.
        delete prefixDir;
        prefixDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed) << installLog.toStdString(); }
    static QString prefix(const QString &relative) { return prefixDir->filePath(relative); }

    // Static because gtest builds a new fixture object for each test, while the install has to
    // outlive them all.
    static inline QTemporaryDir *prefixDir = nullptr;
    static inline bool installed = false;
    static inline QString installLog;
};

// The tool's exit code and what it printed.
std::pair<int, QString> runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    // False both for a tool that did not start and for one still running after 60 s. The -1 can't
    // pass for success, as callers compare with 0.
    if (!p.waitForFinished(60000))
        return {-1, QStringLiteral("did not finish")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

} // namespace

TEST_F(InstalledPlayer, LaysOutItsFilesAsTheDesktopExpects)
{
    for (const char *path : {"bin/zelmora-player", "bin/zelmora-cli", "bin/zelmora-devserver",
                             "etc/zelmora-player/.env",
                             "share/applications/com.zelmora.Player.desktop",
                             "share/metainfo/com.zelmora.Player.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/com.zelmora.Player.svg",
                             "share/icons/hicolor/256x256/apps/com.zelmora.Player.png"})
        EXPECT_TRUE(QFile::exists(prefix(QString::fromLatin1(path)))) << path;
    EXPECT_FALSE(QFile::exists(prefix(QStringLiteral("bin/.env"))));
    // An image that is missing or can't be decoded has size 0x0, so this fails for it too.
    EXPECT_EQ(QImage(prefix(QStringLiteral("share/icons/hicolor/256x256/apps/com.zelmora.Player.png"))).size(),
              QSize(256, 256));
}

TEST_F(InstalledPlayer, DesktopEntryAndMetainfoPassTheValidators)
{
    struct Validator {
        const char *tool;
        QStringList args;
    };
    const Validator validators[] = {
        {"desktop-file-validate", {prefix(QStringLiteral("share/applications/com.zelmora.Player.desktop"))}},
        {"appstreamcli",
         {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict"),
          prefix(QStringLiteral("share/metainfo/com.zelmora.Player.metainfo.xml"))}},
    };
    // Counts the validators found on this machine. One missing tool is passed over and the other
    // still decides; the test is skipped only when neither exists.
    int ran = 0;
    for (const Validator &v : validators) {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(v.tool));
        if (tool.isEmpty())
            continue;
        ++ran;
        const auto [code, output] = runTool(tool, v.args);
        EXPECT_EQ(code, 0) << v.tool << ": " << output.toStdString();
    }
    if (ran == 0)
        GTEST_SKIP() << "desktop-file-validate and appstreamcli are missing";
}

TEST_F(InstalledPlayer, StartsFromThePrefixAgainstTheDevelopmentServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is needed";
    // Declared before procs, so it is destroyed after it: the folder outlasts the object that
    // holds the processes using it.
    QTemporaryDir dir;
    e2e::Processes procs;
    auto env = QProcessEnvironment::systemEnvironment();
    const QString display = e2e::startXvfb(procs, env, QStringLiteral("1024x768x24"));
    ASSERT_FALSE(display.isEmpty());
    env.insert(QStringLiteral("DISPLAY"), display);
    e2e::Output server{e2e::startDevServer(procs, dir.path(), env, true), {}};
    const QString base = server.waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")), 180000);
    ASSERT_FALSE(base.isEmpty()) << server.text.toStdString();

    // The deployment's address, where the installed player looks for it.
    QFile envFile(prefix(QStringLiteral("etc/zelmora-player/.env")));
    ASSERT_TRUE(envFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    envFile.write("API_BASE_URL=" + base.toUtf8() + "\n");
    // Closing flushes the line to disk, which must happen before the player starts and reads it.
    envFile.close();

    // A user's session: own home, started from elsewhere, as a desktop launcher does.
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HOME"), home);
    // Inherited values would win over HOME and the private display. With XDG_DATA_HOME unset, the
    // data folder falls back to .local/share under HOME, where the checks below look.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    QProcess &player = procs.start(prefix(QStringLiteral("bin/zelmora-player")), {}, env);
    e2e::Output out{player, {}};
    EXPECT_FALSE(out.waitFor(QRegularExpression(QStringLiteral("(Dispositivo registrado - código)"))).isEmpty())
        << out.text.toStdString();
    // Checked without a further wait: the address has to be loaded before the player can register
    // with it.
    EXPECT_TRUE(out.text.contains(QStringLiteral("URL da API carregada: ") + base)) << out.text.toStdString();

    // Its data and support log in the user's data folder.
    const QString data = home + QStringLiteral("/.local/share/Zelmora/zelmora-player");
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/preferences.sqlite")));
    QFile log(data + QStringLiteral("/logs/zelmora.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Dispositivo registrado"));
}
