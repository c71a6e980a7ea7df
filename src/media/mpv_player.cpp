#include "mpv_player.h"

#include "mpv_properties.h"

#include "core/failure.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

using media::Completion;
using media::CompletionPtr;

using namespace media::mpvprop;

MpvPlayer::MpvPlayer(QString url, MpvOptions options, QObject *parent)
    : MediaPlayer(std::move(url), parent), m_options(std::move(options))
{
    setPaused(m_options.startPaused);
    setStallTimeoutMs(m_options.stallTimeoutMs);
}

QCoro::Task<void> MpvPlayer::startEngine()
{
    QPointer<MpvPlayer> self(this);
    const media::EngineSettings settings{m_options, m_wantVolume, m_wantMuted};
    auto future = QtConcurrent::run(&media::enginePool(), [settings] { return media::createEngine(settings); });
    mpv_handle *created = co_await future;
    // Held at once, so a player that went away meanwhile still tears it down.
    auto handle = created ? std::make_shared<media::MpvHandle>(created) : nullptr;
    if (!self || isDisposed())
        co_return;
    if (!handle) {
        fail({MediaError::Kind::EngineUnavailable});
        co_return;
    }
    m_handle = std::move(handle);
    m_closed = m_handle->closedSignal();
    mpv_handle *h = m_handle->get();
    mpv_set_wakeup_callback(h, &MpvPlayer::onWakeup, this);
    m_drainQueued = true; // events queued before the callback was set
    QMetaObject::invokeMethod(this, &MpvPlayer::drainEvents, Qt::QueuedConnection);
    // Requests that came while the engine started.
    if (m_wantVolume != settings.volume)
        setVolume(m_wantVolume);
    if (m_wantMuted != settings.muted)
        setMuted(m_wantMuted);
    // A video item attaches its renderer now; the load then waits for it.
    emit handleReady();
    if (!self || isDisposed())
        co_return;
    if (const CompletionPtr gate = m_rendererGate) {
        try {
            co_await *gate;
        } catch (...) {
            co_return; // the player went
        }
        if (!self || isDisposed())
            co_return;
    }
    if (m_noRenderer) {
        zlog(QStringLiteral("⚠️ %1: vídeo sem imagem (vo=null)").arg(*m_noRenderer));
        mpv_set_property_string(m_handle->get(), "vo", "null");
    }
    sendLoad();
}

MpvPlayer::~MpvPlayer()
{
    if (!isDisposed())
        dispose();
}

