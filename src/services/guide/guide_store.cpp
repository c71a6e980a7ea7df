/*
 * Writes a downloaded guide into a new SQLite file and answers queries from the finished one.
 * GuideImport gathers consecutive programmes of one guide channel in m_run, settles them when the
 * channel changes and inserts them; commit() settles again the channels that came back, writes
 * meta, closes the file and renames it over the old one. Nothing of an import reaches the current
 * guide before that rename. GuideStore holds a read-only connection and its prepared statements,
 * which are ready together or not at all, and needs reopen() to see a replaced file.
 */
#include "services/guide/guide_store.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace guide {

namespace {

// No programme is longer: the queries look back this far for one still on.
constexpr qint64 kMaxProgrammeMs = 24LL * 3600 * 1000;

// A feeds row ties a live channel to a guide channel, and either side may appear in several rows.
// A description has the id of its programme; described repeats whether there is one, so that
// listing programmes needs no join with the long texts.
const char *const kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE channels(id INTEGER PRIMARY KEY, guide_id TEXT NOT NULL UNIQUE);
CREATE TABLE feeds(stream_id TEXT NOT NULL, channel INTEGER NOT NULL, PRIMARY KEY(stream_id, channel)) WITHOUT ROWID;
CREATE TABLE programmes(id INTEGER PRIMARY KEY, channel INTEGER NOT NULL, start INTEGER NOT NULL, stop INTEGER NOT NULL,
                        title TEXT NOT NULL, sub_title TEXT, category TEXT, episode TEXT, described INTEGER NOT NULL);
CREATE TABLE descriptions(id INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE INDEX programmes_by_channel ON programmes(channel, start);
)";

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// Binds a text for one step: the bytes stay alive in the caller's holder.
void bindText(sqlite3_stmt *st, int index, const QString &text, QByteArray &holder)
{
    // An empty text is stored as null. In a comparison null equals nothing, so a query for an
    // empty stream id finds no rows.
    if (text.isEmpty()) {
        sqlite3_bind_null(st, index);
        return;
    }
    holder = text.toUtf8();
    sqlite3_bind_text(st, index, holder.constData(), int(holder.size()), SQLITE_STATIC);
}

QString columnText(sqlite3_stmt *st, int column)
{
    // The text is asked for before its length: sqlite3_column_bytes then counts the bytes of the
    // UTF-8 form just produced. A null column gives a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
}

} // namespace

// ---- import

