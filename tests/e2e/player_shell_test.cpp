#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QProcessEnvironment offscreenEnv()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

TEST(PlayerShell, MissingOrEmptyEnvStopsBeforeAnyWindowWithOneClearLine)
{
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral("absent.env"));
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
        EXPECT_EQ(err.count(QStringLiteral("zelmora-player:")), 1) << err.toStdString();
    }
}

TEST(PlayerShell, VersionAndHelpAnswerWithoutAWindow)
{
    QProcess p;
    p.setProcessEnvironment(offscreenEnv());
    p.start(QStringLiteral(ZELMORA_PLAYER_BIN), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(20'000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().contains(ZELMORA_VERSION));

    p.start(QStringLiteral(ZELMORA_PLAYER_BIN), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(20'000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().contains("--env"));
}

TEST(PlayerShell, StartsAndKeepsRunningWithAValidEnv)
{
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral(".env"));
    QFile f(envPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("API_BASE_URL=http://127.0.0.1:9\n");
    f.close();
    QProcess p;
    p.setProcessEnvironment(offscreenEnv());
    p.start(QStringLiteral(ZELMORA_PLAYER_BIN), {QStringLiteral("--env"), envPath, QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(2'000)) << p.readAllStandardError().constData();
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("preferences.sqlite"))));
}
