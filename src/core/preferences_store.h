#pragma once

#include "failure.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// What a typed read found.
enum class StoreStatus { Ok, Absent, WrongType };

template <typename T>
struct StoreValue {
    StoreStatus status = StoreStatus::Absent;
    T value{};

    bool ok() const { return status == StoreStatus::Ok; }
    bool absent() const { return status == StoreStatus::Absent; }
    bool wrongType() const { return status == StoreStatus::WrongType; }
    std::optional<T> optional() const { return ok() ? std::optional<T>(value) : std::nullopt; }
    T valueOr(T fallback) const { return ok() ? value : std::move(fallback); }
};

class StoreError : public PlatformFailure {
public:
    explicit StoreError(const QString &message) : PlatformFailure(QStringLiteral("StoreException: ") + message) {}
};

// The store's folder (or file) cannot be written: there is no store this run.
// Its message is the one the viewer reads: "Não foi possível gravar em
// {location}: {reason}".
class StoreUnavailableError : public StoreError {
public:
    StoreUnavailableError(const QString &location, const QString &reason);
    QString viewerMessage() const { return m_viewerMessage; }

private:
    QString m_viewerMessage;
};

// What opening a damaged store did: the damaged file (and its -wal and -shm
// companions) moved aside, and the keys read back out of it into the new store.
struct StoreRecovery {
    QString reason;      // what the check found
    QString damagedCopy; // the damaged file's new path
    QStringList recoveredKeys;
};

// The key-value preferences store: one SQLite file, table
// kv(key TEXT PRIMARY KEY, type TEXT NOT NULL, value), WAL journal, mode 0600.
// Every write is committed before it returns, so every read after it sees it
// and a killed process keeps it.
//
// Opening checks the file (PRAGMA quick_check). A damaged one, or one that is
// no database at all, is moved aside as "{name}.damaged-{yyyyMMdd-HHmmss}"
// (its companions as that name plus "-wal" / "-shm", so the copy opens as a
// whole; at most kDamagedCopiesKept copies are kept), the rows that still read
// are copied into a new store, and one line tells so. A folder or file that
// cannot be written throws StoreUnavailableError.
class PreferencesStore {
public:
    // Whether the line about a damaged store is logged by the constructor or
    // kept for logRecovery(): the store may open before the support log does.
    enum class RecoveryLog { Now, Deferred };

    static constexpr int kDamagedCopiesKept = 3;

    explicit PreferencesStore(const QString &path, RecoveryLog log = RecoveryLog::Now);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    // preferences.sqlite in the platform's app-data folder.
    static QString defaultPath();

    // The process's one store, registered at start (tests install their own).
    // Throws StoreError when none is registered.
    static PreferencesStore &instance();
    static void setInstance(PreferencesStore *store);
    // Why no store could be opened this run, as the viewer reads it; empty
    // when none failed.
    static QString unavailableMessage();
    static void setUnavailableMessage(const QString &message);

    const QString &path() const { return m_path; }

    // Set when the file found at opening was damaged.
    const std::optional<StoreRecovery> &recovery() const { return m_recovery; }
    // Logs the line about the damaged store, once.
    void logRecovery();
    // True the first time it is asked after a recovery: the viewer is told once.
    bool claimRecoveryNotice();

    StoreValue<QString> getString(const QString &key) const;
    StoreValue<qint64> getInt(const QString &key) const;
    StoreValue<bool> getBool(const QString &key) const;
    StoreValue<double> getDouble(const QString &key) const;
    StoreValue<QStringList> getStringList(const QString &key) const;

    bool contains(const QString &key) const;
    QStringList keys() const;
    // The stored type name of a key ("string", "int", ...), empty when absent.
    QString typeOf(const QString &key) const;

    // Writes throw StoreError when the store cannot be written.
    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setBool(const QString &key, bool value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    void clear();
    // Removes every key but those listed, in one transaction.
    void clearExcept(const QStringList &keep);
    // Runs writes as one transaction: a killed process keeps all or none of them.
    void transaction(const std::function<void()> &writes);

private:
    struct Row;
    void open();
    void recoverFrom(const QString &reason, const QStringList &createdByCheck);
    void closeDb();
    std::optional<Row> read(const QString &key) const;
    void write(const QString &key, const char *type, const std::function<void(sqlite3_stmt *)> &bind);
    void exec(const char *sql);
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::optional<StoreRecovery> m_recovery;
    bool m_recoveryLogged = false;
    bool m_recoveryNoticed = false;
    bool m_inTransaction = false;
};
