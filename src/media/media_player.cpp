/*
 * Keeps a player's observable state and decides whether its stream completed, dropped or stalled.
 * An engine-specific subclass feeds the protected setters and note methods; changes of state are
 * signalled at once, while reported positions, the buffered range and stream figures are stored at
 * once and signalled through single-shot timers. Changes that bear on whether playback should be
 * moving pass through updateWatchdog, which starts or drops the timer behind checkProgress. A
 * stream's end becomes a completion or a drop in noteEnd, and beginReopen and endReopen bracket a
 * retry, during which neither drops nor stalls are reported.
 */
#include "media_player.h"

#include "core/clock.h"

#include <algorithm>

namespace {
constexpr qint64 kPositionBatchMs = 100; // about ten position signals a second
constexpr qint64 kStatsBatchMs = 1000;   // the overlay's figures, once a second
constexpr qint64 kWatchdogTickMs = 250;  // how often a playing stream's progress is checked
// On-demand content that ends this close to its length has reached its end.
constexpr qint64 kEndToleranceMs = 2500;
} // namespace

// QML looks these keys up by name at run time, so renaming one breaks its readers without a
// compile error.
QVariantMap MediaTrack::toVariant() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("language"), language},
            {QStringLiteral("selected"), selected}};
}

QVariantMap MediaStreamStats::toVariant() const
{
    return {{QStringLiteral("videoCodec"), videoCodec},
            {QStringLiteral("audioCodec"), audioCodec},
            {QStringLiteral("width"), width},
            {QStringLiteral("height"), height},
            {QStringLiteral("fps"), fps},
            {QStringLiteral("videoBitrate"), videoBitrate},
            {QStringLiteral("audioBitrate"), audioBitrate},
            {QStringLiteral("bufferedSeconds"), bufferedSeconds},
            {QStringLiteral("droppedFrames"), droppedFrames}};
}

MediaPlayer::MediaPlayer(QString dataSource, QObject *parent) : QObject(parent), m_dataSource(std::move(dataSource)) {}

QCoro::Task<void> MediaPlayer::reopenAt(QString url)
{
    retarget(std::move(url));
    co_await reopen(0);
}

void MediaPlayer::retarget(QString url)
{
    m_dataSource = std::move(url);
    emit stateChanged();
}

// Defined here because the header only forward-declares ClockTimer, and destroying the unique_ptr
// timers needs the complete type.
MediaPlayer::~MediaPlayer() = default;

QVariantList MediaPlayer::audioTrackList() const
{
    QVariantList out;
    for (const auto &t : m_audioTracks)
        out << t.toVariant();
    return out;
}

QVariantList MediaPlayer::subtitleTrackList() const
{
    QVariantList out;
    for (const auto &t : m_subtitleTracks)
        out << t.toVariant();
    return out;
}

// Quick presses add up, because seekToPosition stores its target at once: two calls of 5000 from
// 10000 aim at 15000, then 20000.
void MediaPlayer::seekBy(qint64 deltaMs) { seekToPosition(m_positionMs + deltaMs); }

void MediaPlayer::seekToPosition(qint64 positionMs)
{
    if (m_disposed || !m_initialized)
        return;
    // With a known length the target stays at least a second short of the end: 70000 in a 60000 ms
    // video becomes 59000, and a 500 ms video gives 0. With length 0, only the lower bound
    // applies.
    qint64 target = std::max<qint64>(0, positionMs);
    if (m_durationMs > 0)
        target = std::min(target, std::max<qint64>(0, m_durationMs - 1000));
    // Shown at once; the engine's own position follows.
    m_positionMs = target;
    noteSeek();
    emit positionChanged();
    // The task is a parameter, not a capture, so it lives in the coroutine's frame; the lambda
    // object itself is gone once this statement ends, while the seek may still be pending.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            // A seek from the controls that fails leaves the position where the engine is.
        }
    }(seekTo(target));
}

