/*
 * Turns viewer actions into calls on one media player and turns the player's state, tracks and
 * figures into values and Portuguese texts that QML can draw. Most actions pass through
 * userActivity(), which shows the controls and starts the hide timer; the player's own signals are
 * passed on as change signals, and QML then reads the values afresh. The player is held by a
 * pointer that empties itself when the player is destroyed, so it is checked before use. After
 * dispose() the actions have no effect.
 */
#include "playback/playback_controls.h"

#include "core/clock.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Languages as the viewer reads them, by their ISO 639 codes (both forms).
QString languageName(const QString &code)
{
    // Keys are lower case, as the lookup lowers the code first: " POR " finds "Português". A code
    // not in the table is shown in capitals, so "swe" becomes "SWE".
    static const QHash<QString, QString> names{
        {QStringLiteral("por"), QStringLiteral("Português")}, {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("pob"), QStringLiteral("Português")}, {QStringLiteral("pt-br"), QStringLiteral("Português")},
        {QStringLiteral("eng"), QStringLiteral("Inglês")},    {QStringLiteral("en"), QStringLiteral("Inglês")},
        {QStringLiteral("spa"), QStringLiteral("Espanhol")},  {QStringLiteral("es"), QStringLiteral("Espanhol")},
        {QStringLiteral("fra"), QStringLiteral("Francês")},   {QStringLiteral("fre"), QStringLiteral("Francês")},
        {QStringLiteral("fr"), QStringLiteral("Francês")},    {QStringLiteral("deu"), QStringLiteral("Alemão")},
        {QStringLiteral("ger"), QStringLiteral("Alemão")},    {QStringLiteral("de"), QStringLiteral("Alemão")},
        {QStringLiteral("ita"), QStringLiteral("Italiano")},  {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("jpn"), QStringLiteral("Japonês")},   {QStringLiteral("ja"), QStringLiteral("Japonês")},
        {QStringLiteral("kor"), QStringLiteral("Coreano")},   {QStringLiteral("ko"), QStringLiteral("Coreano")},
        {QStringLiteral("zho"), QStringLiteral("Chinês")},    {QStringLiteral("chi"), QStringLiteral("Chinês")},
        {QStringLiteral("zh"), QStringLiteral("Chinês")},     {QStringLiteral("rus"), QStringLiteral("Russo")},
        {QStringLiteral("ru"), QStringLiteral("Russo")},      {QStringLiteral("ara"), QStringLiteral("Árabe")},
        {QStringLiteral("ar"), QStringLiteral("Árabe")},      {QStringLiteral("nld"), QStringLiteral("Holandês")},
        {QStringLiteral("dut"), QStringLiteral("Holandês")},  {QStringLiteral("nl"), QStringLiteral("Holandês")},
        {QStringLiteral("pol"), QStringLiteral("Polonês")},   {QStringLiteral("pl"), QStringLiteral("Polonês")},
        {QStringLiteral("tur"), QStringLiteral("Turco")},     {QStringLiteral("tr"), QStringLiteral("Turco")},
        {QStringLiteral("hin"), QStringLiteral("Hindi")},     {QStringLiteral("hi"), QStringLiteral("Hindi")},
    };
    const QString key = code.trimmed().toLower();
    // "und" (undetermined), "mis", "mul" and "zxx" say nothing to a viewer.
    static const QStringList silent{QStringLiteral("und"), QStringLiteral("mis"), QStringLiteral("mul"), QStringLiteral("zxx")};
    if (key.isEmpty() || silent.contains(key))
        return {};
    const auto it = names.constFind(key);
    return it != names.constEnd() ? *it : code.trimmed().toUpper();
}

QString codecName(const QString &codec)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("h264"), QStringLiteral("H.264")},       {QStringLiteral("hevc"), QStringLiteral("H.265 (HEVC)")},
        {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")}, {QStringLiteral("mpeg4"), QStringLiteral("MPEG-4")},
        {QStringLiteral("av1"), QStringLiteral("AV1")},          {QStringLiteral("vp9"), QStringLiteral("VP9")},
        {QStringLiteral("vp8"), QStringLiteral("VP8")},          {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3")},         {QStringLiteral("eac3"), QStringLiteral("E-AC-3")},
        {QStringLiteral("mp3"), QStringLiteral("MP3")},          {QStringLiteral("mp2"), QStringLiteral("MP2")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},        {QStringLiteral("flac"), QStringLiteral("FLAC")},
    };
    const QString key = codec.trimmed().toLower();
    // An empty name stays empty, and row() later turns it into the dash. A codec not in the table
    // is shown in capitals, so "vc1" becomes "VC1".
    if (key.isEmpty())
        return {};
    const auto it = names.constFind(key);
    return it != names.constEnd() ? *it : key.toUpper();
}

const QString kUnknown = QStringLiteral("—");