void MpvPlayer::onWakeup(void *ctx)
{
    // Any engine thread: only queue the drain (once until it runs).
    auto *self = static_cast<MpvPlayer *>(ctx);
    if (!self->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(self, &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents()
{
    m_drainQueued = false;
    QPointer<MpvPlayer> self(this);
    while (self && !isDisposed() && m_handle) {
        mpv_event *event = mpv_wait_event(m_handle->get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *p = static_cast<const mpv_event_property *>(event.data);
        handleProperty(event.reply_userdata, p->data, p->format);
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto *p = static_cast<const mpv_event_property *>(event.data);
        const auto it = m_commands.find(event.reply_userdata);
        if (it == m_commands.end())
            break;
        // The position read after a seek restarted playback (see below).
        const CompletionPtr landed = it->second.completion;
        m_commands.erase(it);
        if (event.error >= 0)
            handleProperty(PropTimePos, p->data, p->format);
        landed->succeed();
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
        handleCommandReply(event.reply_userdata, event.error);
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *m = static_cast<const mpv_event_log_message *>(event.data);
        const QString text = QString::fromUtf8(m->text).trimmed();
        if (text.contains(QLatin1String("Will reconnect at"))) { // "http: Will reconnect at 72192 in 0 second(s), ..."
            noteEngineReconnect();
            break;
        }
        // A failed open ends with the stream layer's "Failed to open <address>.",
        // right after the line that says why (an HTTP status, a refused
        // connection, a missing file): the reason is the line worth keeping.
        if (!m_lastLog.isEmpty() && qstrcmp(m->prefix, "stream") == 0 && text.startsWith(QLatin1String("Failed to open")))
            break;
        m_lastLog = QStringLiteral("%1: %2").arg(QString::fromUtf8(m->prefix), text);
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        m_fileLoaded = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_fileLoaded && !isInitialized() && !hasError()) {
            m_lastLog.clear(); // what the opening logged explains no later failure
            setInitialized(true);
            if (m_init)
                m_init->succeed();
        } else if (m_fileLoaded && m_reopen && !m_reopen->isDone()) {
            m_lastLog.clear();
            endReopen();
            m_reopen->succeed();
        }
        if (!m_seeksAwaitingRestart.empty() && m_handle) {
            // The position the engine reported last can still be the seek's
            // target (or where playback was): the seeks complete once a read
            // of the position, answered after this restart, has landed.
            auto landed = std::make_shared<Completion>();
            const uint64_t id = m_nextReplyId++;
            m_commands.emplace(id, PendingCommand{landed, true});
            if (mpv_get_property_async(m_handle->get(), id, "time-pos", MPV_FORMAT_DOUBLE) < 0) {
                m_commands.erase(id);
                landed->succeed();
            }
            [](CompletionPtr read, std::vector<CompletionPtr> seeks) -> QCoro::Task<void> {
                std::exception_ptr error;
                try {
                    co_await *read;
                } catch (...) {
                    error = std::current_exception();
                }
                for (const CompletionPtr &c : seeks)
                    error ? c->fail(error) : c->succeed();
            }(landed, std::exchange(m_seeksAwaitingRestart, {}));
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
        if (!failed && end->reason != MPV_END_FILE_REASON_EOF)
            break; // stopped, replaced by a reopen, redirected
        if (isInitialized() || (m_reopen && !m_reopen->isDone())) {
            handleEndAfterOpen(failed, end->error);
            break;
        }
        // The log lines that explain an end can be queued after it: the
        // reason is written once every event queued now has been read.
        const int error = end->error;
        QMetaObject::invokeMethod(
            this,
            [this, failed, error] {
                if (isDisposed())
                    return;
                fail(failed ? engineError(MediaError::Kind::OpenFailed, error)
                            : logged(MediaError::Kind::EndedBeforeFirstFrame));
            },
            Qt::QueuedConnection);
        break;
    }
    case MPV_EVENT_SHUTDOWN:
        fail({MediaError::Kind::EngineShutDown});
        break;
    default:
        break;
    }
}

void MpvPlayer::handleProperty(uint64_t id, const void *data, int format)
{
    const Value value{data, format};
    const auto asDouble = [&](double fallback) { return value.asDouble(fallback); };
    const auto asFlag = [&](bool fallback) { return value.asFlag(fallback); };
    const auto asCount = [&] { return value.asCount(); };
    const auto asText = [&] { return value.asText(); };
    switch (Prop(id)) {
    case PropDuration:
        m_engineDurationMs = secondsToMs(asDouble(0));
        updateDuration();
        break;
    case PropTimePos: {
        // Until a frame shows after a seek past the end, the engine reports the
        // seek's target as the position: a position stays within the length.
        const qint64 ms = secondsToMs(asDouble(0));
        notePosition(durationMs() > 0 ? std::min(ms, durationMs()) : ms);
        break;
    }
    case PropPause:
        setPaused(asFlag(isPaused()));
        break;
    case PropPausedForCache:
        setBuffering(asFlag(false));
        break;
    case PropSpeed:
        setSpeedValue(asDouble(1.0));
        break;
    case PropVolume:
        setVolumeValue(int(asDouble(volume()) + 0.5));
        break;
    case PropMute:
        setMutedValue(asFlag(false));
        break;
    case PropCacheTime:
        noteBuffered(secondsToMs(asDouble(0)));
        break;
    case PropSeekable:
        m_seekable = asFlag(true);
        updateDuration();
        break;
    case PropFileFormat:
        m_fileFormat = asText();
        updateDuration();
        break;
    case PropEofReached:
        // The engine keeps the file open at its end. An end short of the
        // length (a movie whose connection dropped) is not a completion.
        if (!asFlag(false))
            setCompleted(false);
        else if (isInitialized() && !(m_reopen && !m_reopen->isDone())) {
            const MediaError drop = logged(MediaError::Kind::Drop);
            noteEnd(drop, shown(drop));
        }
        break;
    case PropTrackList: {
        TrackLists tracks = decodeTrackList(value);
        setTracks(std::move(tracks.audio), std::move(tracks.subtitles));
        break;
    }
    case PropVideoFormat:
        m_stats.videoCodec = asText();
        break;
    case PropAudioCodec:
        m_stats.audioCodec = asText();
        break;
    case PropWidth:
        m_stats.width = int(std::min<int64_t>(asCount(), 1 << 20));
        break;
    case PropHeight:
        m_stats.height = int(std::min<int64_t>(asCount(), 1 << 20));
        break;
    case PropContainerFps:
        m_containerFps = figure(asDouble(0));
        break;
    case PropMeasuredFps:
        m_measuredFps = figure(asDouble(0));
        break;
    case PropVideoBitrate:
        m_stats.videoBitrate = figure(asDouble(0));
        break;
    case PropAudioBitrate:
        m_stats.audioBitrate = figure(asDouble(0));
        break;
    case PropCacheDuration:
        m_stats.bufferedSeconds = figure(asDouble(0));
        break;
    case PropOutputDrops:
        m_outputDrops = asCount();
        break;
    case PropDecoderDrops:
        m_decoderDrops = asCount();
        break;
    }
    if (id >= PropVideoFormat) {
        m_stats.fps = m_measuredFps > 0 ? m_measuredFps : m_containerFps;
        m_stats.droppedFrames = m_outputDrops + m_decoderDrops;
        noteStreamStats(m_stats);
    }
}

void MpvPlayer::updateDuration()
{
    // For a stream format whose container names no length, the engine raises
    // the length to the furthest time it has read: on a stream that cannot
    // seek (a live channel) that is only how far it got. A file (MP4, MKV)
    // keeps the length its header gives, seekable or not.
    static const QStringList streamFormats{QStringLiteral("mpegts"), QStringLiteral("hls"), QStringLiteral("flv"),
                                           QStringLiteral("rtsp"), QStringLiteral("rtp"), QStringLiteral("sdp")};
    const bool estimate = !m_seekable && streamFormats.contains(m_fileFormat.section(QLatin1Char(','), 0, 0));
    setDuration(estimate ? 0 : m_engineDurationMs);
}

void MpvPlayer::handleCommandReply(uint64_t id, int error)
{
    const auto it = m_commands.find(id);
    if (it == m_commands.end())
        return;
    PendingCommand pending = std::move(it->second);
    m_commands.erase(it);
    if (error < 0) {
        if (!pending.isSeek) {
            // The load itself was refused (a malformed address).
            fail(engineError(MediaError::Kind::LoadRejected, error));
        } else {
            pending.completion->fail(std::make_exception_ptr(exception(engineError(MediaError::Kind::SeekRejected, error))));
        }
        return;
    }
    if (pending.isSeek)
        m_seeksAwaitingRestart.push_back(pending.completion);
    else
        pending.completion->succeed();
}

QCoro::Task<void> MpvPlayer::initialize()
{
    if (!m_init) {
        m_init = std::make_shared<Completion>();
        if (isDisposed())
            m_init->fail(std::make_exception_ptr(
                hasError() ? MediaException({*errorKind()}, errorDescription()) : exception({MediaError::Kind::Disposed})));
        else {
            startEngine();
        }
    }
    CompletionPtr init = m_init;
    co_await *init;
}

void MpvPlayer::sendLoad()
{
    if (m_loadSent || isDisposed() || !m_handle)
        return;
    m_loadSent = true;
    m_lastLog.clear();
    const QByteArray url = dataSource().toUtf8();
    const char *args[] = {"loadfile", url.constData(), "replace", nullptr};
    sendCommand(args, std::make_shared<Completion>(), false);
}

uint64_t MpvPlayer::sendCommand(const char **args, CompletionPtr completion, bool isSeek)
{
    const uint64_t id = m_nextReplyId++;
    m_commands.emplace(id, PendingCommand{std::move(completion), isSeek});
    const int rc = mpv_command_async(m_handle->get(), id, args);
    if (rc < 0)
        handleCommandReply(id, rc);
    return id;
}

QCoro::Task<void> MpvPlayer::seekTo(qint64 positionMs)
{
    auto done = std::make_shared<Completion>();
    if (isDisposed() || !m_handle)
        done->fail(std::make_exception_ptr(exception({MediaError::Kind::Disposed})));
    else if (!isInitialized())
        done->fail(std::make_exception_ptr(exception({MediaError::Kind::NotOpen})));
    else if (!m_seekable)
        done->fail(std::make_exception_ptr(exception({MediaError::Kind::NotSeekable})));
    else {
        const QByteArray seconds = QByteArray::number(double(std::max<qint64>(0, positionMs)) / 1000.0, 'f', 3);
        const char *args[] = {"seek", seconds.constData(), "absolute", nullptr};
        setCompleted(false);
        noteSeek();
        sendCommand(args, done, true);
    }
    co_await *done;
}

void MpvPlayer::handleEndAfterOpen(bool failed, int error)
{
    const bool reopening = m_reopen && !m_reopen->isDone();
    if (!failed && !reopening) {
        const MediaError drop = logged(MediaError::Kind::Drop);
        noteEnd(drop, shown(drop));
        return;
    }
    // The reason reads the log lines queued with the end (see above).
    QMetaObject::invokeMethod(
        this,
        [this, failed, error, reopening] {
            if (isDisposed())
                return;
            if (reopening) {
                // Failing again before the first frame is an open that
                // failed; a clean end, an interruption as before.
                const MediaError why = failed ? engineError(MediaError::Kind::OpenFailed, error) : logged(MediaError::Kind::Drop);
                if (m_reopen && !m_reopen->isDone()) {
                    endReopen();
                    m_reopen->fail(std::make_exception_ptr(exception(why)));
                }
                return;
            }
            const MediaError drop = failed ? engineError(MediaError::Kind::Drop, error) : logged(MediaError::Kind::Drop);
            noteEnd(drop, shown(drop));
        },
        Qt::QueuedConnection);
}

MediaError MpvPlayer::logged(MediaError::Kind kind) const { return {kind, {}, m_lastLog}; }

MediaError MpvPlayer::engineError(MediaError::Kind kind, int error) const
{
    return {kind, QString::fromUtf8(mpv_error_string(error)), m_lastLog};
}

void MpvPlayer::noteEngineReconnect()
{
    // A reconnect that brought at least a second of new media since the last
    // one bridged a drop; two in a row that brought none, or more than four
    // in a minute, are a server that keeps cutting the stream: the file stops
    // and the player's own, slower recovery takes over.
    constexpr qint64 kWindowMs = 60'000;
    constexpr int kMaxPerWindow = 4;
    constexpr qint64 kUsefulMediaMs = 1'000;
    const qint64 now = Clock::instance().nowMs();
    std::erase_if(m_engineReconnects, [&](qint64 t) { return now - t > kWindowMs; });
    m_engineReconnects.push_back(now);
    const bool fruitless = m_positionAtReconnect >= 0 && positionMs() - m_positionAtReconnect < kUsefulMediaMs;
    m_fruitlessReconnects = fruitless ? m_fruitlessReconnects + 1 : 0;
    m_positionAtReconnect = positionMs();
    if (m_fruitlessReconnects < 2 && int(m_engineReconnects.size()) <= kMaxPerWindow)
        return;
    if (isDisposed() || !m_handle)
        return;
    const char *stop[] = {"stop", nullptr};
    mpv_command_async(m_handle->get(), 0, stop);
    const MediaError why{MediaError::Kind::ConnectionCut, {}, {}, int(m_engineReconnects.size())};
    m_engineReconnects.clear();
    m_fruitlessReconnects = 0;
    m_positionAtReconnect = -1;
    if (m_reopen && !m_reopen->isDone()) {
        endReopen();
        m_reopen->fail(std::make_exception_ptr(exception(why)));
    } else if (isInitialized()) {
        reportDrop(why, shown(why));
    } else {
        fail(why);
    }
}

QCoro::Task<void> MpvPlayer::reopen(qint64 startMs)
{
    auto done = std::make_shared<Completion>();
    if (isDisposed() || !m_handle) {
        done->fail(std::make_exception_ptr(exception({MediaError::Kind::Disposed})));
    } else {
        if (m_reopen && !m_reopen->isDone())
            m_reopen->fail(std::make_exception_ptr(exception({MediaError::Kind::Superseded})));
        m_reopen = done;
        beginReopen();
        m_fileLoaded = false;
        m_lastLog.clear();
        m_engineReconnects.clear();
        m_fruitlessReconnects = 0;
        m_positionAtReconnect = -1;
        mpv_handle *h = m_handle->get();
        // Requests run in order: where to start, the load (which closes the
        // old connection before it opens the new one), then play. Play must
        // come after the load: a file held open at its end pauses itself
        // again when it is unpaused, and the new file would start paused.
        const QByteArray start = startMs > 0 ? QByteArray::number(double(startMs) / 1000.0, 'f', 3) : QByteArray("none");
        const char *startText = start.constData();
        mpv_set_property_async(h, 0, "start", MPV_FORMAT_STRING, &startText);
        const QByteArray url = dataSource().toUtf8();
        const char *args[] = {"loadfile", url.constData(), "replace", nullptr};
        sendCommand(args, std::make_shared<Completion>(), false);
        int flag = 0;
        mpv_set_property_async(h, 0, "pause", MPV_FORMAT_FLAG, &flag);
    }
    co_await *done;
}

QCoro::Task<void> MpvPlayer::closed()
{
    if (!m_closed)
        co_return;
    CompletionPtr closed = m_closed;
    co_await *closed;
}

QCoro::Task<void> MpvPlayer::dispose()
{
    if (isDisposed())
        co_return;
    markDisposed();
    if (m_handle) {
        mpv_handle *h = m_handle->get();
        mpv_set_wakeup_callback(h, nullptr, nullptr);
        // Silence and close the network at once; the handle may outlive this
        // call while a renderer still holds it.
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(h, 0, stop);
    }
    failPending({MediaError::Kind::Disposed});
    m_handle.reset();
    emit handleReleased();
    co_return;
}

void MpvPlayer::fail(const MediaError &error)
{
    setError(error, shown(error));
    failPending(error);
}

void MpvPlayer::failPending(const MediaError &why)
{
    const auto error = std::make_exception_ptr(exception(why));
    if (m_init)
        m_init->fail(error);
    if (m_reopen)
        m_reopen->fail(error);
    if (m_rendererGate)
        m_rendererGate->fail(error);
    for (auto &[id, pending] : std::exchange(m_commands, {}))
        pending.completion->fail(error);
    for (const CompletionPtr &c : std::exchange(m_seeksAwaitingRestart, {}))
        c->fail(error);
}

QString MpvPlayer::scrub(const QString &text) const { return m_options.scrub ? m_options.scrub(text) : text; }

void MpvPlayer::attachRenderer()
{
    if (!wantsRenderer() || m_loadSent || m_rendererGate)
        return;
    m_rendererGate = std::make_shared<Completion>();
}

void MpvPlayer::rendererReady()
{
    if (m_rendererGate)
        m_rendererGate->succeed();
}

void MpvPlayer::rendererUnavailable(const QString &reason)
{
    // Known before the engine exists too: the load, whenever it goes, goes without video.
    if (m_loadSent)
        return;
    m_noRenderer = reason;
    if (m_rendererGate)
        m_rendererGate->succeed();
}