GuideImport::GuideImport(const QString &path, qint64 keepFromMs, qint64 keepToMs)
    : m_path(path), m_newPath(path + QStringLiteral(".new")), m_keepFromMs(keepFromMs), m_keepToMs(keepToMs)
{
    QFile::remove(m_newPath); // a file left by an import that never ended
    try {
        if (sqlite3_open_v2(nativePath(m_newPath).constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK)
            fail("open");
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA locking_mode=EXCLUSIVE");
        // This transaction stays open until commit(); without it each insert would be a
        // transaction of its own.
        exec("BEGIN");
        exec(kSchema);
        // Nothing after these two can throw, so in the handler below the second statement is still
        // null.
        if (sqlite3_prepare_v2(m_db,
                               "INSERT INTO programmes(channel, start, stop, title, sub_title, category, episode, described) "
                               "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                               -1, &m_insertProgramme, nullptr)
                != SQLITE_OK
            || sqlite3_prepare_v2(m_db, "INSERT INTO descriptions(id, text) VALUES(?, ?)", -1, &m_insertDescription, nullptr)
                   != SQLITE_OK)
            fail("prepare");
    } catch (...) {
        // No destructor runs for a constructor that throws.
        sqlite3_finalize(m_insertProgramme);
        sqlite3_close(m_db);
        QFile::remove(m_newPath);
        throw;
    }
}

GuideImport::~GuideImport()
{
    sqlite3_finalize(m_insertProgramme);
    sqlite3_finalize(m_insertDescription);
    sqlite3_close(m_db);
    // After a successful commit the new file has already taken the place of the old one and there
    // is nothing to remove.
    if (!m_committed)
        QFile::remove(m_newPath);
}

void GuideImport::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("exec");
}

void GuideImport::fail(const char *step)
{
    // The message belongs to the connection's latest failed call, so nothing else may run on m_db
    // between that failure and this line. m_db is null only when SQLite could not allocate the
    // connection.
    const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("sem memória");
    throw GuideReadError(QStringLiteral("o guia não pôde ser gravado (%1: %2)").arg(QString::fromLatin1(step), why));
}

// Returns the row id of a guide channel, inserting it on first use. m_channels remembers the ids,
// so addFeed and flushRun get the same key and the UNIQUE column never meets a second insert.
// guideId must not be empty: it would be bound as null, which the column refuses, and the import
// would end in fail().
qint64 GuideImport::channelKey(const QString &guideId)
{
    const auto found = m_channels.constFind(guideId);
    if (found != m_channels.constEnd())
        return *found;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT INTO channels(guide_id) VALUES(?)", -1, &st, nullptr);
    QByteArray holder;
    bindText(st, 1, guideId, holder);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail("channel");
    // The id column is an INTEGER PRIMARY KEY, so the row id is the key itself.
    const qint64 key = sqlite3_last_insert_rowid(m_db);
    m_channels.insert(guideId, key);
    return key;
}

void GuideImport::addFeed(const QString &streamId, const QString &guideId)
{
    if (streamId.isEmpty() || guideId.isEmpty())
        return;
    const qint64 channel = channelKey(guideId);
    sqlite3_stmt *st = nullptr;
    // The same pair given twice is ignored by the primary key and still ends in SQLITE_DONE.
    sqlite3_prepare_v2(m_db, "INSERT OR IGNORE INTO feeds(stream_id, channel) VALUES(?, ?)", -1, &st, nullptr);
    QByteArray holder;
    bindText(st, 1, streamId, holder);
    sqlite3_bind_int64(st, 2, channel);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail("feed");
}

void GuideImport::beginRun(const QString &guideId)
{
    if (guideId == m_runGuideId)
        return;
    // The flush reads m_runGuideId, so the old run must be written before the new id is set.
    flushRun();
    m_runGuideId = guideId;
}

// Copies a text to the end of the run's buffer and returns its place there. With 120 bytes already
// held, a title of 9 bytes gets the span {120, 9}. Spans are offsets, not pointers, so they stay
// valid when the buffer grows; being 32 bits wide, they need a buffer below 4 GiB.
TextSpan GuideImport::keep(ReadBatch &run, std::string_view text)
{
    const TextSpan span{std::uint32_t(run.text.size()), std::uint32_t(text.size())};
    run.text.append(text);
    return span;
}

void GuideImport::addProgramme(const ReadBatch &batch, const ReadProgramme &programme, const QString &guideId)
{
    // This comes first because it may write out and clear m_run, which would take texts already
    // kept with it.
    beginRun(guideId);
    ReadProgramme p = programme;
    // The copied spans still point into the caller's batch. The channel is known from guideId, so
    // its span is emptied; the others are replaced by spans into m_run.
    p.channelId = {};
    p.title = keep(m_run, batch.view(programme.title));
    p.subTitle = keep(m_run, batch.view(programme.subTitle));
    p.description = keep(m_run, batch.view(programme.description));
    p.category = keep(m_run, batch.view(programme.category));
    p.episode = keep(m_run, batch.view(programme.episode));
    m_run.programmes.push_back(p);
}

void GuideImport::addProgramme(const GuideProgramme &programme)
{
    beginRun(programme.channelId);
    ReadProgramme p;
    p.startMs = programme.startMs;
    p.stopMs = programme.stopMs;
    // The temporary string lives until keep() has copied it.
    const auto text = [this](const QString &value) { return keep(m_run, value.toUtf8().toStdString()); };
    p.title = text(programme.title);
    p.subTitle = text(programme.subTitle);
    p.description = text(programme.description);
    p.category = text(programme.category);
    p.episode = text(programme.episode);
    m_run.programmes.push_back(p);
}

// Settles and writes the gathered run, then empties it. For programmes in the order A, A, B, A,
// the first flush marks A as seen, the second marks B, and the third, made by commit(), finds A
// seen and puts it in m_split. An empty run does nothing, so the first beginRun() passes through
// harmlessly.
void GuideImport::flushRun()
{
    if (m_run.programmes.empty())
        return;
    const qint64 channel = channelKey(m_runGuideId);
    // A channel not yet in the hash is added here as false.
    bool &seen = m_seen[channel];
    if (seen && std::find(m_split.begin(), m_split.end(), channel) == m_split.end())
        m_split.push_back(channel);
    seen = true;
    settleSchedule(m_run.programmes);
    for (const ReadProgramme &p : m_run.programmes)
        write(m_run, p, channel);
    m_run.clear();
}

void GuideImport::write(const ReadBatch &run, const ReadProgramme &p, qint64 channel)
{
    // The cap keeps the rule that GuideStore::programmes relies on: no stored programme lasts
    // longer than kMaxProgrammeMs.
    const qint64 stop = std::min(p.stopMs, p.startMs + kMaxProgrammeMs);
    // A programme that only partly overlaps the window is kept whole. With a window from 00:00,
    // one running from 22:00 to 00:30 stays, and one that stops at 00:00 sharp goes.
    if (stop <= m_keepFromMs || p.startMs >= m_keepToMs)
        return;
    // Texts bound where they are: each step copies what it keeps.
    const auto bind = [&run](sqlite3_stmt *st, int index, TextSpan text) {
        if (text.empty())
            sqlite3_bind_null(st, index);
        else
            sqlite3_bind_text(st, index, run.text.data() + text.at, int(text.size), SQLITE_STATIC);
    };
    sqlite3_stmt *st = m_insertProgramme;
    sqlite3_bind_int64(st, 1, channel);
    sqlite3_bind_int64(st, 2, p.startMs);
    sqlite3_bind_int64(st, 3, stop);
    // The title column is NOT NULL, so a missing title is stored as an empty text where the other
    // fields become null.
    sqlite3_bind_text(st, 4, p.title.empty() ? "" : run.text.data() + p.title.at, int(p.title.size), SQLITE_STATIC);
    bind(st, 5, p.subTitle);
    bind(st, 6, p.category);
    bind(st, 7, p.episode);
    sqlite3_bind_int(st, 8, p.description.empty() ? 0 : 1);
    const int rc = sqlite3_step(st);
    // A reset keeps the bound values, but each call binds all the parameters again before
    // stepping, so no pointer into an earlier run is read.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        fail("programme");
    ++m_stored;
    if (p.description.empty())
        return;
    st = m_insertDescription;
    // The row id must be read before the description is inserted, since that insert changes it. It
    // is what links the two tables.
    sqlite3_bind_int64(st, 1, sqlite3_last_insert_rowid(m_db));
    bind(st, 2, p.description);
    const int drc = sqlite3_step(st);
    sqlite3_reset(st);
    if (drc != SQLITE_DONE)
        fail("description");
}

// A channel whose programmes came in more than one run: read back, settled
// as one schedule, written again.
void GuideImport::resettle(qint64 channel)
{
    // The rows are copied out in full before the deletes below remove them. Ordering by id gives
    // back the order in which they were written.
    ReadBatch all;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db,
                       "SELECT p.start, p.stop, p.title, p.sub_title, p.category, p.episode, d.text FROM programmes p "
                       "LEFT JOIN descriptions d ON d.id = p.id WHERE p.channel = ? ORDER BY p.id",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, channel);
    const auto column = [&](int index) {
        // SQLite's pointer holds only until the next step or conversion, so the text is copied at
        // once. A null column becomes an empty span, which write() turns into null again.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, index));
        return keep(all, text ? std::string_view(text, std::size_t(sqlite3_column_bytes(st, index))) : std::string_view());
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        ReadProgramme p;
        p.startMs = sqlite3_column_int64(st, 0);
        p.stopMs = sqlite3_column_int64(st, 1);
        p.title = column(2);
        p.subTitle = column(3);
        p.category = column(4);
        p.episode = column(5);
        p.description = column(6);
        all.programmes.push_back(p);
    }
    sqlite3_finalize(st);
    // Descriptions go first: the subquery finds them through the programme rows, which the next
    // statement deletes.
    sqlite3_prepare_v2(m_db, "DELETE FROM descriptions WHERE id IN (SELECT id FROM programmes WHERE channel = ?)", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, channel);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(m_db, "DELETE FROM programmes WHERE channel = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, channel);
    sqlite3_step(st);
    // write() counts each row again. With 40 stored and 10 of them in this channel, the count
    // falls to 30 before the rewritten rows are added.
    m_stored -= sqlite3_changes(m_db);
    sqlite3_finalize(st);
    settleSchedule(all.programmes);
    for (const ReadProgramme &p : all.programmes)
        write(all, p, channel);
}

void GuideImport::commit(const GuideSource &source)
{
    // The last run is still in memory, and flushing it may add its channel to m_split, so this
    // comes before the loop.
    flushRun();
    for (qint64 channel : m_split)
        resettle(channel);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT INTO meta(key, value) VALUES(?, ?)", -1, &st, nullptr);
    const std::pair<const char *, QString> values[] = {{"fetched_at", QString::number(source.fetchedAtMs)},
                                                       {"etag", source.etag},
                                                       {"last_modified", source.lastModified}};
    for (const auto &[key, value] : values) {
        const QByteArray v = value.toUtf8();
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        // An absent etag is stored as an empty text, not null: constData() never returns a null
        // pointer, and the value column is NOT NULL.
        sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(st);
            fail("meta");
        }
    }
    sqlite3_finalize(st);
    exec("COMMIT");
    // sqlite3_close refuses a connection that still has statements. Both pointers are then cleared
    // so that the destructor does not finalize them twice.
    sqlite3_finalize(m_insertProgramme);
    sqlite3_finalize(m_insertDescription);
    m_insertProgramme = m_insertDescription = nullptr;
    if (sqlite3_close(m_db) != SQLITE_OK)
        fail("close");
    m_db = nullptr;
    if (std::rename(nativePath(m_newPath).constData(), nativePath(m_path).constData()) != 0)
        throw GuideReadError(QStringLiteral("o guia não pôde ser gravado (rename: %1)").arg(QString::fromLocal8Bit(strerror(errno))));
    // Set only once the rename has succeeded; if it fails, the destructor removes the new file.
    m_committed = true;
}

