/*
 * Checks the preferences store against real SQLite files: typed reads and writes, replacing and
 * deleting keys, the file's mode and journal, a path that cannot be opened, and a writer killed in
 * the middle of its work. Values go in and out through the store's own calls, while a plain
 * sqlite3 connection looks at what those calls do not show, such as the journal mode and the
 * integrity checks. In the kill test a child process does the writing, and its printed step
 * numbers are the record that the file is compared with afterwards.
 */
#include "core/preferences_store.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// gtest builds a new fixture for each test, so each starts with an empty folder. The folder is
// removed with the fixture, after the stores local to the test body have closed.
struct StoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("preferences.sqlite")); }
};

} // namespace

// The values are ones a careless conversion would spoil: a character outside the 16-bit range, an
// integer above 32 bits, and a list with an empty item and one with quotes.
TEST_F(StoreTest, EachTypeRoundTripsAndOtherTypesReadAsWrongType)
{
    PreferencesStore store(path());
    store.setString(QStringLiteral("s"), QStringLiteral("ção 🎬"));
    store.setInt(QStringLiteral("i"), 1'700'000'000'123);
    store.setBool(QStringLiteral("b"), true);
    store.setDouble(QStringLiteral("d"), 2.5);
    store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QString(), QStringLiteral("\"q\"")});

    EXPECT_EQ(store.getString(QStringLiteral("s")).value, QStringLiteral("ção 🎬"));
    EXPECT_EQ(store.getInt(QStringLiteral("i")).value, 1'700'000'000'123);
    EXPECT_TRUE(store.getBool(QStringLiteral("b")).value);
    EXPECT_DOUBLE_EQ(store.getDouble(QStringLiteral("d")).value, 2.5);
    EXPECT_EQ(store.getStringList(QStringLiteral("l")).value,
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("\"q\"")}));

    // Every getter on every other type's key is "wrong type"; a missing key is "absent".
    for (const char *key : {"s", "i", "b", "d", "l"}) {
        const QString k = QString::fromLatin1(key);
        // The expectation follows the store's own typeOf(): for "i" it is "int", so getInt() must
        // accept the key and the other four getters must refuse it.
        const QString type = store.typeOf(k);
        EXPECT_EQ(store.getString(k).ok(), type == QLatin1String("string")) << key;
        EXPECT_EQ(store.getInt(k).wrongType(), type != QLatin1String("int")) << key;
        EXPECT_EQ(store.getBool(k).wrongType(), type != QLatin1String("bool")) << key;
        EXPECT_EQ(store.getDouble(k).wrongType(), type != QLatin1String("double")) << key;
        EXPECT_EQ(store.getStringList(k).wrongType(), type != QLatin1String("stringlist")) << key;
    }
    EXPECT_TRUE(store.getString(QStringLiteral("missing")).absent());
    EXPECT_TRUE(store.getInt(QStringLiteral("missing")).absent());
    EXPECT_TRUE(store.getStringList(QStringLiteral("missing")).absent());
}

