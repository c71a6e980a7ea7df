#include "media_player.h"

#include "core/clock.h"

#include <algorithm>

namespace {
constexpr qint64 kPositionBatchMs = 100; // about ten position signals a second
constexpr qint64 kStatsBatchMs = 1000;   // the overlay's figures, once a second
} // namespace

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

void MediaPlayer::seekBy(qint64 deltaMs) { seekToPosition(m_positionMs + deltaMs); }

void MediaPlayer::seekToPosition(qint64 positionMs)
{
    if (m_disposed || !m_initialized)
        return;
    qint64 target = std::max<qint64>(0, positionMs);
    if (m_durationMs > 0)
        target = std::min(target, std::max<qint64>(0, m_durationMs - 1000));
    // Shown at once; the engine's own position follows.
    m_positionMs = target;
    emit positionChanged();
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

#define ZELMORA_SET(field, value)                                                                                      \
    do {                                                                                                               \
        if (field == (value))                                                                                          \
            return;                                                                                                    \
        field = (value);                                                                                               \
        emit stateChanged();                                                                                           \
    } while (false)

void MediaPlayer::setInitialized(bool v) { ZELMORA_SET(m_initialized, v); }
void MediaPlayer::setErrorDescription(const QString &v) { ZELMORA_SET(m_errorDescription, v); }
void MediaPlayer::setDuration(qint64 ms) { ZELMORA_SET(m_durationMs, std::max<qint64>(0, ms)); }
void MediaPlayer::setPaused(bool v) { ZELMORA_SET(m_paused, v); }
void MediaPlayer::setBuffering(bool v) { ZELMORA_SET(m_buffering, v); }
void MediaPlayer::setCompleted(bool v) { ZELMORA_SET(m_completed, v); }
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
    if (!m_positionTimer->isActive())
        m_positionTimer->start(kPositionBatchMs);
}

void MediaPlayer::markDisposed()
{
    m_disposed = true;
    m_positionTimer.reset();
    m_statsTimer.reset();
}
