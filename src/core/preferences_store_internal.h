#pragma once

// Shared by the preferences store's sources and no one else: the opening and
// its recovery (preferences_store.cpp), the store's files on disk
// (preferences_store_files.cpp) and the typed reads and writes
// (preferences_store_values.cpp).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

#include <sqlite3.h>

namespace preferences::detail {

// Finalized when it goes out of scope, so that an early throw leaks no
// statement; false when it did not prepare.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    explicit operator bool() const { return stmt != nullptr; }
};

inline QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// SQLite's write-ahead log and shared-memory index: a store on disk is its
// file and these, and a damaged one is moved aside as a whole.
inline constexpr const char *kCompanions[] = {"-wal", "-shm"};

// Why a path cannot be used, in the viewer's words for the common errors and
// in the system's for the rest.
QString reasonFor(int error);

// Anything at path, a dangling link included.
bool present(const QString &path);

// Creates the folder and its parents: 0, or the errno of the step that failed.
int makeFolder(const QString &folder);

// What makes the file at path no store before SQLite sees it.
std::optional<QString> damageSeenFromOutside(const QString &path);

// Moves the damaged file and its companions to "{path}.damaged-{stamp}"
// (a "-N" after the stamp when that name is taken) and "...-wal", "...-shm".
// The log moves first: a fresh file beside an old log would lose it.
QString moveAside(const QString &path);

// Keeps the newest `keep` damaged copies of the store at path, companions with them.
void pruneDamagedCopies(const QString &path, int keep);

// Copies the rows of the damaged store at copy that still read into `to`,
// one by one: the table from both ends, the rows between them by rowid, then
// the keys the key index still lists. A row that fails to read is skipped.
// Returns the keys copied.
QStringList rescueRows(const QString &copy, sqlite3 *to);

} // namespace preferences::detail
