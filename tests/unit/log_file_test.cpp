// The support log file: rotation at the size limit, the number of files kept,
// a file continued across a restart, and lines as the console gets them.
#include "core/log.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closes the file even when an assertion fails half-way.
struct OpenLog {
    OpenLog(const QString &path, LogFileLimits limits) { ok = openLogFile(path, limits); }
    ~OpenLog() { closeLogFile(); }
    bool ok = false;
};

} // namespace

TEST(LogFile, RotatesBeforeALineWouldPassTheLimitAndKeepsTheNumberOfFiles)
{
    struct Case {
        int files;
        int lines;
    };
    // 10-byte lines ("line 0000" and its newline) against a 35-byte limit:
    // three lines fit in a file, the fourth starts the next one.
    for (const Case c : {Case{3, 20}, Case{2, 7}, Case{1, 5}, Case{3, 3}}) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.lines << " lines");
        test::LogCapture quiet;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs/zelmora.log"));
        QByteArray written;
        {
            OpenLog log(path, {35, c.files});
            ASSERT_TRUE(log.ok);
            for (int i = 0; i < c.lines; ++i) {
                const QString line = QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'));
                zlog(line);
                written += line.toUtf8() + '\n';
            }
        }
        const int filesUsed = std::min(c.files, (c.lines + 2) / 3);
        QByteArray kept;
        for (int n = c.files; n >= 0; --n) {
            const QString name = n == 0 ? path : path + QLatin1Char('.') + QString::number(n);
            const bool shouldExist = n < filesUsed;
            ASSERT_EQ(QFileInfo::exists(name), shouldExist) << name.toStdString();
            if (!shouldExist)
                continue;
            const QByteArray bytes = readAll(name);
            EXPECT_LE(bytes.size(), 35);
            // Every file but the current one was closed full.
            if (n > 0) {
                EXPECT_EQ(bytes.size(), 30);
            }
            kept += bytes;
        }
        // What is kept is the newest lines, whole and in order.
        EXPECT_TRUE(written.endsWith(kept)) << kept.constData();
        EXPECT_EQ(kept.size(), std::min<qsizetype>(written.size(), 30 * (filesUsed - 1) + ((c.lines - 1) % 3 + 1) * 10));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
}

TEST(LogFile, ContinuesAFileAfterARestartAndCountsItsBytes)
{
    test::LogCapture quiet;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmora.log"));
    {
        OpenLog log(path, {25, 3});
        zlog(QStringLiteral("first run"));
    }
    {
        OpenLog log(path, {25, 3});
        zlog(QStringLiteral("again run"));
        zlog(QStringLiteral("third one"));
    }
    EXPECT_EQ(readAll(path + QStringLiteral(".1")), QByteArray("first run\nagain run\n"));
    EXPECT_EQ(readAll(path), QByteArray("third one\n"));
}

TEST(LogFile, GetsTheConsoleLinesAlsoWhenOneIsLongerThanTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmora.log"));
    test::LogCapture console;
    const QString masked = maskSecrets(QStringLiteral("🔗 http://h/live/u/s3cr3tpw/1.ts"), QStringLiteral("s3cr3tpw"),
                                       QStringLiteral("u"));
    const QString longLine = QString(40, QLatin1Char('x'));
    {
        OpenLog log(path, {20, 3});
        zlog(masked);
        zlog(longLine);
        zlog(QStringLiteral("ok"));
    }
    EXPECT_EQ(console.lines(), QStringList({masked, longLine, QStringLiteral("ok")}));
    EXPECT_EQ(readAll(path + QStringLiteral(".2")), masked.toUtf8() + '\n');
    EXPECT_EQ(readAll(path + QStringLiteral(".1")), longLine.toUtf8() + '\n');
    EXPECT_EQ(readAll(path), QByteArray("ok\n"));
    EXPECT_FALSE(readAll(path + QStringLiteral(".2")).contains("s3cr3tpw"));
}

TEST(LogFile, AnUnwritableFolderLeavesTheConsoleAlone)
{
    test::LogCapture console;
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
    blocker.close();
    EXPECT_FALSE(openLogFile(dir.filePath(QStringLiteral("logs/zelmora.log"))));
    zlog(QStringLiteral("still logged"));
    EXPECT_TRUE(console.hasLine(QStringLiteral("still logged")));
}
