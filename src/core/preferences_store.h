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

// The key-value preferences store: one SQLite file, table
// kv(key TEXT PRIMARY KEY, type TEXT NOT NULL, value), WAL journal, mode 0600.
// Every write is committed before it returns, so every read after it sees it
// and a killed process keeps it.
class PreferencesStore {
public:
    explicit PreferencesStore(const QString &path);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    // preferences.sqlite in the platform's app-data folder.
    static QString defaultPath();

    // The process's one store, registered at start (tests install their own).
    // Throws StoreError when none is registered.
    static PreferencesStore &instance();
    static void setInstance(PreferencesStore *store);

    const QString &path() const { return m_path; }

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

private:
    struct Row;
    std::optional<Row> read(const QString &key) const;
    void write(const QString &key, const char *type, const std::function<void(sqlite3_stmt *)> &bind);
    void exec(const char *sql);
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
};