// A decimal with a comma, without trailing zeros beyond the integer part.
QString decimal(double v, int digits, bool keepZeros = false)
{
    QString text = QString::number(v, 'f', digits);
    // Zeros are cut only after a decimal point; without this check, "100" would shrink to "1".
    // With two digits, 25 goes from "25.00" to "25", and 23.976 becomes "23,98".
    if (!keepZeros && text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString bitrateText(double bitsPerSecond)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // the dash.
    if (!(bitsPerSecond > 0) || !std::isfinite(bitsPerSecond))
        return kUnknown;
    // From one million bits up the text keeps one decimal, even a zero: 5,000,000 gives "5,0
    // Mb/s".
    if (bitsPerSecond >= 1e6)
        return decimal(bitsPerSecond / 1e6, 1, true) + QStringLiteral(" Mb/s");
    // A positive rate never reads as zero: 300 bits per second rounds to 0 and is raised to "1
    // kb/s".
    return QString::number(std::max(1.0, std::round(bitsPerSecond / 1e3)), 'f', 0) + QStringLiteral(" kb/s");
}

// One line of the information overlay. The key names the row for QML and does not depend on the
// label's wording; an empty value becomes the dash.
QVariantMap row(const char *key, const QString &label, const QString &value)
{
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value.isEmpty() ? kUnknown : value}};
}

} // namespace

// The signals are connected before autoplay begins, so the state changes it causes are already
// seen here.
PlaybackControls::PlaybackControls(MediaPlayer *player, PlaybackControlsSettings settings, QObject *parent)
    : QObject(parent), m_player(player), m_settings(std::move(settings)), m_fullScreen(m_settings.fullScreenByDefault)
{
    m_hideTimer = Clock::instance().createTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer.get(), &ClockTimer::timeout, this, [this] {
        // Paused video keeps its controls in view.
        if (m_player && !m_player->isPaused())
            setControlsVisible(false);
    });
    if (m_player) {
        connect(m_player, &MediaPlayer::tracksChanged, this, &PlaybackControls::trackOptionsChanged);
        connect(m_player, &MediaPlayer::streamStatsChanged, this, &PlaybackControls::streamInfoChanged);
        connect(m_player, &MediaPlayer::stateChanged, this, [this] {
            emit playerStateChanged();
            // Checked again because a receiver of the signal just emitted may have destroyed the
            // player.
            if (!m_player)
                return;
            const bool paused = m_player->isPaused();
            // The player reports its state for other reasons too; only a real change between
            // paused and playing touches the controls. Pausing brings them into view, and resuming
            // starts the countdown to hide them, which a timeout during the pause had left undone.
            if (paused != m_wasPaused) {
                m_wasPaused = paused;
                if (paused)
                    setControlsVisible(true);
                else
                    armAutoHide();
            }
            // Looping is done here: when the player reports the end, playback is sent back to the
            // start.
            if (m_settings.looping && m_player->isCompleted())
                m_player->seekToPosition(0);
        });
        // Read before play(), so that leaving the paused state through autoplay counts as a
        // change.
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

// The placeholder and the error view exclude each other: an error before the player is initialized
// takes the placeholder away. Without a player neither shows.
bool PlaybackControls::showPlaceholder() const { return m_player && !m_player->isInitialized() && !m_player->hasError(); }

bool PlaybackControls::showError() const { return m_player && m_player->hasError(); }

void PlaybackControls::setFullScreen(bool on)
{
    if (on == m_fullScreen || m_disposed)
        return;
    m_fullScreen = on;
    emit fullScreenChanged();
    // Entering or leaving full screen counts as activity, so the controls are in view after the
    // switch.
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
    // Activity is noted before the checks, so the controls appear even where seeking is refused,
    // as on a live stream.
    userActivity();
    if (!m_player || m_disposed || m_settings.isLive || direction == 0)
        return;
    m_player->seekBy(direction > 0 ? m_settings.seekStepMs : -m_settings.seekStepMs);
}

void PlaybackControls::seekToFraction(double fraction)
{
    userActivity();
    // A duration of zero or less gives the fraction nothing to refer to, so no seek is made.
    if (!m_player || m_disposed || m_settings.isLive || m_player->durationMs() <= 0)
        return;
    // Fractions outside the bar are pulled to its ends. For a video of 3,600,000 ms, 0.25 seeks to
    // 900,000 and 1.2 to the very end.
    m_player->seekToPosition(qint64(std::clamp(fraction, 0.0, 1.0) * double(m_player->durationMs())));
}

void PlaybackControls::changeVolume(int direction)
{
    userActivity();
    if (!m_player || m_disposed || direction == 0)
        return;
    // A volume press in either direction lifts the mute first, so the new level can be heard.
    if (m_player->isMuted())
        m_player->setMuted(false);
    // The level stays within 0 to 100: with a step of 5, going up from 98 gives 100.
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
    // Only speeds from the settings list are accepted, compared exactly, so callers must pass a
    // value taken from playbackSpeeds().
    if (!m_player || m_disposed || !m_settings.playbackSpeeds.contains(speed))
        return;
    m_player->setSpeed(speed);
}

QString PlaybackControls::trackLabel(const MediaTrack &track, int position)
{
    const QString language = languageName(track.language);
    const QString title = track.title.trimmed();
    // The number is used only when neither language nor title says anything about the track.
    if (language.isEmpty() && title.isEmpty())
        return QStringLiteral("Faixa %1").arg(position);
    // A title that merely repeats the language is dropped: "por" with the title "português" reads
    // "Português".
    if (title.isEmpty() || title.compare(language, Qt::CaseInsensitive) == 0)
        return language;
    // A title that already names the language stands alone, as "Português 5.1" does; otherwise
    // both appear, as in "Português (Comentários)".
    if (language.isEmpty() || title.contains(language, Qt::CaseInsensitive))
        return title;
    return QStringLiteral("%1 (%2)").arg(language, title);
}

QVariantList PlaybackControls::trackOptions() const
{
    QVariantList out;
    if (!m_player)
        return out;
    const auto entry = [](const char *kind, const QString &group, int id, const QString &label, bool selected) {
        return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                           {QStringLiteral("group"), group},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("selected"), selected}};
    };
    const QString audio = QStringLiteral("Áudio");
    const QString subtitles = QStringLiteral("Legendas");
    int position = 0;
    for (const MediaTrack &t : m_player->audioTracks())
        out << entry("audio", audio, t.id, trackLabel(t, ++position), t.selected);
    const auto &subs = m_player->subtitleTracks();
    // The entry for switching subtitles off is added only when there are subtitle tracks, and is
    // marked as selected when none of them is.
    if (!subs.empty()) {
        const bool none = std::none_of(subs.begin(), subs.end(), [](const MediaTrack &t) { return t.selected; });
        out << entry("subtitle", subtitles, 0, QStringLiteral("Desligado"), none);
        // Counting starts again, so the first unnamed subtitle track is "Faixa 1" however many
        // audio tracks come before it.
        position = 0;
        for (const MediaTrack &t : subs)
            out << entry("subtitle", subtitles, t.id, trackLabel(t, ++position), t.selected);
    }
    return out;
}

