// The full guide's refresh. GuideService (UI thread) decides whether to ask,
// hands a job to GuideWorker on its own thread and hears back through queued
// signals. The worker downloads with its own HttpClient, the body going by
// GuideDownload only: inflated and read as it arrives, matched, and written
// to a new cache file that replaces the old one when the guide was read to
// its end.

#include "services/guide/guide_service.h"

#include "services/guide/body_inflater.h"
#include "services/guide/guide_pipeline.h"

#include "core/clock.h"
#include "core/coroutine_tools.h"
#include "core/http_client.h"
#include "core/log.h"
#include "services/xtream_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <optional>

namespace guide {

namespace {

constexpr qint64 kDownloadLimitMs = 30LL * 60 * 1000;
// A report goes out after 1 MiB or 20,000 programmes since the last one, whichever comes first,
// which keeps the signals queued to the UI thread few.
constexpr qint64 kProgressEveryBytes = 1024 * 1024;
constexpr qint64 kProgressEveryProgrammes = 20'000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The pieces of the guide read at once: the cores left beside the download's
// thread and the store's, at least one, at most three. Storing is the
// slowest stage: two readers already keep up with it on a fast machine (the
// benchmark's import takes as long with two, four or six), the third is for
// slower cores.
int guideReaders() { return std::clamp(QThread::idealThreadCount() - 2, 1, 3); }

// Everything the worker needs, so that it never reads GuideService's members from its own thread.
// The job is const once queued; the flag behind cancelled is what the service still changes, hence
// the atomic.
struct GuideJob {
    QString url;
    std::shared_ptr<const XtreamAccount> account; // for the log's mask
    std::vector<LiveChannelKey> live;
    QString cachePath;
    qint64 nowMs = 0;
    qint64 keepFromMs = 0;
    qint64 keepToMs = 0;
    std::optional<GuideSource> previous;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

GuideRefresh failed(QString reason)
{
    GuideRefresh r;
    r.outcome = GuideRefresh::Outcome::Failed;
    r.reason = std::move(reason);
    return r;
}

// The switch has no default, so a compiler can point out a kind added later. Transport and Decode
// share the general sentence at the end. The limit prints as 512, since 512 MiB is divided by 1
// MiB.
QString reasonOf(const HttpError &e)
{
    switch (e.kind()) {
    case HttpError::Kind::Timeout:
        return QStringLiteral("o servidor não terminou de enviar o guia a tempo");
    case HttpError::Kind::TooLarge:
        return QStringLiteral("o guia passa de %1 MB").arg(GuideService::kMaxDownloadBytes / (1024 * 1024));
    case HttpError::Kind::Transport:
    case HttpError::Kind::Decode:
        break;
    }
    return QStringLiteral("sem conexão com o servidor do guia");
}

// Sees the body as it arrives, on the worker thread.
class GuideDownload : public HttpBodyObserver {
public:
    // The job is kept by reference and must outlive this object; the worker's run() holds it
    // meanwhile. The matcher gets its own copy of the live list, in the same order, so its indexes
    // are valid in m_job.live too.
    GuideDownload(const GuideJob &job, std::function<void(const GuideProgress &)> progress)
        : m_job(job), m_progress(std::move(progress)), m_matcher(job.live)
    {
    }

    void started(int status, const QByteArray &, qint64 contentLength) override
    {
        m_status = status;
        m_total = contentLength;
        if (status != 200 || m_import)
            return;
        try {
            m_import = std::make_unique<GuideImport>(m_job.cachePath, m_job.keepFromMs, m_job.keepToMs);
            m_reader = std::make_unique<PiecewiseReader>([this](ReadBatch &batch) { store(batch); },
                                                         PiecewiseReader::Options{guideReaders()});
            m_inflater = std::make_unique<BodyInflater>([this](const char *d, std::size_t n) { m_reader->feed(d, n); });
        } catch (const std::exception &e) {
            m_failure = QString::fromUtf8(e.what());
        }
    }

    void received(const char *data, qsizetype size) override
    {
        if (!m_inflater || m_failure)
            return;
        m_received += size;
        try {
            m_inflater->feed(data, std::size_t(size));
        } catch (const std::exception &e) {
            m_failure = QString::fromUtf8(e.what());
            return;
        }
        if (m_received - m_reportedBytes >= kProgressEveryBytes
            || m_programmes.load(std::memory_order_relaxed) - m_reportedProgrammes >= kProgressEveryProgrammes) {
            report(GuideProgress::Stage::Downloading);
        }
    }

