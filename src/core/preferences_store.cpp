#include "preferences_store.h"

#include "log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

struct PreferencesStore::Row {
    QString type;
    int sqlType = SQLITE_NULL;
    QString text;
    qint64 integer = 0;
    double real = 0;
};

namespace {

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    explicit operator bool() const { return stmt != nullptr; }
};

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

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

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString reasonFor(int error)
{
    switch (error) {
    case ENOTDIR:
        return QStringLiteral("não é uma pasta");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case EROFS:
        return QStringLiteral("sistema de arquivos somente leitura");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("sem espaço livre");
    case ENOENT:
        return QStringLiteral("caminho inexistente");
    default:
        return qt_error_string(error);
    }
}

bool present(const QString &path)
{
    struct stat st{};
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

// Creates the folder and its parents: 0, or the errno of the step that failed.
int makeFolder(const QString &folder)
{
    struct stat st{};
    if (::stat(nativePath(folder).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (const int e = makeFolder(parent))
            return e;
    }
    if (::mkdir(nativePath(folder).constData(), 0777) == 0 || errno == EEXIST)
        return ::stat(nativePath(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return errno;
}

// What makes the file at path no store before SQLite sees it.
std::optional<QString> damageSeenFromOutside(const QString &path)
{
    struct stat st{};
    if (::stat(nativePath(path).constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    // An empty file is an empty database to SQLite, which then deletes a
    // write-ahead log beside it unread.
    struct stat wal{};
    if (st.st_size == 0 && ::stat(nativePath(path + QStringLiteral("-wal")).constData(), &wal) == 0 && wal.st_size > 0)
        return QStringLiteral("empty database file beside a write-ahead log");
    return std::nullopt;
}

const char *const kCompanions[] = {"-wal", "-shm"};

// Moves the damaged file and its companions to "{path}.damaged-{stamp}"
// (a "-N" after the stamp when that name is taken) and "...-wal", "...-shm".
// The log moves first: a fresh file beside an old log would lose it.
QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".damaged-") + stamp;
    const auto taken = [](const QString &c) {
        return present(c) || present(c + QLatin1String(kCompanions[0])) || present(c + QLatin1String(kCompanions[1]));
    };
    for (int n = 2; taken(copy); ++n)
        copy = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    for (const char *suffix : {kCompanions[0], kCompanions[1], ""}) {
        const QString from = path + QLatin1String(suffix);
        if (present(from) && ::rename(nativePath(from).constData(), nativePath(copy + QLatin1String(suffix)).constData()) != 0)
            throw StoreUnavailableError(QFileInfo(path).absolutePath(), reasonFor(errno));
    }
    return copy;
}

void removeCopy(const QString &path)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Keeps the newest `keep` damaged copies of the store at path, companions with them.
void pruneDamagedCopies(const QString &path, int keep)
{
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(info.fileName())
                                     + QStringLiteral(R"(\.damaged-(\d{8}-\d{6})(?:-(\d+))?$)"));
    struct Copy {
        QString stamp;
        int n;
        QString name;
    };
    std::vector<Copy> copies;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const auto m = pattern.match(name);
        if (m.hasMatch())
            copies.push_back({m.captured(1), m.capturedLength(2) ? m.captured(2).toInt() : 1, name});
    }
    std::sort(copies.begin(), copies.end(),
              [](const Copy &a, const Copy &b) { return a.stamp != b.stamp ? a.stamp < b.stamp : a.n < b.n; });
    for (std::size_t i = 0; i + std::size_t(keep) < copies.size(); ++i) {
        const QString base = dir.filePath(copies[i].name);
        removeCopy(base);
        for (const char *suffix : kCompanions)
            removeCopy(base + QLatin1String(suffix));
    }
}

constexpr qint64 kMaxRowProbes = 100'000;
constexpr int kMaxProbeMisses = 1'000;

// Copies the rows of the damaged store at copy that still read into `to`,
// one by one: the table from both ends, the rows between them by rowid, then
// the keys the key index still lists. A row that fails to read is skipped.
// Returns the keys copied.
QStringList rescueRows(const QString &copy, sqlite3 *to)
{
    QStringList rescued;
    struct stat st{};
    // SQLite deletes the log beside an empty file: an empty copy is not opened.
    if (::stat(nativePath(copy).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return rescued;
    // With a log beside it the copy opens as a store (the log holds the latest
    // writes); without one, as an immutable file, so SQLite adds no -wal or
    // -shm of its own next to it.
    struct stat wal{};
    const bool withLog = ::stat(nativePath(copy + QLatin1String(kCompanions[0])).constData(), &wal) == 0 && wal.st_size > 0;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(copy, "/") + (withLog ? "?mode=ro" : "?mode=ro&immutable=1");
    sqlite3 *from = nullptr;
    if (sqlite3_open_v2(uri.constData(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(from);
        return rescued;
    }
    // A file shorter than its header says is otherwise refused whole; the
    // connection only reads.
    sqlite3_exec(from, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    {
        Statement insert(to, "INSERT INTO kv(key, type, value) VALUES(?1, ?2, ?3) ON CONFLICT(key) DO NOTHING");
        QSet<QByteArray> seen;
        const auto keyOf = [](sqlite3_stmt *row, int column) {
            return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(row, column)),
                              sqlite3_column_bytes(row, column));
        };
        // Columns key, type and value from `first`.
        const auto take = [&](sqlite3_stmt *row, int first) {
            if (!insert || sqlite3_column_type(row, first) != SQLITE_TEXT || sqlite3_column_type(row, first + 1) != SQLITE_TEXT)
                return;
            const QByteArray key = keyOf(row, first);
            if (seen.contains(key))
                return;
            sqlite3_reset(insert.stmt);
            sqlite3_bind_text(insert.stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_value(insert.stmt, 2, sqlite3_column_value(row, first + 1));
            sqlite3_bind_value(insert.stmt, 3, sqlite3_column_value(row, first + 2));
            if (sqlite3_step(insert.stmt) == SQLITE_DONE) {
                seen.insert(key);
                rescued.append(QString::fromUtf8(key));
            }
        };
        // Steps to the end or the first failure; true at the end.
        const auto drain = [](Statement &st, const std::function<void(sqlite3_stmt *)> &each) {
            if (!st)
                return false;
            int rc;
            while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW)
                each(st.stmt);
            return rc == SQLITE_DONE;
        };

        sqlite3_exec(to, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        qint64 lastForward = 0;
        qint64 lastBackward = 0; // 0: the backward scan read nothing
        Statement forward(from, "SELECT rowid, key, type, value FROM kv NOT INDEXED ORDER BY rowid");
        const bool whole = drain(forward, [&](sqlite3_stmt *row) {
            lastForward = sqlite3_column_int64(row, 0);
            take(row, 1);
        });
        if (!whole) {
            Statement backward(from, "SELECT rowid, key, type, value FROM kv NOT INDEXED WHERE rowid > ?1 ORDER BY rowid DESC");
            if (backward)
                sqlite3_bind_int64(backward.stmt, 1, lastForward);
            drain(backward, [&](sqlite3_stmt *row) {
                lastBackward = sqlite3_column_int64(row, 0);
                take(row, 1);
            });
            Statement probe(from, "SELECT key, type, value FROM kv WHERE rowid = ?1");
            if (probe) {
                int misses = 0;
                for (qint64 rowid = lastForward + 1, n = 0; n < kMaxRowProbes && (lastBackward ? rowid < lastBackward : misses < kMaxProbeMisses);
                     ++rowid, ++n) {
                    sqlite3_reset(probe.stmt);
                    sqlite3_bind_int64(probe.stmt, 1, rowid);
                    if (sqlite3_step(probe.stmt) == SQLITE_ROW) {
                        take(probe.stmt, 0);
                        misses = 0;
                    } else {
                        ++misses;
                    }
                }
            }
            Statement index(from, "SELECT key FROM kv INDEXED BY sqlite_autoindex_kv_1 ORDER BY key");
            Statement one(from, "SELECT key, type, value FROM kv WHERE key = ?1");
            if (one) {
                drain(index, [&](sqlite3_stmt *row) {
                    if (sqlite3_column_type(row, 0) != SQLITE_TEXT || seen.contains(keyOf(row, 0)))
                        return;
                    sqlite3_reset(one.stmt);
                    sqlite3_bind_value(one.stmt, 1, sqlite3_column_value(row, 0));
                    if (sqlite3_step(one.stmt) == SQLITE_ROW)
                        take(one.stmt, 0);
                });
            }
        }
        if (sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
            rescued.clear();
        }
    }
    sqlite3_close(from);
    return rescued;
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

void PreferencesStore::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw StoreError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), message));
    }
}

void PreferencesStore::fail(const QString &what) const
{
    throw StoreError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

std::optional<PreferencesStore::Row> PreferencesStore::read(const QString &key) const
{
    Statement st(m_db, "SELECT type, value FROM kv WHERE key = ?1");
    if (!st)
        fail(QStringLiteral("read %1").arg(key));
    bindText(st.stmt, 1, key);
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("read %1").arg(key));
    Row row;
    row.type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 0)));
    row.sqlType = sqlite3_column_type(st.stmt, 1);
    if (row.sqlType == SQLITE_TEXT || row.sqlType == SQLITE_BLOB)
        row.text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_blob(st.stmt, 1)),
                                     sqlite3_column_bytes(st.stmt, 1));
    row.integer = sqlite3_column_int64(st.stmt, 1);
    row.real = sqlite3_column_double(st.stmt, 1);
    return row;
}

