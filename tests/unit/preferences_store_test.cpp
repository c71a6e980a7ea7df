#include "core/preferences_store.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

struct StoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("preferences.sqlite")); }
};

} // namespace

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
        PreferencesStore store(path());
        store.setString(QStringLiteral("device_id"), QStringLiteral("UNK-1"));
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        PreferencesStore second(path());
        EXPECT_EQ(second.getString(QStringLiteral("device_id")).value, QStringLiteral("UNK-1"));
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, UnopenablePathFails)
{
    EXPECT_THROW(PreferencesStore(QStringLiteral("/proc/definitely/not/here/preferences.sqlite")), StoreError);
}

// A child process writes keys in a loop and reports each write that returned;
// it is killed mid-run. The file must open, pass integrity_check and hold
// every reported write.
TEST_F(StoreTest, KilledWriterLosesNoReturnedWrite)
{
    QProcess writer;
    writer.start(QStringLiteral(ZELMORA_STORE_WRITER), {path()});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray reported;
    while (reported.count('\n') < 300 && writer.waitForReadyRead(10'000))
        reported += writer.readAllStandardOutput();
    ::kill(pid_t(writer.processId()), SIGKILL);
    writer.waitForFinished();
    reported += writer.readAllStandardOutput();

    QList<QByteArray> done = reported.split('\n');
    if (!reported.endsWith('\n'))
        done.removeLast(); // a half-written line: that write may not have returned
    done.removeAll(QByteArray());
    ASSERT_GE(done.size(), 300);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    PreferencesStore store(path());
    for (const QByteArray &n : done) {
        const auto v = store.getInt(QStringLiteral("key_") + QString::fromLatin1(n));
        ASSERT_TRUE(v.ok()) << n.constData();
        EXPECT_EQ(v.value, n.toLongLong());
    }
}