    // Turns false at the first parse or write failure, or when the service's destructor sets the
    // shared flag.
    bool wantsMore() const override { return !m_failure && !m_job.cancelled->load(); }

    int status() const { return m_status; }
    const std::optional<QString> &failure() const { return m_failure; }

    // The last byte came: the guide replaces the cache. Returns the programmes stored.
    qint64 finish(const GuideSource &source)
    {
        report(GuideProgress::Stage::Processing);
        m_inflater->finish();
        m_reader->finish(); // the document was read and what it holds stored
        report(GuideProgress::Stage::Processing); // every programme read
        m_matcher.settle();
        for (auto it = m_matcher.feeds().cbegin(); it != m_matcher.feeds().cend(); ++it) {
            for (int i : it.value())
                m_import->addFeed(m_job.live[std::size_t(i)].streamId, it.key());
        }
        m_import->commit(source);
        return m_import->storedProgrammes();
    }

private:
    // On the reader's consumer thread, in the document's order: the channels
    // go to the matching, the programmes of matched channels to the import.
    void store(ReadBatch &batch)
    {
        batch.forEach(
            [this](GuideChannel &c) {
                m_matcher.addGuideChannel(c);
                m_runGuideId.clear(); // what a channel feeds is known again at its next programme
            },
            [&](const ReadProgramme &p) {
                const std::string_view id = batch.view(p.channelId);
                if (m_runGuideId.isNull() || id != m_runId) {
                    m_runId.assign(id);
                    m_runGuideId = QString::fromUtf8(id.data(), qsizetype(id.size()));
                    m_runFeeds = !m_matcher.liveFor(m_runGuideId).empty();
                }
                if (m_runFeeds)
                    m_import->addProgramme(batch, p, m_runGuideId);
            });
        m_programmes.fetch_add(qint64(batch.programmes.size()), std::memory_order_relaxed);
    }

    void report(GuideProgress::Stage stage)
    {
        m_reportedBytes = m_received;
        m_reportedProgrammes = m_programmes.load(std::memory_order_relaxed);
        m_progress({stage, m_received, m_total, m_reportedProgrammes});
    }

    const GuideJob &m_job;
    std::function<void(const GuideProgress &)> m_progress;
    GuideMatcher m_matcher;
    std::unique_ptr<GuideImport> m_import;
    // The consumer's: the programmes' guide channel as read, and whether it feeds a live one.
    std::string m_runId;
    QString m_runGuideId;
    bool m_runFeeds = false;
    std::atomic<qint64> m_programmes{0}; // read so far, counted on the consumer's thread

    // The download's thread inflates, m_reader reads on threads of its own
    // and stores on its consumer's. Declared in the order they feed each
    // other backwards: the first to go is the first stage, each thread
    // ending before what it uses goes.
    std::unique_ptr<PiecewiseReader> m_reader;
    std::unique_ptr<BodyInflater> m_inflater;
    int m_status = 0;
    qint64 m_total = -1;
    qint64 m_received = 0;
    qint64 m_reportedBytes = 0;
    qint64 m_reportedProgrammes = 0;
    std::optional<QString> m_failure;
};

} // namespace

// On the guide's thread: one job at a time.
class GuideWorker : public QObject {
    Q_OBJECT
public:
    void start(std::shared_ptr<const GuideJob> job)
    {
        if (!m_client) {
            // The transfer's limit runs on real time on this thread, never
            // on the product's clock, which belongs to the UI thread.
            m_clock = std::make_unique<ScaledClock>(1.0);
            m_client = std::make_unique<HttpClient>();
            m_client->setClock(m_clock.get());
            m_client->setMaxBodyBytes(GuideService::kMaxDownloadBytes);
        }
        m_busy = true;
        run(std::move(job));
    }