StoreValue<QString> PreferencesStore::getString(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, {}};
    if (row->type != QLatin1String("string"))
        return {StoreStatus::WrongType, {}};
    return {StoreStatus::Ok, row->text};
}

StoreValue<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, 0};
    if (row->type != QLatin1String("int"))
        return {StoreStatus::WrongType, 0};
    return {StoreStatus::Ok, row->integer};
}

StoreValue<bool> PreferencesStore::getBool(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, false};
    if (row->type != QLatin1String("bool"))
        return {StoreStatus::WrongType, false};
    return {StoreStatus::Ok, row->integer != 0};
}

StoreValue<double> PreferencesStore::getDouble(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, 0.0};
    if (row->type != QLatin1String("double"))
        return {StoreStatus::WrongType, 0.0};
    return {StoreStatus::Ok, row->real};
}

StoreValue<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, {}};
    if (row->type != QLatin1String("stringlist"))
        return {StoreStatus::WrongType, {}};
    const QJsonDocument doc = QJsonDocument::fromJson(row->text.toUtf8());
    if (!doc.isArray())
        return {StoreStatus::WrongType, {}};
    QStringList list;
    for (const auto &v : doc.array()) {
        if (!v.isString())
            return {StoreStatus::WrongType, {}};
        list.append(v.toString());
    }
    return {StoreStatus::Ok, list};
}

