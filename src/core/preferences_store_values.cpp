// The preferences store's typed reads and writes: each value kept with its
// type name, so that a key read as another type is told apart from a missing
// one. The opening is in preferences_store.cpp.

#include "preferences_store.h"
#include "preferences_store_internal.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

using preferences::detail::Statement;

// A row copied out of its statement, so it outlives it. The last three fields hold the same value
// in three forms; each getter checks `type` and then uses the form that suits it.
struct PreferencesStore::Row {
    QString type;
    // The storage class SQLite reports for the value, separate from the type name the setters
    // write.
    int sqlType = SQLITE_NULL;
    QString text;
    qint64 integer = 0;
    double real = 0;
};

namespace {

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is in bytes, not characters: "ã" is one character and two bytes. SQLITE_TRANSIENT
    // makes SQLite take its own copy, needed because utf8 is gone before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

void PreferencesStore::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        // The text belongs to SQLite and is freed before the throw, once copied into message.
        sqlite3_free(error);
        throw StoreError(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), message));
    }
}

// Reports the connection's latest error, so it must be called before anything else uses m_db.
void PreferencesStore::fail(const QString &what) const
{
    throw StoreError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

// An empty result means only that the key has no row. Failures throw, so an unreadable store is
// not mistaken for a missing key.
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
    // A number leaves `text` empty. The explicit length keeps text with a zero character inside it
    // whole.
    if (row.sqlType == SQLITE_TEXT || row.sqlType == SQLITE_BLOB)
        row.text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_blob(st.stmt, 1)),
                                     sqlite3_column_bytes(st.stmt, 1));
    // SQLite converts on request without failing: text that is no number gives 0, which is why the
    // type name is checked before these are used.
    row.integer = sqlite3_column_int64(st.stmt, 1);
    row.real = sqlite3_column_double(st.stmt, 1);
    return row;
}

StoreValue<QString> PreferencesStore::getString(const QString &key) const
{
    const auto row = read(key);
    if (!row)
        return {StoreStatus::Absent, {}};
    // The stored name decides and nothing is converted: a key written by setInt() is WrongType
    // here. The names compared in the getters must match those the setters pass to write().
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
    // Text that does not parse as an array is WrongType, not Absent: the key exists but holds no
    // usable list.
    if (!doc.isArray())
        return {StoreStatus::WrongType, {}};
    QStringList list;
    for (const auto &v : doc.array()) {
        // One element of another kind rejects the whole list: ["a",1] gives WrongType, not a list
        // with just "a".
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
    // SQLite's default order compares bytes, so "B" comes before "a".
    Statement st(m_db, "SELECT key FROM kv ORDER BY key");
    if (!st)
        fail(QStringLiteral("list keys"));
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW)
        out.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 0))));
    // The loop also ends on an error; without this check a partial list would pass for the full
    // one.
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("list keys"));
    return out;
}

// The caller's `bind` fills parameter 3 only; the key and type are bound here. Outside
// transaction(), the single step also commits.
void PreferencesStore::write(const QString &key, const char *type, const std::function<void(sqlite3_stmt *)> &bind)
{
    // An existing key has its type and value replaced together, so it may change type: setInt()
    // after setString() leaves one row, marked "int".
    Statement st(m_db, "INSERT INTO kv(key, type, value) VALUES(?1, ?2, ?3) "
                       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    if (!st)
        fail(QStringLiteral("write %1").arg(key));
    bindText(st.stmt, 1, key);
    // SQLITE_STATIC takes no copy, so `type` must outlive the statement; the setters pass string
    // literals.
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
    // The value column declares no type, so SQLite keeps 2.0 as a real and does not turn it into
    // an integer.
    write(key, "double", [&](sqlite3_stmt *s) { sqlite3_bind_double(s, 3, value); });
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    // An empty list is stored as [] and reads back as Ok with no elements, distinct from a missing
    // key.
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    write(key, "stringlist", [&](sqlite3_stmt *s) { bindText(s, 3, QString::fromUtf8(json)); });
}

void PreferencesStore::remove(const QString &key)
{
    Statement st(m_db, "DELETE FROM kv WHERE key = ?1");
    if (!st)
        fail(QStringLiteral("remove %1").arg(key));
    bindText(st.stmt, 1, key);
    // Deleting a key that is not there also ends in SQLITE_DONE, so it is no error.
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        fail(QStringLiteral("remove %1").arg(key));
}

void PreferencesStore::clear()
{
    exec("DELETE FROM kv");
}

// Builds one numbered placeholder per key: two keys give "NOT IN (?1,?2)". An empty list gives
// "NOT IN ()", which SQLite accepts as true for every row, so everything is deleted.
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
    // SQLite refuses a BEGIN inside a transaction, so a nested call joins the outer one, which
    // commits or rolls back for both.
    if (m_inTransaction) {
        writes();
        return;
    }
    // IMMEDIATE takes the write lock at once, so a wait for another connection happens before
    // `writes` runs, not halfway through it.
    exec("BEGIN IMMEDIATE");
    m_inTransaction = true;
    try {
        writes();
        m_inTransaction = false;
        exec("COMMIT");
    } catch (...) {
        m_inTransaction = false;
        // Called directly because exec() would throw if the rollback failed, and that error would
        // replace the one being passed on. It also ends a transaction that a failed COMMIT left
        // open.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
