// Opening the preferences store over the files a user's disk may hold: a good
// store, damaged ones, and a folder that cannot be written. Real SQLite files
// in a temporary folder.
#include "app/platform_services.h"
#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "core/preferences_store.h"
#include "device_registration_screen.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/device_service.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

const QString kIdentity = QStringLiteral("device_unique_id");
const QString kNotice = QStringLiteral("Os dados locais estavam danificados e foram recriados.");
// Enough rows of some 300 bytes to spread the table over many pages, so that damage to one part
// leaves other rows readable.
constexpr int kKeys = 200;

// Padded to three digits, so 7 gives key_007.
QString keyName(int i) { return QStringLiteral("key_%1").arg(i, 3, 10, QLatin1Char('0')); }
// The index at the end makes each value differ, so a row recovered under the wrong key is noticed.
QByteArray valueOf(int i) { return QByteArray(300, 'x') + QByteArray::number(i); }

// A store of ours: the identity first, then kKeys keys of about 300 bytes,
// each its own commit.
void fillStore(PreferencesStore &store)
{
    // The cases that cut off the tail count on the identity being written before the other keys.
    store.setString(kIdentity, QStringLiteral("UNK-42"));
    for (int i = 0; i < kKeys; ++i)
        store.setString(keyName(i), QString::fromLatin1(valueOf(i)));
}

void writeStore(const QString &path)
{
    PreferencesStore store(path);
    fillStore(store);
} // closing folds the log into the file

