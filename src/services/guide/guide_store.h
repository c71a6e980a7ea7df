#pragma once

// The full guide's cache: a SQLite file of its own in the data folder.
//
// GuideImport writes a new guide beside the current one ("{path}.new", no
// journal, one transaction) and renames it into place when it is complete,
// so a failed, interrupted or killed import leaves the previous guide as it
// was. GuideStore reads the current guide: programmes by live channel and
// time, through an index on channel and start, descriptions only when asked.

#include "services/guide/read_batch.h"
#include "services/guide/xmltv_reader.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace guide {

// What the cache knows of the download it came from.
struct GuideSource {
    qint64 fetchedAtMs = 0;
    QString etag;
    QString lastModified;
};

// A programme as the grid shows it; its description is read by its id.
struct StoredProgramme {
    qint64 id = 0;
    qint64 startMs = 0;
    qint64 stopMs = 0;
    QString title;
    QString subTitle;
    QString category;
    QString episode;
    bool hasDescription = false;
};

class GuideImport {
public:
    // Programmes outside [keepFromMs, keepToMs) are left out.
    GuideImport(const QString &path, qint64 keepFromMs, qint64 keepToMs);
    // Not committed: the new file goes, the current guide stays.
    ~GuideImport();
    GuideImport(const GuideImport &) = delete;
    GuideImport &operator=(const GuideImport &) = delete;

    // The live channel streamId shows the guide channel guideId.
    void addFeed(const QString &streamId, const QString &guideId);
    // A programme of a guide channel that feeds a live channel. A guide
    // lists each channel's programmes together: they are settled
    // (settleSchedule) a channel at a time, and a channel that comes back
    // later in the document is settled again at the end.
    void addProgramme(const GuideProgramme &programme);
    // The same, as the reader read it: a programme of the guide channel guideId.
    void addProgramme(const ReadBatch &batch, const ReadProgramme &programme, const QString &guideId);
    // Ends the import: the new guide replaces the current one. Throws
    // GuideReadError when the file cannot be written.
    void commit(const GuideSource &source);
    // The server's guide is still the one at path: it counts as fetched at fetchedAtMs.
    static void touch(const QString &path, qint64 fetchedAtMs);

    qint64 storedProgrammes() const { return m_stored; }

private:
    void beginRun(const QString &guideId);
    TextSpan keep(ReadBatch &run, std::string_view text);
    void flushRun();
    void write(const ReadBatch &run, const ReadProgramme &programme, qint64 channel);
    void resettle(qint64 channel);
    void exec(const char *sql);
    [[noreturn]] void fail(const char *step);
    qint64 channelKey(const QString &guideId);

    QString m_path;
    QString m_newPath;
    qint64 m_keepFromMs;
    qint64 m_keepToMs;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insertProgramme = nullptr;
    sqlite3_stmt *m_insertDescription = nullptr;
    QHash<QString, qint64> m_channels; // guide id -> key
    QHash<qint64, bool> m_seen;        // channel key -> written in a run before the current one
    std::vector<qint64> m_split;       // channels that came back later in the document
    QString m_runGuideId;
    ReadBatch m_run; // its programmes and their texts
    qint64 m_stored = 0;
    bool m_committed = false;
};

class GuideStore {
public:
    // Opens the guide at path read-only; an absent or unreadable file is an empty guide.
    explicit GuideStore(QString path);
    ~GuideStore();
    GuideStore(const GuideStore &) = delete;
    GuideStore &operator=(const GuideStore &) = delete;

    // Opens the file again (after an import replaced it).
    void reopen();
    bool isEmpty() const { return m_db == nullptr; }
    std::optional<GuideSource> source() const;
    // Whether the guide has programmes for this live channel.
    bool covers(const QString &streamId) const;
    // The channel's programmes that overlap [fromMs, toMs), in order.
    std::vector<StoredProgramme> programmes(const QString &streamId, qint64 fromMs, qint64 toMs) const;
    QString description(qint64 programmeId) const;

private:
    void close();

    QString m_path;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_programmes = nullptr;
    sqlite3_stmt *m_covers = nullptr;
    sqlite3_stmt *m_description = nullptr;
};

} // namespace guide
