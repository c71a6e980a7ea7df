// The support log file: rotation at the size limit, the number of files kept,
// a file continued across a restart, lines as the console gets them after the
// local time they were logged at.
#include "core/log.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// "2027-01-04 14:54:51.123 " in front of every line of the file.
constexpr int kStampBytes = 24;

// A file that can't be opened reads as empty, so a log that is not there fails the text
// comparisons of the tests instead of stopping them.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's text without the time in front of each line; a line without
// one fails the test.
QByteArray withoutTimes(const QByteArray &bytes)
{
    // The pattern takes exactly kStampBytes characters, the blank after the milliseconds included.
    // They are all ASCII, so the same number cuts the line as bytes below.
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    QByteArray out;
    for (const QByteArray &line : bytes.split('\n')) {
        // The text after the last newline is an empty piece, not a line. Blank pieces are passed
        // over without looking for a time.
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        EXPECT_TRUE(stamp.match(text).hasMatch()) << line.constData();
        out += line.mid(kStampBytes) + '\n';
    }
    return out;
}

// Closes the file even when an assertion fails half-way.
struct OpenLog {
    // The result is kept in ok for the test to assert. The destructor closes the log either way,
    // and the tests end its scope before they read the files.
    OpenLog(const QString &path, LogFileLimits limits) { ok = openLogFile(path, limits); }
    ~OpenLog() { closeLogFile(); }
    bool ok = false;
};

} // namespace

// Writes numbered lines under several limits, then joins the files from the oldest to the newest
// and compares the result with the end of all that was written.
TEST(LogFile, RotatesBeforeALineWouldPassTheLimitAndKeepsTheNumberOfFiles)
{
    struct Case {
        int files;
        int lines;
    };
    // 34-byte lines (the time, "line 0000" and its newline) against a
    // 107-byte limit: three lines fit in a file, the fourth starts the next one.
    constexpr int lineBytes = kStampBytes + 10;
    // The 5 spare bytes are less than a line: three lines take 102 of the 107 bytes, and a fourth
    // would reach 136.
    constexpr qint64 limit = 3 * lineBytes + 5;
    // In turn: many files dropped, one file dropped, no numbered file at all, and a file filled
    // exactly, which is not rotated until another line comes.
    for (const Case c : {Case{3, 20}, Case{2, 7}, Case{1, 5}, Case{3, 3}}) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.lines << " lines");
        test::LogCapture quiet;
        QTemporaryDir dir;
        // The "logs" folder does not exist yet in the fresh temporary folder, so opening has to
        // create it.
        const QString path = dir.filePath(QStringLiteral("logs/zelmora.log"));
        QByteArray written;
        {
            OpenLog log(path, {limit, c.files});
            ASSERT_TRUE(log.ok);
            for (int i = 0; i < c.lines; ++i) {
                // Padding to four digits keeps every line the same length, which the byte counts
                // here depend on.
                const QString line = QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'));
                zlog(line);
                written += line.toUtf8() + '\n';
            }
        }
        // Three lines to a file, rounded up: 20 lines need 7 files but only 3 may stay, while 3
        // lines need just 1.
        const int filesUsed = std::min(c.files, (c.lines + 2) / 3);
        QByteArray kept;
        // A higher number is an older file and the one without a number is the current one, so
        // counting down joins them in the order written. It starts one past the highest number
        // allowed, to see that no extra file is left.
        for (int n = c.files; n >= 0; --n) {
            const QString name = n == 0 ? path : path + QLatin1Char('.') + QString::number(n);
            const bool shouldExist = n < filesUsed;
            ASSERT_EQ(QFileInfo::exists(name), shouldExist) << name.toStdString();
            if (!shouldExist)
                continue;
            const QByteArray bytes = readAll(name);
            EXPECT_LE(bytes.size(), limit);
            // Every file but the current one was closed full.
            if (n > 0) {
                EXPECT_EQ(bytes.size(), 3 * lineBytes);
            }
            kept += withoutTimes(bytes);
        }
        // What is kept is the newest lines, whole and in order.
        EXPECT_TRUE(written.endsWith(kept)) << kept.constData();
        EXPECT_EQ(kept.size(), std::min<qsizetype>(written.size(), 30 * (filesUsed - 1) + ((c.lines - 1) % 3 + 1) * 10));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
}

