// The preferences store's opening: its folder and file checked, a damaged
// file recovered from, and the one store of the process. Its files on disk are
// handled in preferences_store_files.cpp, its typed reads and writes in
// preferences_store_values.cpp.

#include "preferences_store.h"

#include "log.h"
#include "preferences_store_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using preferences::detail::damageSeenFromOutside;
using preferences::detail::kCompanions;
using preferences::detail::makeFolder;
using preferences::detail::moveAside;
using preferences::detail::nativePath;
using preferences::detail::present;
using preferences::detail::pruneDamagedCopies;
using preferences::detail::reasonFor;
using preferences::detail::rescueRows;
using preferences::detail::Statement;

StoreUnavailableError::StoreUnavailableError(const QString &location, const QString &reason)
    : StoreError(QStringLiteral("Não foi possível gravar em %1: %2").arg(location, reason)),
      m_viewerMessage(QStringLiteral("Não foi possível gravar em %1: %2").arg(location, reason))
{
}

namespace {

// Raised inside the opening only: the file is damaged or no store of ours.
struct DamagedStore {
    QString reason;
};

// SQLite's word that the file is damaged or no database, as opposed to one it
// cannot use now (locked, unwritable, full).
bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

PreferencesStore::PreferencesStore(const QString &path, RecoveryLog log) : m_path(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (const int e = makeFolder(folder))
        throw StoreUnavailableError(folder, reasonFor(e));
    if (::access(nativePath(folder).constData(), W_OK | X_OK) != 0)
        throw StoreUnavailableError(folder, reasonFor(errno));

    try {
        std::optional<QString> damage = damageSeenFromOutside(path);
        // Opening a store in WAL mode creates its -wal and -shm: those are no
        // part of a damaged file found.
        QStringList createdByCheck;
        if (!damage) {
            for (const char *suffix : kCompanions) {
                if (!present(path + QLatin1String(suffix)))
                    createdByCheck.append(path + QLatin1String(suffix));
            }
            try {
                open();
            } catch (const DamagedStore &d) {
                damage = d.reason;
            }
        }
        if (damage)
            recoverFrom(*damage, createdByCheck);
    } catch (...) {
        closeDb();
        throw;
    }
    if (log == RecoveryLog::Now)
        logRecovery();
}

void PreferencesStore::closeDb()
{
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Opens the file at m_path, checks it and readies it for use. Throws
// DamagedStore or StoreUnavailableError.
void PreferencesStore::open()
{
    // Create the file with owner-only rights before SQLite opens it; SQLite
    // gives its -wal and -shm files the same mode.
    const QByteArray native = nativePath(m_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreUnavailableError(m_path, reasonFor(errno));
    ::close(fd);
    ::chmod(native.constData(), 0600);

    if (sqlite3_open_v2(native.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        closeDb();
        throw StoreUnavailableError(m_path, message);
    }
    sqlite3_busy_timeout(m_db, 5000);

    // One statement of the opening: its first value. Damage raises
    // DamagedStore (any failure does when failureIsDamage), the rest
    // StoreUnavailableError.
    const auto step = [this](const char *sql, bool failureIsDamage = false) {
        Statement st(m_db, sql);
        int rc = st ? SQLITE_OK : sqlite3_extended_errcode(m_db);
        QString first;
        if (st) {
            rc = sqlite3_step(st.stmt);
            if (rc == SQLITE_ROW) {
                first = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 0)));
                while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
                }
            }
        }
        if (rc == SQLITE_OK || rc == SQLITE_DONE)
            return first;
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        if (failureIsDamage || isDamage(rc))
            throw DamagedStore{QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), message)};
        throw StoreUnavailableError(m_path, message);
    };
    // Read only, before anything is written to the file.
    const QString check = step("PRAGMA quick_check");
    if (check != QLatin1String("ok"))
        throw DamagedStore{QStringLiteral("PRAGMA quick_check: %1").arg(check)};
    step("PRAGMA journal_mode=WAL");
    step("PRAGMA synchronous=NORMAL");
    step("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)");
    // A kv table of another shape is no store of ours.
    step("SELECT key, type, value FROM kv LIMIT 0", true);
}

void PreferencesStore::recoverFrom(const QString &reason, const QStringList &createdByCheck)
{
    if (m_db) {
        // Closing would copy the log into the damaged file: it is kept as found.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        closeDb();
    }
    for (const QString &companion : createdByCheck)
        QFile::remove(companion);
    const QString copy = moveAside(m_path);
    pruneDamagedCopies(m_path, kDamagedCopiesKept);
    m_recovery = StoreRecovery{reason, copy, {}};
    try {
        open();
    } catch (const DamagedStore &d) {
        throw StoreUnavailableError(m_path, d.reason);
    }
    m_recovery->recoveredKeys = rescueRows(copy, m_db);
}

void PreferencesStore::logRecovery()
{
    if (!m_recovery || m_recoveryLogged)
        return;
    m_recoveryLogged = true;
    zlog(QStringLiteral("⚠️ Preferências locais danificadas (%1) - cópia guardada em %2 e armazenamento recriado com %3 chaves recuperadas")
             .arg(m_recovery->reason, m_recovery->damagedCopy, QString::number(m_recovery->recoveredKeys.size())));
}

bool PreferencesStore::claimRecoveryNotice()
{
    if (!m_recovery || m_recoveryNoticed)
        return false;
    m_recoveryNoticed = true;
    return true;
}

PreferencesStore::~PreferencesStore() { sqlite3_close(m_db); }

namespace {
PreferencesStore *g_instance = nullptr;
QMutex g_unavailableMutex;
QString g_unavailable;
} // namespace

QString PreferencesStore::unavailableMessage()
{
    QMutexLocker lock(&g_unavailableMutex);
    return g_unavailable;
}

void PreferencesStore::setUnavailableMessage(const QString &message)
{
    QMutexLocker lock(&g_unavailableMutex);
    g_unavailable = message;
}

PreferencesStore &PreferencesStore::instance()
{
    if (!g_instance)
        throw StoreError(QStringLiteral("preferences store not available"));
    return *g_instance;
}

void PreferencesStore::setInstance(PreferencesStore *store) { g_instance = store; }

QString PreferencesStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.sqlite");
}
