// The viewer's controls of MpvPlayer: play, pause, speed, volume, mute and
// track choice, each an asynchronous request the engine confirms through
// its watched properties.

#include "mpv_player.h"

#include <mpv/client.h>

void MpvPlayer::play()
{
    if (isDisposed() || !m_handle)
        return;
    int flag = 0;
    mpv_set_property_async(m_handle->get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
    if (isCompleted() && durationMs() > 0)
        seekToPosition(0); // play again from the start
}

void MpvPlayer::pause()
{
    if (isDisposed() || !m_handle)
        return;
    int flag = 1;
    mpv_set_property_async(m_handle->get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::setSpeed(double speed)
{
    if (isDisposed() || !m_handle)
        return;
    double v = std::clamp(speed, 0.25, 4.0);
    mpv_set_property_async(m_handle->get(), 0, "speed", MPV_FORMAT_DOUBLE, &v);
}

void MpvPlayer::setVolume(int volume)
{
    m_wantVolume = std::clamp(volume, 0, 100);
    if (isDisposed() || !m_handle)
        return;
    double v = std::clamp(volume, 0, 100);
    mpv_set_property_async(m_handle->get(), 0, "volume", MPV_FORMAT_DOUBLE, &v);
}

void MpvPlayer::setMuted(bool muted)
{
    m_wantMuted = muted;
    if (isDisposed() || !m_handle)
        return;
    int flag = muted ? 1 : 0;
    mpv_set_property_async(m_handle->get(), 0, "mute", MPV_FORMAT_FLAG, &flag);
}

namespace {
bool hasTrack(const std::vector<MediaTrack> &tracks, int id)
{
    return std::any_of(tracks.begin(), tracks.end(), [id](const MediaTrack &t) { return t.id == id; });
}
} // namespace

void MpvPlayer::selectAudioTrack(int id)
{
    // Only a track the stream has: the engine takes any other number as
    // "no audio" (and turning the sound off is mute's job).
    if (isDisposed() || !m_handle || !hasTrack(audioTracks(), id))
        return;
    const QByteArray value = QByteArray::number(id);
    const char *text = value.constData(); // copied by the call
    mpv_set_property_async(m_handle->get(), 0, "aid", MPV_FORMAT_STRING, &text);
}

void MpvPlayer::selectSubtitleTrack(int id)
{
    if (isDisposed() || !m_handle || (id > 0 && !hasTrack(subtitleTracks(), id)))
        return;
    const QByteArray value = id > 0 ? QByteArray::number(id) : QByteArray("no");
    const char *text = value.constData(); // copied by the call
    mpv_set_property_async(m_handle->get(), 0, "sid", MPV_FORMAT_STRING, &text);
}
