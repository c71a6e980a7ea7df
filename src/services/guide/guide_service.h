#pragma once

// The full guide, kept fresh: the panel's xmltv.php is downloaded on a worker
// thread of its own, read as it arrives (never held), matched to the
// account's live channels and written to the cache, which then replaces the
// previous guide. The UI thread only starts a refresh, hears its progress and
// reads the cache.

#include "services/guide/guide_matcher.h"
#include "services/guide/guide_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

struct XtreamAccount;

namespace guide {

struct GuideProgress {
    enum class Stage { Downloading, Processing };
    Stage stage = Stage::Downloading;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1; // the answer's length, -1 when it gave none
    qint64 programmes = 0;  // read so far
};

struct GuideRefresh {
    enum class Outcome {
        Fresh,       // the cache was young enough: nothing asked
        NotModified, // the server's guide is the one in the cache
        Imported,    // a new guide replaced the cache
        Failed,      // the cache stays as it was; reason says why
    };
    Outcome outcome = Outcome::Fresh;
    QString reason;         // Failed: in the viewer's words
    qint64 programmes = 0;  // Imported: how many the cache now holds
};

class GuideWorker;

class GuideService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAgeMs = 12LL * 3600 * 1000;
    static constexpr qint64 kMaxDownloadBytes = 512LL * 1024 * 1024;

    // cachePath: the guide's SQLite file in the data folder.
    explicit GuideService(QString cachePath, QObject *parent = nullptr);
    // Stops the worker: a download under way is abandoned and the cache stays.
    ~GuideService() override;

    // Fetches the guide when the cache is older than kMaxAgeMs (or absent),
    // or at once when forced ("Atualizar guia"); the cache's validators make
    // an unchanged guide a 304. live: the account's live channels; archiveDays,
    // the furthest back any of them keeps, widens the day kept behind now.
    // One refresh at a time: a call while one runs waits for that one.
    QCoro::Task<GuideRefresh> refresh(std::shared_ptr<const XtreamAccount> account, std::vector<LiveChannelKey> live,
                                      int archiveDays = 0, bool force = false);

    bool isRefreshing() const { return m_running; }
    const GuideStore &store() const { return m_store; }

signals:
    void progress(const guide::GuideProgress &progress);
    // The cache now holds another guide (after an import).
    void guideChanged();
    // A refresh ended (any outcome).
    void refreshed(const guide::GuideRefresh &result);

private:
    QString m_cachePath;
    GuideStore m_store;
    QThread m_thread;
    GuideWorker *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    bool m_running = false;
    // The refreshes waiting for the worker: a service that goes wakes them.
    struct Waiter;
    std::vector<std::weak_ptr<Waiter>> m_waiters;
};

} // namespace guide

Q_DECLARE_METATYPE(guide::GuideProgress)
Q_DECLARE_METATYPE(guide::GuideRefresh)