QMetaObject::Connection MediaPlayer::addListener(std::function<void()> fn)
{
    return connect(this, &MediaPlayer::stateChanged, this, std::move(fn));
}

// Returns from the enclosing function when nothing changed, so it must be the setter's last
// statement. The value is evaluated more than once and must have no side effects.
#define ZELMORA_SET(field, value)                                                                                      \
    do {                                                                                                               \
        if (field == (value))                                                                                          \
            return;                                                                                                    \
        field = (value);                                                                                               \
        emit stateChanged();                                                                                           \
    } while (false)

void MediaPlayer::setInitialized(bool v)
{
    if (m_initialized == v)
        return;
    m_initialized = v;
    updateWatchdog();
    emit stateChanged();
}
void MediaPlayer::setError(const MediaError &error, const QString &text)
{
    // Set before the macro, which may return early and whose signal lets listeners read the kind
    // together with the text. An empty text clears both.
    m_errorKind = text.isEmpty() ? std::nullopt : std::optional(error.kind);
    ZELMORA_SET(m_errorDescription, text);
}
void MediaPlayer::setDuration(qint64 ms) { ZELMORA_SET(m_durationMs, std::max<qint64>(0, ms)); }
void MediaPlayer::setPaused(bool v)
{
    if (m_paused == v)
        return;
    m_paused = v;
    updateWatchdog();
    emit stateChanged();
}
void MediaPlayer::setBuffering(bool v) { ZELMORA_SET(m_buffering, v); }
void MediaPlayer::setCompleted(bool v)
{
    if (m_completed == v)
        return;
    m_completed = v;
    updateWatchdog();
    emit stateChanged();
}
void MediaPlayer::setSpeedValue(double v) { ZELMORA_SET(m_speed, v); }
void MediaPlayer::setVolumeValue(int v) { ZELMORA_SET(m_volume, std::clamp(v, 0, 100)); }
void MediaPlayer::setMutedValue(bool v) { ZELMORA_SET(m_muted, v); }

#undef ZELMORA_SET

void MediaPlayer::setTracks(std::vector<MediaTrack> audio, std::vector<MediaTrack> subtitles)
{
    const auto same = [](const std::vector<MediaTrack> &a, const std::vector<MediaTrack> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MediaTrack &x, const MediaTrack &y) {
            return x.id == y.id && x.title == y.title && x.language == y.language && x.selected == y.selected;
        });
    };
    if (same(audio, m_audioTracks) && same(subtitles, m_subtitleTracks))
        return;
    m_audioTracks = std::move(audio);
    m_subtitleTracks = std::move(subtitles);
    emit tracksChanged();
}

void MediaPlayer::notePosition(qint64 positionMs)
{
    if (positionMs == m_positionMs)
        return;
    m_positionMs = std::max<qint64>(0, positionMs);
    // With the mark at 5000, positions 4000 and 4900 do not count as progress, but 5040 does.
    // Without a running watch nothing is noted, as updateWatchdog takes fresh values when it
    // starts one.
    if (m_watchdog && m_positionMs > m_progressMark) {
        m_progressMark = m_positionMs;
        m_lastProgressAt = Clock::instance().nowMs();
    }
    schedulePositionSignal();
}

void MediaPlayer::noteBuffered(qint64 bufferedMs)
{
    if (bufferedMs == m_bufferedMs)
        return;
    m_bufferedMs = std::max<qint64>(0, bufferedMs);
    schedulePositionSignal();
}

void MediaPlayer::noteStreamStats(const MediaStreamStats &stats)
{
    if (m_disposed || stats == m_streamStats)
        return;
    m_streamStats = stats;
    if (!m_statsTimer) {
        m_statsTimer = Clock::instance().createTimer(this);
        m_statsTimer->setSingleShot(true);
        connect(m_statsTimer.get(), &ClockTimer::timeout, this, [this] { emit streamStatsChanged(); });
    }
    if (!m_statsTimer->isActive())
        m_statsTimer->start(kStatsBatchMs);
}

