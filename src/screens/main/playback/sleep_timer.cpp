// The sleep timer of the player.

#include "playback/sleep_timer.h"
#include "playback/playback_session.h"

#include "core/log.h"
#include "media/media_player.h"

#include <algorithm>
#include <iterator>

namespace {
// Period of the answer countdown, which therefore starts at kAnswerMs / kTickMs = 60'000 / 1'000 =
// 60 seconds.
constexpr qint64 kTickMs = 1'000;
} // namespace

SleepTimer::SleepTimer(PlaybackUnit &playback, QObject *parent) : QObject(parent), m_playback(playback) {}

SleepTimer::~SleepTimer() { dispose(); }

std::unique_ptr<ClockTimer> SleepTimer::makeTimer(bool singleShot)
{
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    timer->setSingleShot(singleShot);
    return timer;
}

QString SleepTimer::label() const { return m_minutes > 0 ? QStringLiteral("%1 min").arg(m_minutes) : QString(); }

void SleepTimer::cycle()
{
    // Without a player the cycle cannot leave off, but a choice already running can still be moved
    // on or switched off.
    if (m_disposed || (!m_playback.videoController() && m_minutes == 0))
        return;
    // The first choice greater than the current one, so kChoices must stay in ascending order: 0
    // gives 30, 30 gives 60, and 90 finds nothing and wraps to 0.
    const auto next = std::upper_bound(std::begin(kChoices), std::end(kChoices), m_minutes);
    set(next == std::end(kChoices) ? 0 : *next);
}

void SleepTimer::set(int minutes)
{
    // A choice made while the question is open withdraws it, so its countdown can't close the
    // player under the new choice.
    endQuestion();
    m_minutes = minutes;
    if (!m_end) {
        m_end = makeTimer(true);
        connect(m_end.get(), &ClockTimer::timeout, this, &SleepTimer::runOut);
    }
    if (minutes > 0) {
        m_end->start(qint64(minutes) * 60'000);
        zlog(QStringLiteral("😴 Timer de desligamento: %1 min").arg(minutes));
        announce(QStringLiteral("Desligamento em %1 min").arg(minutes));
    } else {
        m_end->stop();
        zlog(QStringLiteral("😴 Timer de desligamento desligado"));
        announce(QStringLiteral("Timer de desligamento desligado"));
    }
    emit changed();
}

void SleepTimer::announce(const QString &text)
{
    m_announcement = text;
    if (!m_announcementEnd) {
        m_announcementEnd = makeTimer(true);
        connect(m_announcementEnd.get(), &ClockTimer::timeout, this, [this] {
            m_announcement.clear();
            emit announcementChanged();
        });
    }
    m_announcementEnd->start(kAnnouncementMs);
    emit announcementChanged();
}

void SleepTimer::runOut()
{
    if (m_disposed)
        return;
    // Cleared before the player is looked up, so the label goes away even if nothing plays, and
    // the next cycle() starts again at 30.
    m_minutes = 0;
    emit changed();
    MediaPlayer *player = m_playback.videoController();
    if (!player)
        return;
    zlog(QStringLiteral("😴 Timer de desligamento esgotado - pausando"));
    player->pause();
    m_asking = true;
    m_answerSeconds = int(kAnswerMs / kTickMs);
    if (!m_answerTicker) {
        m_answerTicker = makeTimer(false);
        connect(m_answerTicker.get(), &ClockTimer::timeout, this, &SleepTimer::answerTick);
    }
    m_answerTicker->start(kTickMs);
    emit askingChanged();
}

void SleepTimer::answerTick()
{
    if (m_disposed || !m_asking)
        return;
    // Ticks 1 to 59 show 59 down to 1; the 60th reaches 0 and falls through to the close.
    if (--m_answerSeconds > 0) {
        emit askingChanged();
        return;
    }
    // Ended before the stop, so the playbackStopped() that follows finds no question left to
    // withdraw.
    endQuestion();
    zlog(QStringLiteral("😴 Sem resposta - fechando o player"));
    m_playback.stop();
    emit playerClosed();
}

void SleepTimer::stillWatching()
{
    if (!m_asking)
        return;
    endQuestion();
    zlog(QStringLiteral("😴 Ainda assistindo - continuando"));
    if (MediaPlayer *player = m_playback.videoController())
        player->play();
}

void SleepTimer::endQuestion()
{
    // The ticker stops whether or not a question is open; askingChanged goes out only if one was,
    // so callers needn't check first.
    if (m_answerTicker)
        m_answerTicker->stop();
    if (!m_asking)
        return;
    m_asking = false;
    m_answerSeconds = 0;
    emit askingChanged();
}

// Unlike set(0), this ends the timer without an announcement, and signals only if a choice was
// still on.
void SleepTimer::playbackStopped()
{
    if (m_disposed)
        return;
    endQuestion();
    if (m_end)
        m_end->stop();
    if (m_minutes != 0) {
        m_minutes = 0;
        emit changed();
    }
}

void SleepTimer::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Timers are made on first use, so any of them may still be null here.
    for (auto *timer : {&m_end, &m_announcementEnd, &m_answerTicker}) {
        if (*timer)
            (*timer)->stop();
    }
}