bool PreferencesStore::contains(const QString &key) const { return read(key).has_value(); }

QString PreferencesStore::typeOf(const QString &key) const
{
    const auto row = read(key);
    return row ? row->type : QString();
}

QStringList PreferencesStore::keys() const
{
    Statement st(m_db, "SELECT key FROM kv ORDER BY key");
    if (!st)
        fail(QStringLiteral("list keys"));
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW)
        out.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 0))));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("list keys"));
    return out;
}

void PreferencesStore::write(const QString &key, const char *type, const std::function<void(sqlite3_stmt *)> &bind)
{
    Statement st(m_db, "INSERT INTO kv(key, type, value) VALUES(?1, ?2, ?3) "
                       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    if (!st)
        fail(QStringLiteral("write %1").arg(key));
    bindText(st.stmt, 1, key);
    sqlite3_bind_text(st.stmt, 2, type, -1, SQLITE_STATIC);
    bind(st.stmt);
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        fail(QStringLiteral("write %1").arg(key));
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    write(key, "string", [&](sqlite3_stmt *s) { bindText(s, 3, value); });
}

void PreferencesStore::setInt(const QString &key, qint64 value)
{
    write(key, "int", [&](sqlite3_stmt *s) { sqlite3_bind_int64(s, 3, value); });
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    write(key, "bool", [&](sqlite3_stmt *s) { sqlite3_bind_int(s, 3, value ? 1 : 0); });
}

void PreferencesStore::setDouble(const QString &key, double value)
{
    write(key, "double", [&](sqlite3_stmt *s) { sqlite3_bind_double(s, 3, value); });
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    write(key, "stringlist", [&](sqlite3_stmt *s) { bindText(s, 3, QString::fromUtf8(json)); });
}

void PreferencesStore::remove(const QString &key)
{
    Statement st(m_db, "DELETE FROM kv WHERE key = ?1");
    if (!st)
        fail(QStringLiteral("remove %1").arg(key));
    bindText(st.stmt, 1, key);
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        fail(QStringLiteral("remove %1").arg(key));
}

void PreferencesStore::clear()
{
    exec("DELETE FROM kv");
}

void PreferencesStore::clearExcept(const QStringList &keep)
{
    QString sql = QStringLiteral("DELETE FROM kv WHERE key NOT IN (");
    for (qsizetype i = 0; i < keep.size(); ++i)
        sql += (i ? QStringLiteral(",?") : QStringLiteral("?")) + QString::number(i + 1);
    sql += QLatin1Char(')');
    const QByteArray utf8 = sql.toUtf8();
    Statement st(m_db, utf8.constData());
    if (!st)
        fail(QStringLiteral("clear"));
    for (qsizetype i = 0; i < keep.size(); ++i)
        bindText(st.stmt, int(i + 1), keep[i]);
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        fail(QStringLiteral("clear"));
}

void PreferencesStore::transaction(const std::function<void()> &writes)
{
    if (m_inTransaction) {
        writes();
        return;
    }
    exec("BEGIN IMMEDIATE");
    m_inTransaction = true;
    try {
        writes();
        m_inTransaction = false;
        exec("COMMIT");
    } catch (...) {
        m_inTransaction = false;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