// A key holds one value of one type: writing text over an int replaces both, and the old type's
// getter then reports a wrong type instead of the old number.
TEST_F(StoreTest, OverwriteChangesTypeRemoveAndClearDelete)
{
    PreferencesStore store(path());
    store.setInt(QStringLiteral("k"), 1);
    store.setString(QStringLiteral("k"), QStringLiteral("now text"));
    EXPECT_TRUE(store.getInt(QStringLiteral("k")).wrongType());
    EXPECT_EQ(store.getString(QStringLiteral("k")).value, QStringLiteral("now text"));

    store.setBool(QStringLiteral("other"), false);
    store.remove(QStringLiteral("k"));
    EXPECT_TRUE(store.getString(QStringLiteral("k")).absent());
    EXPECT_EQ(store.keys(), QStringList{QStringLiteral("other")});
    store.remove(QStringLiteral("not there")); // no failure
    store.clear();
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(StoreTest, FileIsPrivateWalAndSeenByASecondConnection)
{
    {
        // This scope closes both stores before the plain connection below opens the file.
        PreferencesStore store(path());
        store.setString(QStringLiteral("device_id"), QStringLiteral("UNK-1"));
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Opened while the first store is still open, so the value must already be committed and
        // visible to another connection.
        PreferencesStore second(path());
        EXPECT_EQ(second.getString(QStringLiteral("device_id")).value, QStringLiteral("UNK-1"));
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // WAL mode is recorded in the database file itself, so a new connection that sets nothing
    // still reports it.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, UnopenablePathFails)
{
    // Folders cannot be created under /proc, even by root, so this fails whoever runs the test.
    EXPECT_THROW(PreferencesStore(QStringLiteral("/proc/definitely/not/here/preferences.sqlite")), StoreError);
}

// A child process writes in a loop (keys, a playback position, the device
// record) and reports each step whose writes returned; it is killed mid-run,
// then a second one goes on in the store the first left and is killed too.
// The file must pass the checks (the store opens it as found) and hold every
// reported write, and the device record must be one whole save.
TEST_F(StoreTest, KilledWriterLosesNoReturnedWrite)
{
    // Step numbers reported in both rounds, in order. Its size is also the number the next writer
    // starts from: after 163 reported steps, 0 to 162, the second one is given 163.
    QList<QByteArray> done;
    for (int round = 0; round < 2; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(ZELMORA_STORE_WRITER), {path(), QString::number(done.size())});
        ASSERT_TRUE(writer.waitForStarted());
        QByteArray reported;
        // A child that exits or stays silent for ten seconds ends the loop, and the line count
        // check below then fails.
        while (reported.count('\n') < 150 && writer.waitForReadyRead(10'000))
            reported += writer.readAllStandardOutput();
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();
        // Output printed before the kill may still be in the pipe. Those steps count as reported
        // too, and without them the last step would be taken too low for the checks on the device
        // record.
        reported += writer.readAllStandardOutput();

        QList<QByteArray> lines = reported.split('\n');
        if (!reported.endsWith('\n'))
            lines.removeLast(); // a half-written line: that step may not have returned
        // Splitting "0\n1\n" gives an empty last item, which is no step.
        lines.removeAll(QByteArray());
        ASSERT_GE(lines.size(), 150);
        ASSERT_EQ(lines.first().toLongLong(), done.size());
        done += lines;
    }

    // The plain connection comes before the store, so the checks see the file as the second kill
    // left it and not after anything the store does on opening.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    for (const char *check : {"PRAGMA quick_check", "PRAGMA integrity_check"}) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, check, -1, &stmt, nullptr);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") << check;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);

    PreferencesStore store(path());
    // No recovery may have been needed: a kill must not look like damage.
    EXPECT_FALSE(store.recovery().has_value());
    for (const QByteArray &n : done) {
        const auto v = store.getInt(QStringLiteral("key_") + QString::fromLatin1(n));
        ASSERT_TRUE(v.ok()) << n.constData();
        EXPECT_EQ(v.value, n.toLongLong());
    }
    const qint64 last = done.last().toLongLong();
    for (qint64 id = 0; id < 7; ++id) {
        // Walks back from the last reported step to the latest one that wrote this video's
        // position. With last = 325, which is 3 modulo 7, id 3 stays at 325 and id 4 goes back to
        // 319.
        qint64 reportedHere = last;
        while (reportedHere % 7 != id)
            --reportedHere;
        const auto text = store.getString(QStringLiteral("video_position_%1").arg(id));
        ASSERT_TRUE(text.ok()) << id;
        const auto position = nlohmann::json::parse(text.value.toStdString());
        // A later value is allowed, since the step under way may have been stored but not
        // reported: with 325 reported, id 4 may already hold 326. The remainder below shows that
        // the position belongs to this video.
        EXPECT_GE(position["position"].get<qint64>(), reportedHere) << id;
        EXPECT_EQ(position["position"].get<qint64>() % 7, id);
    }
    const qint64 dbId = store.getInt(QStringLiteral("device_db_id")).value;
    EXPECT_GE(dbId, last);
    EXPECT_LE(dbId, last + 1); // the step under way when killed
    EXPECT_EQ(store.getString(QStringLiteral("device_id")).value, QStringLiteral("UNK-1700000000000"));
    // The code and both approval flags follow from dbId, so parts of two saves would disagree: 325
    // needs "C325" and two false flags, 326 needs "C326" and two true ones.
    EXPECT_EQ(store.getString(QStringLiteral("security_code")).value, QStringLiteral("C%1").arg(dbId));
    EXPECT_EQ(store.getBool(QStringLiteral("approved")).value, dbId % 2 == 0);
    EXPECT_EQ(store.getBool(QStringLiteral("is_approved")).value, dbId % 2 == 0);
}