// Each line takes 34 bytes and the limit is 73, so two fit. The third moves to a new file only if
// the 34 bytes of the first run are counted on reopening; otherwise all three would share one
// file.
TEST(LogFile, ContinuesAFileAfterARestartAndCountsItsBytes)
{
    test::LogCapture quiet;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmora.log"));
    {
        OpenLog log(path, {2 * (kStampBytes + 10) + 5, 3});
        zlog(QStringLiteral("first run"));
    }
    {
        OpenLog log(path, {2 * (kStampBytes + 10) + 5, 3});
        zlog(QStringLiteral("again run"));
        zlog(QStringLiteral("third one"));
    }
    EXPECT_EQ(withoutTimes(readAll(path + QStringLiteral(".1"))), QByteArray("first run\nagain run\n"));
    EXPECT_EQ(withoutTimes(readAll(path)), QByteArray("third one\n"));
}

// The limit of 20 bytes is below the time alone, so even "ok" passes it. Each line must still be
// written whole, in a file of its own, and three files hold all three.
TEST(LogFile, GetsTheConsoleLinesAlsoWhenOneIsLongerThanTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmora.log"));
    test::LogCapture console;
    // The text is masked before it is logged, so the console and the file are both given the
    // masked form.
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
    EXPECT_EQ(withoutTimes(readAll(path + QStringLiteral(".2"))), masked.toUtf8() + '\n');
    EXPECT_EQ(withoutTimes(readAll(path + QStringLiteral(".1"))), longLine.toUtf8() + '\n');
    EXPECT_EQ(withoutTimes(readAll(path)), QByteArray("ok\n"));
    EXPECT_FALSE(readAll(path + QStringLiteral(".2")).contains("s3cr3tpw"));
}

TEST(LogFile, AnUnwritableFolderLeavesTheConsoleAlone)
{
    test::LogCapture console;
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
    blocker.close();
    // A plain file stands in the folder's place, which makes opening fail whatever rights the user
    // running the test has.
    EXPECT_FALSE(openLogFile(dir.filePath(QStringLiteral("logs/zelmora.log"))));
    zlog(QStringLiteral("still logged"));
    EXPECT_TRUE(console.hasLine(QStringLiteral("still logged")));
}

// The cases cover zero padding in each field, the last millisecond of a year, and an empty line at
// midnight, which keeps the blank after the time.
TEST(LogFile, ALineStartsWithTheLocalDateAndTimeToTheMillisecond)
{
    struct Case {
        QDate date;
        QTime time;
        const char *line;
        const char *expected;
    };
    const Case cases[] = {
        {QDate(2027, 1, 4), QTime(9, 5, 7, 3), "▶️ Reproduzindo", "2027-01-04 09:05:07.003 ▶️ Reproduzindo"},
        {QDate(1999, 12, 31), QTime(23, 59, 59, 999), "x", "1999-12-31 23:59:59.999 x"},
        {QDate(2027, 6, 1), QTime(0, 0), "", "2027-06-01 00:00:00.000 "},
    };
    for (const Case &c : cases) {
        const QDateTime at(c.date, c.time);
        EXPECT_EQ(logFileLine(at, QByteArray(c.line)), QByteArray(c.expected));
        // Both lengths are in bytes, so the emoji counts as its UTF-8 bytes, and no newline is
        // part of the result.
        EXPECT_EQ(logFileLine(at, QByteArray(c.line)).size(), kStampBytes + qsizetype(qstrlen(c.line)));
    }
}

TEST(LogFile, TheFileHasTheTimeOfEachLineAndTheConsoleTheLineAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmora.log"));
    test::LogCapture console;
    const QDateTime before = QDateTime::currentDateTime();
    {
        OpenLog log(path, {});
        zlog(QStringLiteral("📺 um"));
        zlog(QStringLiteral("dois"));
    }
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(console.lines(), QStringList({QStringLiteral("📺 um"), QStringLiteral("dois")}));
    const QList<QByteArray> lines = readAll(path).split('\n');
    // Two lines, each with its newline, split into three pieces, the last one empty. Anything else
    // written to the file would change the count.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].mid(kStampBytes), QStringLiteral("📺 um").toUtf8());
    EXPECT_EQ(lines[1].mid(kStampBytes), QByteArray("dois"));
    for (int i = 0; i < 2; ++i) {
        // Local time, read back as local time, between the two readings around the writes.
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(lines[i].left(kStampBytes - 1)),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(at.isValid()) << lines[i].constData();
        // The bounds are inclusive because the times are whole milliseconds, and a line may be
        // written in the same one as either reading.
        EXPECT_GE(at.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
        EXPECT_LE(at.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
    }
}