    // Ends the job under way (its transfer aborted, its new file removed)
    // before the thread stops.
    void shutdown()
    {
        // Dropping the client ends a request under way, but the suspended coroutine still needs
        // events to resume and unwind. This call occupies the thread's event loop, so events are
        // pumped by hand until run() clears m_busy.
        m_client.reset();
        while (m_busy)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

signals:
    void progress(const guide::GuideProgress &progress);
    void finished(const guide::GuideRefresh &result);

private:
    // The coroutine's own shared pointer keeps the job alive while fetch() and the download use it
    // by reference. Exceptions from fetch(), such as those finish() throws for a bad guide or a
    // full disk, become a Failed result, so the waiting refresh() still hears finished.
    QCoro::Task<void> run(std::shared_ptr<const GuideJob> job)
    {
        GuideRefresh result;
        try {
            result = co_await fetch(*job);
        } catch (const std::exception &e) {
            result = failed(QString::fromUtf8(e.what()));
        }
        if (result.outcome == GuideRefresh::Outcome::Failed)
            zlog(QStringLiteral("❌ Guia completo indisponível: %1").arg(job->account->mask(result.reason)));
        m_busy = false;
        emit finished(result);
    }

    QCoro::Task<GuideRefresh> fetch(const GuideJob &job)
    {
        HttpHeaders headers{{"Accept-Encoding", "gzip"}};
        // Forced refreshes send the validators too, so even "Atualizar guia" can end as
        // NotModified.
        if (job.previous && !job.previous->etag.isEmpty())
            headers.append({"If-None-Match", job.previous->etag.toUtf8()});
        if (job.previous && !job.previous->lastModified.isEmpty())
            headers.append({"If-Modified-Since", job.previous->lastModified.toUtf8()});
        HttpRequestOptions options(headers, {}, kDownloadLimitMs);
        // Shared between the request's options and this coroutine, which still reads failure() and
        // calls finish() after the transfer is over.
        auto download = std::make_shared<GuideDownload>(job, [this](const GuideProgress &p) { emit progress(p); });
        options.bodyObserver = download;
        // The observer consumes the body piece by piece; keeping it as well could hold up to 512
        // MiB in memory.
        options.keepBody = false;
        zlog(QStringLiteral("📺 Baixando guia completo: %1").arg(job.account->mask(job.url)));

        HttpResponse response;
        try {
            response = co_await m_client->get(QUrl(job.url), options);
        } catch (const HttpError &e) {
            // When the observer itself stopped the transfer, the client's error only tells of the
            // abort. The observer's failure is the real cause and goes first.
            co_return failed(download->failure() ? *download->failure() : reasonOf(e));
        }
        if (response.status == 304) {
            // Only the fetch time is renewed, so the 12 hours start again while the stored
            // programmes and validators stay.
            GuideImport::touch(job.cachePath, job.nowMs);
            GuideRefresh r;
            r.outcome = GuideRefresh::Outcome::NotModified;
            co_return r;
        }
        if (response.status != 200)
            co_return failed(QStringLiteral("o servidor respondeu %1").arg(response.status));
        // Checked even after a 200: if the import could not be opened there is no reader, and
        // finish() would use a null pointer.
        if (download->failure())
            co_return failed(*download->failure());
        GuideSource source;
        source.fetchedAtMs = job.nowMs;
        // Kept in the cache for the next request's conditional headers. A header the server did
        // not send is stored empty and then not sent back.
        source.etag = QString::fromUtf8(response.header("ETag"));
        source.lastModified = QString::fromUtf8(response.header("Last-Modified"));
        GuideRefresh r;
        r.outcome = GuideRefresh::Outcome::Imported;
        r.programmes = download->finish(source);
        zlog(QStringLiteral("✅ Guia completo atualizado: %1 programas").arg(r.programmes));
        co_return r;
    }

    std::unique_ptr<ScaledClock> m_clock;
    std::unique_ptr<HttpClient> m_client; // declared after its clock: it goes first
    bool m_busy = false;
};

// One pending refresh() call. It can be ended by the worker's result, by the refresh it joined or
// by the destructor; the first one counts. The result is set before the latch fires because the
// resumed coroutine reads it.
struct GuideService::Waiter {
    detail::Latch latch;
    GuideRefresh result;
    void end(const GuideRefresh &r)
    {
        if (latch.fired())
            return;
        result = r;
        latch.fire();
    }
};

GuideService::GuideService(QString cachePath, QObject *parent)
    : QObject(parent), m_cachePath(std::move(cachePath)), m_store(m_cachePath), m_worker(new GuideWorker)
{
    // Both types travel as arguments of queued signals between threads, which needs them
    // registered with Qt's meta-type system.
    qRegisterMetaType<guide::GuideProgress>();
    qRegisterMetaType<guide::GuideRefresh>();
    m_thread.setObjectName(QStringLiteral("guide"));
    // The worker has no parent, since Qt does not move an object with a parent to another thread.
    // The destructor therefore deletes it.
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &GuideWorker::progress, this, &GuideService::progress);
    m_thread.start();
}

GuideService::~GuideService()
{
    *m_cancel = true;
    // The cancel flag is already set, so the download stops asking for data. The blocking call
    // needs the thread's event loop, so it comes before quit(); the worker is deleted only after
    // wait(), when nothing runs on it any more.
    QMetaObject::invokeMethod(m_worker, &GuideWorker::shutdown, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    // Resumed from the event loop, after this is gone: they see it and return.
    for (const auto &waiter : m_waiters) {
        // Only calls still suspended have a live Waiter; those that returned have let theirs go.
        if (const auto w = waiter.lock())
            w->end(failed(QStringLiteral("o guia foi fechado")));
    }
}

QCoro::Task<GuideRefresh> GuideService::refresh(std::shared_ptr<const XtreamAccount> account,
                                                std::vector<LiveChannelKey> live, int archiveDays, bool force)
{
    // The service may be destroyed while this coroutine is suspended; the guarded pointer tells so
    // after the wait.
    QPointer<GuideService> self(this);
    // Drops the entries of calls that have returned, so the list does not grow with every refresh.
    std::erase_if(m_waiters, [](const std::weak_ptr<Waiter> &w) { return w.expired(); });
    auto ended = std::make_shared<Waiter>();
    m_waiters.push_back(ended);
    // A joining call has no effect on the job: its own live list, archiveDays and force are not
    // used.
    if (m_running) {
        // The refresh under way answers this call too.
        connect(this, &GuideService::refreshed, this, [ended](const GuideRefresh &r) { ended->end(r); }, Qt::SingleShotConnection);
        co_await ended->latch;
        co_return ended->result;
    }
    const qint64 now = Clock::instance().nowMs();
    const std::optional<GuideSource> previous = m_store.source();
    // Fetched at 10:00, the guide is fresh at 21:59 and asked for again at 22:00. The last test
    // covers a clock set back: a fetch time in the future would otherwise look young for as long
    // as the clock lags.
    if (!force && previous && now - previous->fetchedAtMs < kMaxAgeMs && now >= previous->fetchedAtMs) {
        GuideRefresh fresh;
        co_return fresh;
    }
    auto job = std::make_shared<GuideJob>();
    // The address carries the username and password, each encoded for a query. Pass it through
    // account->mask() before logging it.
    job->url = account->serverRoot() + QStringLiteral("/xmltv.php?username=") + XtreamAccount::encode(account->username)
               + QStringLiteral("&password=") + XtreamAccount::encode(account->password);
    job->account = account;
    job->live = std::move(live);
    job->cachePath = m_cachePath;
    job->nowMs = now;
    // With archiveDays 3, at noon on the 10th, the window runs from noon on the 7th to noon on the
    // 17th. Zero or a negative value still keeps one day back.
    job->keepFromMs = now - std::max(1, archiveDays) * kDayMs;
    job->keepToMs = now + 7 * kDayMs;
    job->previous = previous;
    job->cancelled = m_cancel;

    // Nothing suspends between the test of m_running and this line, so two calls on the UI thread
    // cannot both start a job.
    m_running = true;
    // Heard on this thread (the connection's context), whatever thread emits.
    const auto connection =
        connect(m_worker, &GuideWorker::finished, this, [ended](const GuideRefresh &r) { ended->end(r); });
    // Queued so that start() runs on the worker's thread; the lambda's copy of the pointer keeps
    // the job alive until then.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, job] { worker->start(job); }, Qt::QueuedConnection);
    co_await ended->latch;
    const GuideRefresh result = ended->result;
    // Past this point members are used, so a service destroyed meanwhile ends the coroutine here,
    // with a result taken from its own Waiter.
    if (!self)
        co_return result;
    disconnect(connection);
    m_running = false;
    // An import renamed a new file over the path, while the open connection still reads the old
    // one. Reopening comes before guideChanged, so listeners find the new guide.
    if (result.outcome == GuideRefresh::Outcome::Imported || result.outcome == GuideRefresh::Outcome::NotModified)
        m_store.reopen();
    if (result.outcome == GuideRefresh::Outcome::Imported)
        emit guideChanged();
    // Also wakes the calls that joined this refresh. m_running is already false, so a listener may
    // start another one.
    emit refreshed(result);
    co_return result;
}

} // namespace guide

#include "guide_service.moc"
