#pragma once

// The on-screen controls around one MediaPlayer: what they show (colours,
// speeds, the placeholder until the first frame, the error view) and what
// they do (pause, seek, volume, full screen, auto-hide). QML draws them from
// these properties; the logic, timers included, stays here.

#include "media_player.h"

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

    void dispose();

signals:
    void fullScreenChanged();
    void controlsVisibleChanged();
    void playerStateChanged();

private:
    void setControlsVisible(bool on);
    void armAutoHide();

    QPointer<MediaPlayer> m_player;
    PlaybackControlsSettings m_settings;
    bool m_fullScreen = false;
    bool m_controlsVisible = true;
    bool m_disposed = false;
    bool m_wasPaused = false;
    std::unique_ptr<ClockTimer> m_hideTimer;
};
