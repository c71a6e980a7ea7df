// The preferences store's files on disk: its folder made, a damaged file
// found at opening moved aside with its companions, the oldest damaged copies
// removed, and the rows that still read in a copy carried into the new store.
// Kept apart from the opening (preferences_store.cpp) so that the rules for
// what is kept of a damaged store are read in one place.

#include "preferences_store_internal.h"
#include "preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Copies can be folders as well as files, since a folder found at the store's path is moved aside
// as it stands. Failures are not reported, so a copy that cannot be deleted does not stop the
// opening.
void removeCopy(const QString &path)
{
    // A link to a folder takes the other branch: the link goes and the folder it points to keeps
    // its content.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Damage can leave a very wide gap between the rowids the two scans reached; this bounds the time
// spent probing it.
constexpr qint64 kMaxRowProbes = 100'000;
// Counts only when the backward scan gave no upper rowid to stop at. The misses must be
// consecutive: a row found starts the count again.
constexpr int kMaxProbeMisses = 1'000;

} // namespace

namespace preferences::detail {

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
    // stat() would follow a link and fail on a dangling one, so moveAside() would leave it in
    // place or take its name as free.
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

// Climbs to the nearest folder that exists, then creates downwards as the calls return. With only
// /a there, /a/b/c recurses to /a, then makes /a/b and /a/b/c.
int makeFolder(const QString &folder)
{
    struct stat st{};
    if (::stat(nativePath(folder).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Only a missing entry is worth creating. A parent that is a file, or one that may not be
    // searched, is returned as the reason.
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(folder).absolutePath();
    // The root is its own parent, which ends the recursion.
    if (parent != folder) {
        if (const int e = makeFolder(parent))
            return e;
    }
    // EEXIST is accepted because another process may have made the folder since the first stat();
    // the second one confirms that it is a folder and not a file.
    if (::mkdir(nativePath(folder).constData(), 0777) == 0 || errno == EEXIST)
        return ::stat(nativePath(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return errno;
}

std::optional<QString> damageSeenFromOutside(const QString &path)
{
    struct stat st{};
    // A missing file is no damage: open() creates it, and reports the other errors met here.
    if (::stat(nativePath(path).constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    // An empty file is an empty database to SQLite, which then deletes a
    // write-ahead log beside it unread.
    struct stat wal{};
    // Both conditions count. An empty file alone is a normal start, as open() itself creates one
    // before SQLite sees it.
    if (st.st_size == 0 && ::stat(nativePath(path + QStringLiteral("-wal")).constData(), &wal) == 0 && wal.st_size > 0)
        return QStringLiteral("empty database file beside a write-ahead log");
    return std::nullopt;
}

QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".damaged-") + stamp;
    // All three names must be free, because rename() silently replaces a file already there.
    const auto taken = [](const QString &c) {
        return present(c) || present(c + QLatin1String(kCompanions[0])) || present(c + QLatin1String(kCompanions[1]));
    };
    // The name without a number counts as the first, so a second copy within the same second ends
    // in "-2".
    for (int n = 2; taken(copy); ++n)
        copy = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // The empty suffix stands for the store file itself, moved last: if a companion fails to move,
    // the store file is still at its path.
    for (const char *suffix : {kCompanions[0], kCompanions[1], ""}) {
        const QString from = path + QLatin1String(suffix);
        if (present(from) && ::rename(nativePath(from).constData(), nativePath(copy + QLatin1String(suffix)).constData()) != 0)
            throw StoreUnavailableError(QFileInfo(path).absolutePath(), reasonFor(errno));
    }
    return copy;
}

void pruneDamagedCopies(const QString &path, int keep)
{
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    // The name is escaped so that its dots match only dots. Ending at the stamp or number leaves
    // out "-wal" and "-shm" names, which are removed with their copy and not counted as copies.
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
        // A copy without a number sorts as 1, ahead of "-2" from the same second.
        if (m.hasMatch())
            copies.push_back({m.captured(1), m.capturedLength(2) ? m.captured(2).toInt() : 1, name});
    }
    // Stamps have a fixed width with the year first, so text order is time order. The number is
    // compared as a number, or "-10" would come before "-2".
    std::sort(copies.begin(), copies.end(),
              [](const Copy &a, const Copy &b) { return a.stamp != b.stamp ? a.stamp < b.stamp : a.n < b.n; });
    // Adding `keep` on the left avoids an unsigned subtraction that would wrap with few copies.
    // With 5 copies and keep 3, indexes 0 and 1 go; with 2 copies, none.
    for (std::size_t i = 0; i + std::size_t(keep) < copies.size(); ++i) {
        const QString base = dir.filePath(copies[i].name);
        removeCopy(base);
        for (const char *suffix : kCompanions)
            removeCopy(base + QLatin1String(suffix));
    }
}

// `to` must already have its kv table, which open() creates first. A copy that cannot be opened
// gives an empty list, not an error, and the new store simply starts empty.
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
    // Encoding keeps a "?", "#" or "%" in the path from being read as URI syntax; slashes stay as
    // separators.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(copy, "/") + (withLog ? "?mode=ro" : "?mode=ro&immutable=1");
    sqlite3 *from = nullptr;
    if (sqlite3_open_v2(uri.constData(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails, and it still has to be
        // closed.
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
            // A damaged record can decode to other types, and a TEXT primary key admits NULL in
            // SQLite; such rows are passed over.
            if (!insert || sqlite3_column_type(row, first) != SQLITE_TEXT || sqlite3_column_type(row, first + 1) != SQLITE_TEXT)
                return;
            const QByteArray key = keyOf(row, first);
            if (seen.contains(key))
                return;
            sqlite3_reset(insert.stmt);
            sqlite3_bind_text(insert.stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            // Binding the column's own value keeps its storage type: an integer arrives as an
            // integer, not as text.
            sqlite3_bind_value(insert.stmt, 2, sqlite3_column_value(row, first + 1));
            sqlite3_bind_value(insert.stmt, 3, sqlite3_column_value(row, first + 2));
            // A key is marked only once inserted, so a failed insert leaves it open to a later
            // pass.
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
        // NOT INDEXED walks the table itself, so damage in the key index does not matter here. The
        // rowid records how far the scan came.
        Statement forward(from, "SELECT rowid, key, type, value FROM kv NOT INDEXED ORDER BY rowid");
        const bool whole = drain(forward, [&](sqlite3_stmt *row) {
            lastForward = sqlite3_column_int64(row, 0);
            take(row, 1);
        });
        if (!whole) {
            // Comes from the far end towards the same damage. If the forward scan stopped after
            // rowid 40 and this one after 61, rowids 41 to 60 are left for the probe.
            Statement backward(from, "SELECT rowid, key, type, value FROM kv NOT INDEXED WHERE rowid > ?1 ORDER BY rowid DESC");
            if (backward)
                sqlite3_bind_int64(backward.stmt, 1, lastForward);
            drain(backward, [&](sqlite3_stmt *row) {
                lastBackward = sqlite3_column_int64(row, 0);
                take(row, 1);
            });
            // Each lookup descends the tree anew, so it can reach a readable row that lies between
            // two damaged pages, where a scan would have stopped.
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
                        // A rowid that does not exist and a row that fails to read both count as
                        // misses.
                        ++misses;
                    }
                }
            }
            // SQLite builds this index for the primary key and keeps a copy of each key in it, so
            // it can name rows that the passes by rowid did not reach.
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
            // The rollback takes the inserted rows out again, so the returned list is emptied to
            // match.
            sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
            rescued.clear();
        }
    }
    // The statements on `from` ended with the block above; with one still open, sqlite3_close()
    // would refuse.
    sqlite3_close(from);
    return rescued;
}

} // namespace preferences::detail