void PlaybackControls::selectTrack(const QString &kind, int id)
{
    userActivity();
    if (!m_player || m_disposed)
        return;
    // The kind must match the text given by trackOptions(); any other is ignored. The id is passed
    // on unchanged, including the 0 of the "Desligado" entry.
    if (kind == QLatin1String("audio"))
        m_player->selectAudioTrack(id);
    else if (kind == QLatin1String("subtitle"))
        m_player->selectSubtitleTrack(id);
}

void PlaybackControls::toggleStreamInfo()
{
    if (m_disposed)
        return;
    // Unlike the other actions, this neither shows the controls nor restarts their countdown.
    m_streamInfoVisible = !m_streamInfoVisible;
    emit streamInfoVisibleChanged();
}

QVariantList PlaybackControls::streamInfo() const
{
    // Without a player the rows are built from default figures, so the overlay keeps the same rows
    // in the same order.
    const MediaStreamStats s = m_player ? m_player->streamStats() : MediaStreamStats{};
    // Both sides must be known; a half-known size is shown as the dash.
    const bool sized = s.width > 0 && s.height > 0;
    const bool timed = std::isfinite(s.fps) && s.fps > 0;
    // A buffer figure that is not finite or is negative counts as zero, so this row shows "0,0 s"
    // instead of the dash.
    const double buffered = std::isfinite(s.bufferedSeconds) ? std::max(0.0, s.bufferedSeconds) : 0.0;
    // The bit rate is the sum of video and audio, each cleaned before adding so that one unusable
    // figure does not spoil the other: 4,000,000 and 128,000 give "4,1 Mb/s". When both are
    // unusable the sum is zero and the dash appears.
    return {
        row("video", QStringLiteral("Vídeo"), codecName(s.videoCodec)),
        row("audio", QStringLiteral("Áudio"), codecName(s.audioCodec)),
        row("resolution", QStringLiteral("Resolução"),
            sized ? QStringLiteral("%1 × %2").arg(s.width).arg(s.height) : QString()),
        row("fps", QStringLiteral("Quadros por segundo"), timed ? decimal(s.fps, 2) : QString()),
        row("bitrate", QStringLiteral("Taxa de bits"),
            bitrateText((std::isfinite(s.videoBitrate) ? std::max(0.0, s.videoBitrate) : 0.0)
                        + (std::isfinite(s.audioBitrate) ? std::max(0.0, s.audioBitrate) : 0.0))),
        row("buffer", QStringLiteral("Buffer"), decimal(buffered, 1, true) + QStringLiteral(" s")),
        row("dropped", QStringLiteral("Quadros perdidos"), QString::number(std::max<qint64>(0, s.droppedFrames))),
    };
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
    // The timer is gone after dispose(), hence the second check.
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
    // Full screen is left before the object is marked as disposed, and without setFullScreen(),
    // which would show the controls and start the hide timer again.
    if (m_fullScreen) {
        m_fullScreen = false;
        emit fullScreenChanged();
    }
    m_disposed = true;
    m_hideTimer.reset();
    // The player is not destroyed here; it is only cut off, so its later signals no longer reach
    // this object.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
}