// The file and its log as a killed process leaves them: copied while the
// store is still open, so the log holds every commit.
void writeStoreWithLog(const QString &path)
{
    // Declared before the store, so it is destroyed after it: the store closes its files first,
    // then the folder goes.
    QTemporaryDir scratch;
    const QString live = scratch.filePath(QStringLiteral("live.sqlite"));
    PreferencesStore store(live);
    fillStore(store);
    // Both copies are made before the store closes, as closing would fold the log into the file
    // and leave nothing to copy.
    QFile::copy(live, path);
    QFile::copy(live + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
}

// The callers here all pass a smaller size, so this cuts off the end of the file.
void resize(const QString &path, qint64 size) { QFile(path).resize(size); }

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A missing file, or a directory, reads as empty, just like an empty file. The tests use this to
// tell whether there was a log beside the store.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixed seed gives the same bytes for the same size each time, so a test can call garbage()
// again to compare instead of keeping what it wrote.
QByteArray garbage(int size)
{
    QRandomGenerator random(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Sets or clears the flag that stops even root from adding or removing entries in the folder. The
// present flags are read first so that the others are kept. False means the folder could not be
// opened, the file system has no such flags, or this user may not change them.
bool setImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Tries to create a file instead of reading the mode, because root is not held back by mode bits.
// The probe is removed again, leaving the folder as it was.
bool refusesNewFiles(const QString &folder)
{
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    return false;
}

// Directories are listed too, since one standing in the store's place is moved aside like a file.
// The pattern also matches companions such as a copy's -wal, so the length of this list is not the
// number of copies.
QStringList damagedCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("preferences.sqlite.damaged-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Keeps the log lines that report a recovery.
QStringList recoveryLines(const test::LogCapture &log)
{
    return log.lines().filter(QStringLiteral("Preferências locais danificadas"));
}

// One kind of file found where the store lives.
struct StoreFileCase {
    const char *name;
    // Makes the files; a skip reason when this machine cannot make them.
    std::function<QString(const QString &folder, const QString &path)> make;
    QStringList survive;   // keys that must read back
    QStringList lost;      // keys that must be gone
    // -1 suits the cases where the number of rows left depends on how they fell into pages.
    int keyCount;          // keys in the store after opening; -1: not checked
    bool copyKept;         // the file moved aside as preferences.sqlite.damaged-...
    // Among the cases below this is set just where a copy is kept and the identity is lost; damage
    // that spares the identity is not announced.
    bool notice;           // the viewer is told the local data were recreated
    QString unavailable;   // the reason of "Não foi possível gravar em ...", when no store opens
    bool folderInMessage;  // that message names the folder (else the store's path)
};

// gtest finds this overload by the type's namespace. Without it a failing case would be printed as
// raw bytes.
void PrintTo(const StoreFileCase &c, std::ostream *os) { *os << c.name; }

// The identity and the first and last key stand for the whole store. These constants are
// initialised in the order written, so this must come after kIdentity and before the table that
// uses it.
const QStringList kWhole = {kIdentity, keyName(0), keyName(kKeys - 1)};

// The values follow the field order of StoreFileCase: keys that survive, keys lost, key count,
// copy kept, notice, reason, folder in message. The count of the valid store is 201, the 200 keys
// and the identity.
const StoreFileCase kStoreFiles[] = {
    {"valid", [](const QString &, const QString &p) { writeStore(p); return QString(); },
     kWhole, {}, kKeys + 1, false, false, {}, false},
    {"garbage_bytes", [](const QString &, const QString &p) { writeBytes(p, garbage(16384)); return QString(); },
     {}, {}, 0, true, true, {}, false},
    {"cut_to_half",
     [](const QString &, const QString &p) {
         // writeStore() has closed the store by the time it returns, so the file holds everything
         // and its second half, with the last key, is really gone.
         writeStore(p);
         resize(p, QFileInfo(p).size() / 2);
         return QString();
     },
     {kIdentity, keyName(0)}, {keyName(kKeys - 1)}, -1, true, false, {}, false},
    // One table page overwritten in the middle: the rows on both sides of it read.
    {"leaf_page_overwritten",
     [](const QString &, const QString &p) {
         writeStore(p);
         QByteArray bytes = readBytes(p);
         // The value ends in 100, and no other index below 200 starts with those digits, so this
         // finds one row. A search for the value of 1 would also match those of 10 to 19 and more.
         const qsizetype at = bytes.indexOf(valueOf(100));
         // Whole-number division rounds down to the start of the page: a match at 50000 gives 12 *
         // 4096 = 49152. Exactly one page is replaced, so the pages after it keep their places.
         const qsizetype page = at / 4096 * 4096;
         bytes.replace(page, 4096, garbage(4096));
         writeBytes(p, bytes);
         return QString();
     },
     {kIdentity, keyName(0), keyName(kKeys - 1)}, {keyName(100)}, -1, true, false, {}, false},
    // A log cut in a frame: SQLite drops the commits from there, the rest stays.
    {"cut_inside_the_log",
     [](const QString &, const QString &p) {
         writeStoreWithLog(p);
         const QString wal = p + QStringLiteral("-wal");
         // With 4096-byte pages the log is a 32-byte header and frames of 24 + 4096 = 4120 bytes.
         // For 400 frames that is 1,648,032 bytes; half of it plus 100 is 824,116, which lies 84
         // bytes into frame 201. With an odd number of frames the cut lies 2144 bytes into one, so
         // it does not fall between two frames.
         resize(wal, QFileInfo(wal).size() / 2 + 100);
         return QString();
     },
     {kIdentity, keyName(0)}, {keyName(kKeys - 1)}, -1, false, false, {}, false},
    // An empty file is an empty database: what a first start killed before
    // its first write leaves.
    {"zero_length", [](const QString &, const QString &p) { writeBytes(p, {}); return QString(); },
     {}, {}, 0, false, false, {}, false},
    {"zero_length_beside_a_log",
     [](const QString &, const QString &p) {
         writeStoreWithLog(p);
         // Unlike the case above, the log shows that there was data once, so the empty file counts
         // as damage. No keys are expected back from the log alone.
         resize(p, 0);
         return QString();
     },
     {}, {}, 0, true, true, {}, false},
    {"directory_in_its_place",
     [](const QString &, const QString &p) {
         QDir().mkpath(p);
         // Shows later that the directory was moved aside with its contents.
         writeBytes(p + QStringLiteral("/note.txt"), "kept");
         return QString();
     },
     {}, {}, 0, true, true, {}, false},
    {"read_only_folder",
     [](const QString &folder, const QString &p) {
         // The store must be made, and closed, while the folder can still be written.
         writeStore(p);
         ::chmod(QFile::encodeName(folder).constData(), 0555);
         // Root writes into any folder whatever its mode; the immutable flag stops it too.
         if (!refusesNewFiles(folder) && ::geteuid() == 0)
             setImmutable(folder, true);
         // Probed again, since setting the flag may have failed. If files can still be created,
         // the case cannot be made here and is skipped, not failed.
         if (!refusesNewFiles(folder))
             return QStringLiteral("this user can write into a folder of mode 0555 and the immutable flag could not be set");
         return QString();
     },
     {}, {}, -1, false, false, QStringLiteral("permissão negada"), true},
    // --data-dir naming a file.
    {"file_as_the_folder", [](const QString &folder, const QString &) { writeBytes(folder, "not a folder"); return QString(); },
     {}, {}, -1, false, false, QStringLiteral("não é uma pasta"), true},
};

struct StoreFileTest : ::testing::TestWithParam<StoreFileCase> {
    QTemporaryDir dir;
    // folder is built from dir and path from folder, so the three must stay in this order.
    QString folder = dir.filePath(QStringLiteral("data"));
    QString path = folder + QStringLiteral("/preferences.sqlite");

    void SetUp() override { QDir().mkpath(folder); }
    void TearDown() override
    {
        // The flag goes first, because an immutable folder refuses a change of mode. With both
        // undone the temporary folder can be deleted. For the cases that changed neither, this
        // does no harm.
        setImmutable(folder, false);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The store set as the shared instance was local to the test body and is gone by now, so
        // the pointer must not stay for the next test.
        PreferencesStore::setInstance(nullptr);
    }
};

} // namespace

// Each case makes its files, notes what they hold, then opens the store over them. Cases with an
// unavailable reason end after the error is checked. The others check which keys were kept, that
// the new store takes writes, and then either the copy and its log line or the absence of both.
TEST_P(StoreFileTest, OpensKeepsWhatReadsAndTellsSo)
{
    const StoreFileCase &c = GetParam();
    // SetUp() has already made the folder; it must go before a file can take its name.
    if (c.name == std::string("file_as_the_folder"))
        QDir(folder).removeRecursively();
    if (const QString skip = c.make(folder, path); !skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    // Read after the damage is done and before the store opens, to compare with the copy it keeps.
    const QByteArray before = readBytes(path);
    const QByteArray logBefore = readBytes(path + QStringLiteral("-wal"));
    // Asked now, because after a recovery a new database file stands at this path.
    const bool wasDirectory = QFileInfo(path).isDir();

    // Must be listening before the store opens, as the recovery is reported during opening.
    test::LogCapture log;
    if (!c.unavailable.isEmpty()) {
        try {
            PreferencesStore store(path);
            FAIL() << "the store opened";
        } catch (const StoreUnavailableError &e) {
            const QString location = c.folderInMessage ? folder : path;
            EXPECT_EQ(e.viewerMessage(), QStringLiteral("Não foi possível gravar em %1: %2").arg(location, c.unavailable));
        }
        EXPECT_EQ(readBytes(path), before) << "the file is left as it was";
        EXPECT_TRUE(damagedCopies(QFileInfo(path).absolutePath()).isEmpty());
        EXPECT_TRUE(recoveryLines(log).isEmpty());
        return;
    }

    PreferencesStore store(path);
    for (const QString &key : c.survive)
        EXPECT_TRUE(store.contains(key)) << key.toStdString();
    for (const QString &key : c.lost)
        EXPECT_FALSE(store.contains(key)) << key.toStdString();
    if (c.keyCount >= 0) {
        EXPECT_EQ(store.keys().size(), c.keyCount);
    }
    // The identity may be lost, but if it is there it must be the one written.
    if (store.contains(kIdentity)) {
        EXPECT_EQ(store.getString(kIdentity).value, QStringLiteral("UNK-42"));
    }
    // Recovery may lose rows but must not alter them. key_100 is read back as 100, and its text
    // must be 300 times x followed by 100.
    for (const QString &key : store.keys()) {
        if (key.startsWith(QStringLiteral("key_"))) {
            EXPECT_EQ(store.getString(key).value.toLatin1(), valueOf(key.mid(4).toInt())) << key.toStdString();
        }
    }

    // The store it gave is sound and takes writes.
    store.setInt(QStringLiteral("after"), 7);
    EXPECT_EQ(store.getInt(QStringLiteral("after")).value, 7);

    const QStringList copies = damagedCopies(folder);
    const QStringList lines = recoveryLines(log);
    if (c.copyKept) {
        ASSERT_TRUE(store.recovery().has_value());
        const QString copy = store.recovery()->damagedCopy;
        // The stamp is eight digits, a dash and six digits. Nothing may follow it, since the
        // folder held no earlier copy that would call for a number such as -2.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(/preferences\.sqlite\.damaged-\d{8}-\d{6}$)")).match(copy).hasMatch())
            << copy.toStdString();
        EXPECT_TRUE(copies.contains(QFileInfo(copy).fileName()));
        if (wasDirectory) {
            EXPECT_EQ(readBytes(copy + QStringLiteral("/note.txt")), QByteArray("kept"));
        } else {
            EXPECT_EQ(readBytes(copy), before) << "the damaged file is kept as found";
        }
        // The log belongs to the damaged file and has to move with it under the copy's name.
        if (!logBefore.isEmpty()) {
            EXPECT_EQ(readBytes(copy + QStringLiteral("-wal")), logBefore);
        }
        // One less, because "after" was written by this test and not recovered. For the garbage
        // file that means one key in the store and none recovered.
        EXPECT_EQ(store.recovery()->recoveredKeys.size(), store.keys().size() - 1);
        // Asserted, since the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0],
                  QStringLiteral("⚠️ Preferências locais danificadas (%1) - cópia guardada em %2 e armazenamento "
                                 "recriado com %3 chaves recuperadas")
                      .arg(store.recovery()->reason, copy, QString::number(store.recovery()->recoveredKeys.size())));
    } else {
        EXPECT_FALSE(store.recovery().has_value());
        EXPECT_TRUE(copies.isEmpty()) << copies.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(lines.isEmpty());
    }

    // takeDataNotice() is given no store, so the one under test is made the shared instance first.
    PreferencesStore::setInstance(&store);
    EXPECT_EQ(DeviceService::takeDataNotice(), c.notice ? kNotice : QString());
    EXPECT_EQ(DeviceService::takeDataNotice(), QString()) << "told once";
}

// The case names become part of the test names, so each must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(StoreFiles, StoreFileTest, ::testing::ValuesIn(kStoreFiles),
                         [](const auto &info) { return std::string(info.param.name); });

// Three copies stand there already, so the damage found on opening makes a fourth and the oldest
// has to go, along with its log. The two others and the new one remain.
TEST(DamagedStoreCopies, TheNewestThreeAreKeptWithTheirCompanions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    const QString oldest = path + QStringLiteral(".damaged-20200101-000000");
    // The -2 at the end of the second name must still be recognised as a copy.
    const QStringList older = {path + QStringLiteral(".damaged-20210101-000000"),
                               path + QStringLiteral(".damaged-20220101-000000-2")};
    writeBytes(oldest, "a");
    writeBytes(oldest + QStringLiteral("-wal"), "a-wal");
    for (const QString &p : older)
        writeBytes(p, "b");
    // Starts like a copy but has no time stamp, so the clearing up must leave it alone.
    writeBytes(path + QStringLiteral(".damaged-notes.txt"), "not a copy");
    writeBytes(path, garbage(8192));
    writeBytes(path + QStringLiteral("-wal"), garbage(4096));

    test::LogCapture log;
    PreferencesStore store(path);
    ASSERT_TRUE(store.recovery().has_value());
    const QString copy = store.recovery()->damagedCopy;
    EXPECT_EQ(readBytes(copy + QStringLiteral("-wal")), garbage(4096));
    EXPECT_FALSE(QFile::exists(oldest));
    EXPECT_FALSE(QFile::exists(oldest + QStringLiteral("-wal")));
    for (const QString &p : older)
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged-notes.txt")));
    // The stricter pattern leaves out the notes file and companions such as -wal, which
    // damagedCopies() also lists.
    const QStringList kept =
        damagedCopies(dir.path()).filter(QRegularExpression(QStringLiteral(R"(\.damaged-\d{8}-\d{6}(-\d+)?$)")));
    EXPECT_EQ(kept.size(), PreferencesStore::kDamagedCopiesKept) << kept.join(QLatin1Char(' ')).toStdString();
}

// The copies' names give the time to the second, so two damages this close together need something
// more to tell them apart.
TEST(DamagedStoreCopies, TwoDamagesInOneSecondKeepTwoCopies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    test::LogCapture log;
    QStringList copies;
    for (int i = 0; i < 2; ++i) {
        writeBytes(path + QStringLiteral("-shm"), garbage(100));
        // Writes over the sound store that the first round left; that store closed at the end of
        // its round.
        writeBytes(path, garbage(8192));
        PreferencesStore store(path);
        ASSERT_TRUE(store.recovery().has_value());
        copies.append(store.recovery()->damagedCopy);
    }
    EXPECT_NE(copies[0], copies[1]);
    for (const QString &copy : copies) {
        EXPECT_EQ(readBytes(copy), garbage(8192));
        // The shared memory file follows the damaged one, as the log does.
        EXPECT_TRUE(QFile::exists(copy + QStringLiteral("-shm")));
    }
    EXPECT_EQ(recoveryLines(log).size(), 2);
}

namespace {

struct StoreOnScreenTest : ::testing::Test {
    // Real loopback I/O and no limit meant to run out: the requests' limits
    // stay far above an answer given at once, even on a busy machine.
    ScaledClock clock{0.2};
    // Declared after clock, whose address it holds, and so destroyed before it.
    ClockOverride useClock{&clock};
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    test::FixtureServer server;
    test::LogCapture log;

    void SetUp() override
    {
        // Points the application at the loopback server, whose address is known only once it runs.
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
        server.route(QStringLiteral("/health"), FixtureResponse::json(R"({"status":"ok"})"));
        server.route(QStringLiteral("/api/device/register"),
                     FixtureResponse::json(R"({"success":true,"device_id":12,"security_code":"K3Y9AB","is_approved":false})"));
    }
    // These settings belong to the whole process, so they are put back for the tests that follow.
    void TearDown() override
    {
        PreferencesStore::setInstance(nullptr);
        PreferencesStore::setUnavailableMessage({});
        EnvConfig::reset();
    }
    // The identity sent in the latest registration request, or an empty string if none was made.
    QString registeredMac() const
    {
        const auto requests = server.requestsTo(QStringLiteral("/api/device/register"));
        if (requests.isEmpty())
            return {};
        return QString::fromStdString(Json::parse(requests.last().body.toStdString())["mac_address"].get<std::string>());
    }
};

} // namespace

TEST_F(StoreOnScreenTest, IdentityLostToDamageIsToldOnceAndTheDeviceRegisters)
{
    writeBytes(path, garbage(16384));
    PreferencesStore store(path);
    PreferencesStore::setInstance(&store);

    DeviceRegistrationScreenState first;
    test::await(first.initializeDevice());
    EXPECT_EQ(first.dataNotice(), kNotice);
    EXPECT_TRUE(first.isRegistered());
    EXPECT_EQ(first.securityCode(), QStringLiteral("K3Y9AB"));
    // The console and the support log name the copy: at opening and when the viewer is told.
    EXPECT_EQ(log.lines().filter(store.recovery()->damagedCopy).size(), 2);

    first.confirmReset(); // the screen starts over: still told, not again
    // The reset goes on after the call returns, so the notice is read once the screen is idle
    // again.
    ASSERT_TRUE(test::waitUntil([&] { return !first.busy(); }, test::kHangGuardMs));
    EXPECT_EQ(first.dataNotice(), kNotice);
    // The first screen keeps showing the notice it took; a screen made later finds nothing left to
    // take.
    DeviceRegistrationScreenState second;
    test::await(second.initializeDevice());
    EXPECT_TRUE(second.dataNotice().isEmpty());
}

TEST_F(StoreOnScreenTest, DamageThatKeepsTheIdentityRegistersTheSameDeviceUntold)
{
    writeStore(path);
    resize(path, QFileInfo(path).size() / 2);
    PreferencesStore store(path);
    // Makes sure there really was damage, without which the missing notice would prove nothing.
    ASSERT_TRUE(store.recovery().has_value());
    PreferencesStore::setInstance(&store);

    DeviceRegistrationScreenState st;
    test::await(st.initializeDevice());
    EXPECT_TRUE(st.dataNotice().isEmpty());
    EXPECT_TRUE(st.isRegistered());
    // Read from the request the server received, so it shows the identity that was sent and not
    // just the one stored.
    EXPECT_EQ(registeredMac(), QStringLiteral("UNK-42"));
}

// The store's folder is a file (--data-dir naming one): the registration is
// made as at start, and fails in the platform services.
TEST_F(StoreOnScreenTest, UnwritableFolderKeepsOneIdentityAndSaysWhy)
{
    const QString file = dir.filePath(QStringLiteral("a-file"));
    writeBytes(file, "x");
    auto registrations = PlatformServices::defaultRegistrations(file + QStringLiteral("/preferences.sqlite"));
    // Leaves just the preferences service, so the list of failures can hold no other name.
    std::erase_if(registrations, [](const auto &r) { return r.name != QLatin1String("preferences"); });
    EXPECT_EQ(PlatformServices::instance().registerAll(registrations), QStringList{QStringLiteral("preferences")});
    const QString message = QStringLiteral("Não foi possível gravar em %1: não é uma pasta").arg(file);
    EXPECT_TRUE(log.contains(message));

    DeviceRegistrationScreenState st;
    // Connected before the screen starts, so a dialog asked for during the start is counted.
    QSignalSpy dialogs(&st, &DeviceRegistrationScreenState::errorDialogRequested);
    test::await(st.initializeDevice());
    EXPECT_EQ(st.storeProblem(), message);
    EXPECT_EQ(st.lastError(), message);
    EXPECT_TRUE(st.lastErrorIsStoreProblem());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0][0].toString(), message);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/device/register")).isEmpty())
        << "an enrolment that cannot be kept is not asked for";

    // One temporary identity for the whole run.
    ManualClock manual(clock.nowMs());
    // Starts at the present time and moves only when told to. An identity made anew from the time
    // on each call would differ after the 27 seconds added below.
    Clock::setInstance(&manual);
    const QString id = DeviceService::getDeviceId();
    EXPECT_TRUE(id.startsWith(QStringLiteral("TEMP-"))) << id.toStdString();
    manual.advance(27'000);
    EXPECT_EQ(DeviceService::getDeviceId(), id);
    EXPECT_EQ(DeviceService::getMacAddress(), id);
    // The fixture's clock goes back in before manual, a local, is destroyed.
    Clock::setInstance(&clock);
}
