/*
 * Turns the viewer's requests into player calls and decides when the on-screen controls show.
 * Requests pass through userActivity(), which shows the controls and restarts a single-shot timer;
 * when that runs out, the controls hide unless the video is paused. The player's state changes
 * feed the same logic, showing the controls on a pause, and also restart a looping video. After
 * dispose() requests have no effect.
 */
#include "playback_controls.h"

#include "core/clock.h"

#include <algorithm>

// m_fullScreen reads the member m_settings, since the parameter has been moved from by then;
// m_settings must therefore be declared before it.
PlaybackControls::PlaybackControls(MediaPlayer *player, PlaybackControlsSettings settings, QObject *parent)
    : QObject(parent), m_player(player), m_settings(std::move(settings)), m_fullScreen(m_settings.fullScreenByDefault)
{
    m_hideTimer = appClock().createTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer.get(), &ClockTimer::timeout, this, [this] {
        // Paused video keeps its controls in view.
        if (m_player && !m_player->isPaused())
            setControlsVisible(false);
    });
    if (m_player) {
        connect(m_player, &MediaPlayer::stateChanged, this, [this] {
            emit playerStateChanged();
            // Handlers of the signal just emitted may have made the player go away, so it is
            // checked again.
            if (!m_player)
                return;
            const bool paused = m_player->isPaused();
            // Only a flip between paused and playing acts here. Other state changes would
            // otherwise keep restarting the timer and hold the controls in view.
            if (paused != m_wasPaused) {
                m_wasPaused = paused;
                if (paused)
                    setControlsVisible(true);
                else
                    armAutoHide();
            }
            if (m_settings.looping && m_player->isCompleted())
                m_player->seekToPosition(0);
        });
        // Recorded before play(), so that the change autoplay causes is seen as a flip from the
        // true starting state.
        m_wasPaused = m_player->isPaused();
        if (m_settings.autoPlay)
            m_player->play();
    }
    armAutoHide();
}

PlaybackControls::~PlaybackControls() = default;

QVariantList PlaybackControls::playbackSpeeds() const
{
    QVariantList out;
    for (double s : m_settings.playbackSpeeds)
        out << s;
    return out;
}

// An error takes precedence, so placeholder and error never show together.
bool PlaybackControls::showPlaceholder() const { return m_player && !m_player->isInitialized() && !m_player->hasError(); }

bool PlaybackControls::showError() const { return m_player && m_player->hasError(); }

void PlaybackControls::setFullScreen(bool on)
{
    if (on == m_fullScreen || m_disposed)
        return;
    m_fullScreen = on;
    emit fullScreenChanged();
    userActivity();
}

void PlaybackControls::togglePause()
{
    if (!m_player || m_disposed)
        return;
    m_player->togglePause();
    userActivity();
}

void PlaybackControls::seekRelative(int direction)
{
    // Comes before the checks, so the controls appear even when a live stream refuses the seek.
    userActivity();
    if (!m_player || m_disposed || m_settings.isLive || direction == 0)
        return;
    // Only the sign of direction counts: 3 moves one step, just as 1 does.
    m_player->seekBy(direction > 0 ? m_settings.seekStepMs : -m_settings.seekStepMs);
}

void PlaybackControls::seekToFraction(double fraction)
{
    userActivity();
    if (!m_player || m_disposed || m_settings.isLive || m_player->durationMs() <= 0)
        return;
    // With a duration of 120000 ms, 0.25 seeks to 30000 and 1.5 is clamped to the end, 120000.
    m_player->seekToPosition(qint64(std::clamp(fraction, 0.0, 1.0) * double(m_player->durationMs())));
}

void PlaybackControls::changeVolume(int direction)
{
    userActivity();
    if (!m_player || m_disposed || direction == 0)
        return;
    // Changing the volume in either direction first lifts the mute, so the new level can be heard.
    if (m_player->isMuted())
        m_player->setMuted(false);
    // At volume 98 with a step of 5, going up gives 103, clamped to 100.
    m_player->setVolume(std::clamp(m_player->volume() + (direction > 0 ? 1 : -1) * m_settings.volumeStep, 0, 100));
}

void PlaybackControls::toggleMute()
{
    userActivity();
    if (m_player && !m_disposed)
        m_player->setMuted(!m_player->isMuted());
}

void PlaybackControls::setSpeed(double speed)
{
    userActivity();
    // The match is exact, so callers should pass a value taken from playbackSpeeds().
    if (!m_player || m_disposed || !m_settings.playbackSpeeds.contains(speed))
        return;
    m_player->setSpeed(speed);
}

void PlaybackControls::userActivity()
{
    if (m_disposed)
        return;
    setControlsVisible(true);
    armAutoHide();
}

void PlaybackControls::armAutoHide()
{
    // Each start begins the full delay again, so the controls hide autoHideMs after the last
    // activity.
    if (!m_disposed && m_hideTimer)
        m_hideTimer->start(m_settings.autoHideMs);
}

void PlaybackControls::setControlsVisible(bool on)
{
    if (on == m_controlsVisible)
        return;
    m_controlsVisible = on;
    emit controlsVisibleChanged();
}

void PlaybackControls::dispose()
{
    if (m_disposed)
        return;
    if (m_fullScreen) {
        // Written directly, because setFullScreen() would count as activity, show the controls and
        // start the timer again.
        m_fullScreen = false;
        emit fullScreenChanged();
    }
    m_disposed = true;
    m_hideTimer.reset();
    // Ends the stateChanged handler too, so a player that lives on can no longer show the controls
    // or be looped from here.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
}