void GuideImport::touch(const QString &path, qint64 fetchedAtMs)
{
    sqlite3 *db = nullptr;
    // Opened without the create flag, so an absent guide is not replaced by an empty file.
    if (sqlite3_open_v2(nativePath(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Waits up to two seconds when another connection holds a lock on the file.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE meta SET value = ? WHERE key = 'fetched_at'", -1, &st, nullptr);
        const QByteArray value = QByteArray::number(fetchedAtMs);
        sqlite3_bind_text(st, 1, value.constData(), int(value.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    // Needed even when opening failed, because SQLite usually hands out a handle then too.
    sqlite3_close(db);
}

// ---- reading

GuideStore::GuideStore(QString path) : m_path(std::move(path)) { reopen(); }

GuideStore::~GuideStore() { close(); }

// Statements are finalized before their connection. Finalizing or closing null does nothing, so
// this may run at any stage of reopen() and more than once.
void GuideStore::close()
{
    sqlite3_finalize(m_programmes);
    sqlite3_finalize(m_covers);
    sqlite3_finalize(m_description);
    m_programmes = m_covers = m_description = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
}

// On return either m_db and all the statements are set, or all are null. The reading methods rely
// on this and test m_db alone.
void GuideStore::reopen()
{
    close();
    if (!QFile::exists(m_path))
        return;
    if (sqlite3_open_v2(nativePath(m_path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        close();
        return;
    }
    const bool prepared =
        sqlite3_prepare_v2(m_db,
                           "SELECT p.id, p.start, p.stop, p.title, p.sub_title, p.category, p.episode, p.described "
                           "FROM feeds f JOIN programmes p ON p.channel = f.channel "
                           "WHERE f.stream_id = ?1 AND p.start > ?2 AND p.start < ?3 AND p.stop > ?4 ORDER BY p.start",
                           -1, &m_programmes, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(m_db, "SELECT 1 FROM feeds f JOIN programmes p ON p.channel = f.channel WHERE f.stream_id = ? LIMIT 1",
                              -1, &m_covers, nullptr)
               == SQLITE_OK
        && sqlite3_prepare_v2(m_db, "SELECT text FROM descriptions WHERE id = ?", -1, &m_description, nullptr) == SQLITE_OK;
    if (!prepared)
        close(); // not a guide this version wrote: as good as none
}

std::optional<GuideSource> GuideStore::source() const
{
    if (!m_db)
        return std::nullopt;
    GuideSource s;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT key, value FROM meta", -1, &st, nullptr);
    // The statement is null when it could not be prepared; the result then keeps its default
    // values.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const QString key = columnText(st, 0), value = columnText(st, 1);
        if (key == QLatin1String("fetched_at"))
            s.fetchedAtMs = value.toLongLong();
        else if (key == QLatin1String("etag"))
            s.etag = value;
        else if (key == QLatin1String("last_modified"))
            s.lastModified = value;
    }
    sqlite3_finalize(st);
    return s;
}

bool GuideStore::covers(const QString &streamId) const
{
    if (!m_db)
        return false;
    QByteArray holder;
    bindText(m_covers, 1, streamId, holder);
    const bool found = sqlite3_step(m_covers) == SQLITE_ROW;
    // The step stopped on a row, and SQLite accepts no new binding until the statement is reset.
    // The statements belong to the store, so although these methods are const, two calls must not
    // overlap.
    sqlite3_reset(m_covers);
    return found;
}

std::vector<StoredProgramme> GuideStore::programmes(const QString &streamId, qint64 fromMs, qint64 toMs) const
{
    std::vector<StoredProgramme> out;
    if (!m_db || toMs <= fromMs)
        return out;
    QByteArray holder;
    bindText(m_programmes, 1, streamId, holder);
    // The lower bound on start lets the index skip older rows. For a range from 20:00 on Tuesday,
    // only starts after 20:00 on Monday are read. One at exactly that time stops by 20:00 on
    // Tuesday, given the 24-hour cap, so leaving it out loses nothing.
    sqlite3_bind_int64(m_programmes, 2, fromMs - kMaxProgrammeMs);
    sqlite3_bind_int64(m_programmes, 3, toMs);
    sqlite3_bind_int64(m_programmes, 4, fromMs);
    while (sqlite3_step(m_programmes) == SQLITE_ROW) {
        StoredProgramme p;
        p.id = sqlite3_column_int64(m_programmes, 0);
        p.startMs = sqlite3_column_int64(m_programmes, 1);
        p.stopMs = sqlite3_column_int64(m_programmes, 2);
        p.title = columnText(m_programmes, 3);
        p.subTitle = columnText(m_programmes, 4);
        p.category = columnText(m_programmes, 5);
        p.episode = columnText(m_programmes, 6);
        p.hasDescription = sqlite3_column_int(m_programmes, 7) != 0;
        out.push_back(std::move(p));
    }
    sqlite3_reset(m_programmes);
    return out;
}

QString GuideStore::description(qint64 programmeId) const
{
    if (!m_db)
        return {};
    sqlite3_bind_int64(m_description, 1, programmeId);
    // An unknown id and a programme without a description both give a null text.
    const QString text = sqlite3_step(m_description) == SQLITE_ROW ? columnText(m_description, 0) : QString();
    sqlite3_reset(m_description);
    return text;
}

} // namespace guide
