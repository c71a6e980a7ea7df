#pragma once

// The embedded media player, as the screens use it: open a network address,
// wait until its first frame decodes, read its state, seek, listen to its
// changes, dispose. MpvPlayer is the real one; tests put a fake behind the
// same interface. The base keeps the state both share and batches position
// changes to about ten a second on the Clock, so QML bindings do not all
// rerun on every decoded frame.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class ClockTimer;

struct MediaTrack {
    int id = 0;       // the engine's track id
    QString title;    // as the stream names it, may be empty
    QString language; // as the stream names it, may be empty
    bool selected = false;
    QVariantMap toVariant() const;
};

// What the engine reports about the stream it plays, for the stream
// information overlay. A value the engine does not know stays zero or empty.
struct MediaStreamStats {
    QString videoCodec; // the decoder's short name, e.g. "h264"
    QString audioCodec; // e.g. "aac"
    int width = 0;
    int height = 0;
    double fps = 0;             // measured at the output, else the container's
    double videoBitrate = 0;    // bits per second
    double audioBitrate = 0;    // bits per second
    double bufferedSeconds = 0; // read ahead of the position
    qint64 droppedFrames = 0;   // by the output and by the decoder
    bool operator==(const MediaStreamStats &) const = default;
    QVariantMap toVariant() const;
};

class MediaPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSource CONSTANT)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY stateChanged)
    Q_PROPERTY(qint64 duration READ durationMs NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 buffered READ bufferedMs NOTIFY positionChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY stateChanged)
    Q_PROPERTY(bool completed READ isCompleted NOTIFY stateChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY stateChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY stateChanged)
    Q_PROPERTY(QVariantList audioTracks READ audioTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTrackList NOTIFY tracksChanged)
    Q_PROPERTY(QVariantMap streamStats READ streamStatsMap NOTIFY streamStatsChanged)

public:
    explicit MediaPlayer(QString dataSource, QObject *parent = nullptr);
    ~MediaPlayer() override;

    const QString &dataSource() const { return m_dataSource; }

    // Completes when the stream is open and its first frame is decoded (its
    // first audio, for a stream without video); fails with the engine's reason.
    // Callers bound it with their own time limit.
    virtual QCoro::Task<void> initialize() = 0;
    // Completes when playback runs again at the new position.
    virtual QCoro::Task<void> seekTo(qint64 positionMs) = 0;
    // Stops playback and releases the engine. Returns at once; waiters still
    // pending fail. Safe to call more than once.
    virtual QCoro::Task<void> dispose() = 0;
    bool isDisposed() const { return m_disposed; }

    bool isInitialized() const { return m_initialized; }
    bool hasError() const { return !m_errorDescription.isEmpty(); }
    const QString &errorDescription() const { return m_errorDescription; }
    qint64 durationMs() const { return m_durationMs; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 bufferedMs() const { return m_bufferedMs; }
    bool isPaused() const { return m_paused; }
    bool isBuffering() const { return m_buffering; }
    bool isCompleted() const { return m_completed; }
    double speed() const { return m_speed; }
    int volume() const { return m_volume; }
    bool isMuted() const { return m_muted; }
    const std::vector<MediaTrack> &audioTracks() const { return m_audioTracks; }
    const std::vector<MediaTrack> &subtitleTracks() const { return m_subtitleTracks; }
    QVariantList audioTrackList() const;
    QVariantList subtitleTrackList() const;
    // The latest figures; streamStatsChanged follows at most once a second.
    const MediaStreamStats &streamStats() const { return m_streamStats; }
    QVariantMap streamStatsMap() const { return m_streamStats.toVariant(); }

    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    Q_INVOKABLE void togglePause() { m_paused ? play() : pause(); }
    virtual void setSpeed(double speed) = 0;
    virtual void setVolume(int volume) = 0; // 0 to 100
    virtual void setMuted(bool muted) = 0;
    Q_INVOKABLE virtual void selectAudioTrack(int id) = 0;
    Q_INVOKABLE virtual void selectSubtitleTrack(int id) = 0; // 0 turns subtitles off
    // A seek for the controls, not waited for; clamped to the stream.
    Q_INVOKABLE void seekBy(qint64 deltaMs);
    Q_INVOKABLE void seekToPosition(qint64 positionMs);

    // Runs fn on every state change until the player goes away.
    QMetaObject::Connection addListener(std::function<void()> fn);

signals:
    void stateChanged();
    void positionChanged();
    void tracksChanged();
    void streamStatsChanged();

protected:
    // Setters for the implementations: each notifies when the value changed.
    void setInitialized(bool v);
    void setErrorDescription(const QString &v);
    void setDuration(qint64 ms);
    void setPaused(bool v);
    void setBuffering(bool v);
    void setCompleted(bool v);
    void setSpeedValue(double v);
    void setVolumeValue(int v);
    void setMutedValue(bool v);
    void setTracks(std::vector<MediaTrack> audio, std::vector<MediaTrack> subtitles);
    // Position and buffered range: stored at once, announced batched.
    void notePosition(qint64 positionMs);
    void noteBuffered(qint64 bufferedMs);
    // Stream figures: stored at once, announced once a second on the Clock.
    void noteStreamStats(const MediaStreamStats &stats);
    void markDisposed();

private:
    void schedulePositionSignal();

    QString m_dataSource;
    bool m_disposed = false;
    bool m_initialized = false;
    QString m_errorDescription;
    qint64 m_durationMs = 0;
    qint64 m_positionMs = 0;
    qint64 m_bufferedMs = 0;
    bool m_paused = false;
    bool m_buffering = false;
    bool m_completed = false;
    double m_speed = 1.0;
    int m_volume = 100;
    bool m_muted = false;
    std::vector<MediaTrack> m_audioTracks;
    std::vector<MediaTrack> m_subtitleTracks;
    std::unique_ptr<ClockTimer> m_positionTimer;
    MediaStreamStats m_streamStats;
    std::unique_ptr<ClockTimer> m_statsTimer;
};

// Makes the player of one address; the screen's playback uses it, tests swap it.
using MediaPlayerFactory = std::function<MediaPlayer *(const QString &url)>;