void MediaPlayer::schedulePositionSignal()
{
    if (m_disposed)
        return;
    if (!m_positionTimer) {
        m_positionTimer = Clock::instance().createTimer(this);
        m_positionTimer->setSingleShot(true);
        connect(m_positionTimer.get(), &ClockTimer::timeout, this, [this] { emit positionChanged(); });
    }
    // A running timer is not restarted, or steady updates would postpone the signal forever.
    // Changes at 0, 40 and 80 ms give one signal at about 100 ms, when readers see the latest
    // value.
    if (!m_positionTimer->isActive())
        m_positionTimer->start(kPositionBatchMs);
}

void MediaPlayer::markDisposed()
{
    // The flag outlasts the timers: it stops later position or stats reports and updateWatchdog
    // from creating new ones.
    m_disposed = true;
    m_positionTimer.reset();
    m_statsTimer.reset();
    m_watchdog.reset();
}

void MediaPlayer::reportDrop(const MediaError &error, const QString &text)
{
    if (m_disposed || m_dropped || m_reopening)
        return;
    m_dropped = true;
    m_dropKind = error.kind;
    updateWatchdog();
    emit dropped(text);
}

bool MediaPlayer::noteEnd(const MediaError &drop, const QString &text)
{
    // For a 60000 ms video, an end at 57500 or later completes and one at 57499 is a drop.
    // On-demand content of unknown length completes wherever it ends.
    const bool atEnd = !m_live && m_durationMs > 0 && m_positionMs >= m_durationMs - kEndToleranceMs;
    if (atEnd || (!m_live && m_durationMs <= 0)) {
        setCompleted(true);
        return false;
    }
    reportDrop(drop, text);
    // True even when reportDrop ignored the report, as it does for a repeated drop or during a
    // reopen.
    return true;
}

void MediaPlayer::beginReopen()
{
    // Set first, so that the updateWatchdog call inside setCompleted cannot start a watch once the
    // drop and stall flags are cleared.
    m_reopening = true;
    m_dropped = false;
    m_dropKind.reset();
    m_stalled = false;
    setCompleted(false);
    updateWatchdog();
}

void MediaPlayer::endReopen()
{
    // Until this is cleared reportDrop discards every drop and no watch runs, whether or not the
    // reopen succeeded.
    m_reopening = false;
    updateWatchdog();
}

// The watchdog runs while the stream should be moving: open, not paused by
// the viewer, not at its end, not dropped and not being reopened.
void MediaPlayer::updateWatchdog()
{
    const bool watch = m_stallTimeoutMs > 0 && !m_disposed && m_initialized && !m_paused && !m_completed && !m_dropped && !m_stalled
                       && !m_reopening;
    if (!watch) {
        m_watchdog.reset();
        return;
    }
    // A running watch keeps its count, so an unrelated update does not give a stuck stream more
    // time.
    if (m_watchdog)
        return;
    m_lastProgressAt = Clock::instance().nowMs(); // time paused or reopening does not count
    m_progressMark = m_positionMs;
    m_watchdog = Clock::instance().createTimer(this);
    connect(m_watchdog.get(), &ClockTimer::timeout, this, &MediaPlayer::checkProgress);
    m_watchdog->start(kWatchdogTickMs);
}

void MediaPlayer::checkProgress()
{
    // Checked once a tick: with a 6000 ms timeout and the last progress at 1000, the stall shows
    // at the first tick from 7000 on.
    if (Clock::instance().nowMs() - m_lastProgressAt < m_stallTimeoutMs)
        return;
    m_stalled = true;
    // May be the timer whose timeout is running right now.
    if (m_watchdog)
        m_watchdog.release()->deleteLater();
    // Emitted last, so a handler can reopen straight away: the stalled flag is set for it to read,
    // and the old timer is already released, leaving room for a new watch.
    emit stalled();
}
