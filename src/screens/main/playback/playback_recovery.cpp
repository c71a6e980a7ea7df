// Recovery after the first frame: a stream that drops or stalls is reopened
// at once and then on a ladder of delays, live for up to five minutes and
// on demand for a few attempts, each with its own time limit.

#include "playback/playback_session.h"

#include "playback/playback_session.h"
#include "catalogue/catalogue_browser.h"
#include "library/resume_positions.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "media/media_player.h"

namespace {

// A reopen after a drop gets this long to show its first frame.
constexpr qint64 kReconnectAttemptLimitMs = 15'000;
// No path opens the same stream more often than this.
constexpr qint64 kMinReopenGapMs = 1'000;
// A stream that played this long since it came back starts a new ladder at
// its next loss; one that drops sooner goes on with the same one.
constexpr qint64 kStablePlayMs = 30'000;

} // namespace

qint64 PlaybackUnit::reconnectDelay(int attempt)
{
    switch (attempt) {
    case 0:
    case 1: return 0;
    case 2: return 1'000;
    case 3: return 2'000;
    case 4: return 4'000;
    default: return 5'000;
    }
}

void PlaybackUnit::watchStream(MediaPlayer *player, quint64 generation)
{
    QObject::connect(player, &MediaPlayer::dropped, player, [this, generation](const QString &reason) {
        onStreamLost(reason, generation);
    });
    QObject::connect(player, &MediaPlayer::stalled, player, [this, generation, player] {
        onStreamLost(QStringLiteral("sem imagem há %1 s").arg(player->stallTimeoutMs() / 1000), generation);
    });
}

void PlaybackUnit::onStreamLost(const QString &reason, quint64 generation)
{
    if (generation != m_generation || m_disposed || !m_playingRequest || !m_videoController)
        return;
    if (m_recovery.active)
        return; // the reopen under way decides
    const qint64 now = Clock::instance().nowMs();
    const bool sameLadder = m_recovery.recoveredAt >= 0 && now - m_recovery.recoveredAt < kStablePlayMs;
    if (!sameLadder) {
        m_recovery.attempt = 0;
        m_recovery.startedAt = now;
    }
    m_recovery.active = true;
    m_recovery.reason = reason;
    if (!m_playingRequest->live)
        m_recovery.resumeAtMs = m_videoController->positionMs();
    // The saved position stays where the viewer was while the stream is away.
    m_resume.stopPositionMonitoring();
    notify();
    scheduleReconnect(generation);
}

void PlaybackUnit::scheduleReconnect(quint64 generation)
{
    const qint64 now = Clock::instance().nowMs();
    const int next = m_recovery.attempt + 1;
    const bool live = m_playingRequest && m_playingRequest->live;
    if (!live && next > kOnDemandReconnectAttempts) {
        giveUpRecovery(m_recovery.reason);
        return;
    }
    qint64 delay = reconnectDelay(next);
    if (m_recovery.lastOpenAt >= 0)
        delay = std::max(delay, m_recovery.lastOpenAt + kMinReopenGapMs - now);
    // Live gives up when its five minutes are over, not after one more wait.
    const qint64 deadline = m_recovery.startedAt + kLiveRecoveryLimitMs;
    const bool last = live && now + delay >= deadline;
    if (last)
        delay = deadline - now;
    m_reconnectTimer = Clock::instance().createTimer();
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &ClockTimer::timeout, m_reconnectTimer.get(), [this, generation, last] {
        if (generation != m_generation || m_disposed || !m_recovery.active)
            return;
        if (last)
            giveUpRecovery(m_recovery.reason);
        else
            reconnect(generation);
    });
    m_reconnectTimer->start(std::max<qint64>(0, delay));
}

QCoro::Task<void> PlaybackUnit::reconnect(quint64 generation)
{
    QPointer<PlaybackUnit> self(this);
    const auto stale = [&] { return !self || self->m_disposed || generation != m_generation || !m_recovery.active; };
    QPointer<MediaPlayer> player(m_videoController);
    if (!player || !m_playingRequest)
        co_return;
    const int attempt = ++m_recovery.attempt;
    m_recovery.lastOpenAt = Clock::instance().nowMs();
    notify();
    zlog(QStringLiteral("🔄 Reconectando (%1), tentativa %2: %3")
             .arg(masked(m_recovery.reason))
             .arg(attempt)
             .arg(masked(m_playingRequest->url)));
    QString error;
    try {
        const qint64 startMs = m_playingRequest->live ? 0 : m_recovery.resumeAtMs;
        try {
            co_await Clock::instance().timeout(player->reopen(startMs), kReconnectAttemptLimitMs);
        } catch (const TimeoutException &) {
            throw AppException(
                QStringLiteral("Tempo esgotado: o vídeo não voltou em %1 segundos").arg(kReconnectAttemptLimitMs / 1000));
        }
    } catch (const AppException &e) {
        error = e.message(); // the engine's own words, for the log and the error view
    } catch (const std::exception &e) {
        error = failureText(e);
    }
    if (stale() || !player || player != m_videoController)
        co_return;
    if (!error.isEmpty()) {
        zlog(QStringLiteral("❌ Reconexão %1 falhou: %2").arg(attempt).arg(masked(error)));
        m_recovery.reason = error;
        scheduleReconnect(generation);
        notify();
        co_return;
    }
    const qint64 now = Clock::instance().nowMs();
    zlog(QStringLiteral("✅ Reconectado após %1 s").arg(QString::number(double(now - m_recovery.startedAt) / 1000.0, 'f', 1)));
    m_recovery.active = false;
    m_recovery.recoveredAt = now;
    emit playing(*m_playingRequest);
    notify();
}

void PlaybackUnit::giveUpRecovery(QString reason)
{
    const qint64 seconds = (Clock::instance().nowMs() - m_recovery.startedAt) / 1000;
    zlog(QStringLiteral("💥 Reconexão abandonada após %1 s: %2").arg(seconds).arg(m_currentTitle));
    cancelRecovery();
    if (m_videoController)
        m_videoController->failPlayback(masked(reason));
    notify();
}

void PlaybackUnit::cancelRecovery()
{
    if (m_reconnectTimer) {
        // May be the timer whose timeout is running right now.
        m_reconnectTimer->stop();
        m_reconnectTimer.release()->deleteLater();
    }
    m_recovery = Recovery{};
}

void PlaybackUnit::restartCurrent()
{
    if (!m_playingRequest)
        return;
    PlaybackRequest request = *m_playingRequest;
    if (!request.live && m_videoController)
        request.startMs = std::max(request.startMs, m_videoController->positionMs());
    const quint64 generation = beginStart();
    m_currentStreamUrl = request.url;
    startPlaybackWithRetryAndPosition(std::move(request), generation);
}
