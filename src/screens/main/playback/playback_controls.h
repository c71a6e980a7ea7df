#pragma once

// The on-screen controls around one MediaPlayer: what they show (colours,
// speeds, the placeholder until the first frame, the error view) and what
// they do (pause, seek, volume, full screen, auto-hide). QML draws them from
// these properties; the logic, timers included, stays here. The track menu
// and the stream information overlay read their entries and rows, already in
// the viewer's words, from here too.

#include "media/media_player.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

class ClockTimer;

struct PlaybackControlsSettings {
    bool autoPlay = true;
    bool looping = false;
    bool fullScreenByDefault = false;
    bool isLive = false; // no seek bar, an "AO VIVO" mark
    QList<double> playbackSpeeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
    QColor playedColor;
    QColor handleColor;
    QColor bufferedColor = QColor(0xBD, 0xBD, 0xBD);   // light grey
    QColor backgroundColor = QColor(0x61, 0x61, 0x61); // darker grey
    QColor placeholderColor;                           // the spinner
    QString placeholderText = QStringLiteral("Carregando vídeo...");
    QString errorTitle = QStringLiteral("Erro ao carregar vídeo");
    qint64 autoHideMs = 3000;
    qint64 seekStepMs = 10000;
    int volumeStep = 5;
};

class PlaybackControls : public QObject {
    Q_OBJECT
    Q_PROPERTY(MediaPlayer *player READ player CONSTANT)
    Q_PROPERTY(bool isLive READ isLive CONSTANT)
    Q_PROPERTY(bool looping READ looping CONSTANT)
    Q_PROPERTY(QVariantList playbackSpeeds READ playbackSpeeds CONSTANT)
    Q_PROPERTY(QColor playedColor READ playedColor CONSTANT)
    Q_PROPERTY(QColor handleColor READ handleColor CONSTANT)
    Q_PROPERTY(QColor bufferedColor READ bufferedColor CONSTANT)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor placeholderColor READ placeholderColor CONSTANT)
    Q_PROPERTY(QString placeholderText READ placeholderText CONSTANT)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    Q_PROPERTY(bool fullScreen READ isFullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool showPlaceholder READ showPlaceholder NOTIFY playerStateChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY playerStateChanged)
    Q_PROPERTY(QVariantList trackOptions READ trackOptions NOTIFY trackOptionsChanged)
    Q_PROPERTY(bool streamInfoVisible READ streamInfoVisible NOTIFY streamInfoVisibleChanged)
    Q_PROPERTY(QVariantList streamInfo READ streamInfo NOTIFY streamInfoChanged)

public:
    PlaybackControls(MediaPlayer *player, PlaybackControlsSettings settings, QObject *parent = nullptr);
    ~PlaybackControls() override;

    MediaPlayer *player() const { return m_player; }
    const PlaybackControlsSettings &settings() const { return m_settings; }
    bool isLive() const { return m_settings.isLive; }
    bool looping() const { return m_settings.looping; }
    QVariantList playbackSpeeds() const;
    QColor playedColor() const { return m_settings.playedColor; }
    QColor handleColor() const { return m_settings.handleColor; }
    QColor bufferedColor() const { return m_settings.bufferedColor; }
    QColor backgroundColor() const { return m_settings.backgroundColor; }
    QColor placeholderColor() const { return m_settings.placeholderColor; }
    QString placeholderText() const { return m_settings.placeholderText; }
    QString errorTitle() const { return m_settings.errorTitle; }

    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on);
    bool controlsVisible() const { return m_controlsVisible; }
    bool showPlaceholder() const;
    bool showError() const;

    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void toggleFullScreen() { setFullScreen(!m_fullScreen); }
    Q_INVOKABLE void seekRelative(int direction); // -1 back, +1 forward, by the seek step
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void changeVolume(int direction); // -1 down, +1 up, by the volume step
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setSpeed(double speed);
    // Mouse move, click or key: the controls show and hide again after a pause.
    Q_INVOKABLE void userActivity();

    // The track menu: the audio tracks, then (when the stream has subtitles)
    // "Desligado" and the subtitle tracks. Each entry is a map of kind
    // ("audio" or "subtitle"), group ("Áudio" or "Legendas"), id (the
    // engine's; 0 is subtitles off), label and selected.
    QVariantList trackOptions() const;
    Q_INVOKABLE void selectTrack(const QString &kind, int id);
    // How the menu names a track: language and title, or "Faixa N" (N counts
    // from 1 within its kind).
    static QString trackLabel(const MediaTrack &track, int position);

    // The stream information overlay: rows of key, label and value, refreshed
    // when the player publishes its figures (once a second).
    bool streamInfoVisible() const { return m_streamInfoVisible; }
    Q_INVOKABLE void toggleStreamInfo();
    QVariantList streamInfo() const;

    void dispose();

signals:
    void fullScreenChanged();
    void controlsVisibleChanged();
    void playerStateChanged();
    void trackOptionsChanged();
    void streamInfoVisibleChanged();
    void streamInfoChanged();

private:
    void setControlsVisible(bool on);
    void armAutoHide();

    QPointer<MediaPlayer> m_player;
    PlaybackControlsSettings m_settings;
    bool m_fullScreen = false;
    bool m_controlsVisible = true;
    bool m_disposed = false;
    bool m_wasPaused = false;
    bool m_streamInfoVisible = false;
    std::unique_ptr<ClockTimer> m_hideTimer;
};
