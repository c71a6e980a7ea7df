#pragma once

// The embedded media player, as the screens use it: open a network address,
// wait until its first frame decodes, read its state, seek, listen to its
// changes, dispose. MpvPlayer is the real one; tests put a fake behind the
// same interface. The base keeps the state both share and batches position
// changes to about ten a second on the Clock, so QML bindings do not all
// rerun on every decoded frame.

#include "media_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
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
    Q_PROPERTY(QString dataSource READ dataSource NOTIFY stateChanged)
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
    Q_PROPERTY(bool live READ isLive CONSTANT)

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
    // Opens the same address again in place, after a drop or a stall: the
    // last picture, the volume and the chosen tracks stay. Starts at startMs
    // (on-demand content; 0 plays a live stream from now). Completes at the
    // first frame again; fails with the engine's reason.
    virtual QCoro::Task<void> reopen(qint64 startMs) = 0;
    // Opens another address in place, as reopen(0) does the same one (an
    // archive asked again from another start): the last picture stays until
    // the new address plays. Later reopens open the new address.
    QCoro::Task<void> reopenAt(QString url);
    // The address the next reopen opens (a recovery of an archive resumes
    // where it was, from an address of its own).
    void retarget(QString url);
    // Stops playback and releases the engine. Returns at once; waiters still
    // pending fail. Safe to call more than once.
    virtual QCoro::Task<void> dispose() = 0;
    // Completes once a disposed player's connection to the server is closed
    // (at once for a player that holds none). Callers bound it.
    virtual QCoro::Task<void> closed() { co_return; }
    bool isDisposed() const { return m_disposed; }

    // A live stream has no end: every end after its first frame is a drop.
    // Set before initialize().
    void setLive(bool live) { m_live = live; }
    bool isLive() const { return m_live; }
    // How long playback may go without a new frame before it counts as
    // stalled; 0 turns the watch off.
    void setStallTimeoutMs(qint64 ms)
    {
        m_stallTimeoutMs = std::max<qint64>(0, ms);
        updateWatchdog();
    }
    qint64 stallTimeoutMs() const { return m_stallTimeoutMs; }
    static constexpr qint64 kDefaultStallTimeoutMs = 6000;
    // The stream dropped (dropped()) or stalled (stalled()) and no reopen has
    // brought it back yet.
    bool hasDropped() const { return m_dropped; }
    bool hasStalled() const { return m_stalled; }
    // What the last drop was (a drop or the server cutting the connection
    // again and again), until the next reopen.
    std::optional<MediaError::Kind> dropKind() const { return m_dropKind; }
    // Gives up on the stream: the controls show their error view with why.
    void failPlayback(const QString &why) { setError({MediaError::Kind::GaveUp, why}, why); }

    bool isInitialized() const { return m_initialized; }
    bool hasError() const { return !m_errorDescription.isEmpty(); }
    const QString &errorDescription() const { return m_errorDescription; }
    // The kind of the error described, while there is one.
    std::optional<MediaError::Kind> errorKind() const { return m_errorKind; }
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
    // The stream ended or failed after its first frame, short of its end
    // (any end of a live stream): not a completion.
    void dropped(const QString &reason);
    // Playing, but no new frame for stallTimeoutMs() (a stream that stopped
    // sending, or a buffer that never refills).
    void stalled();

protected:
    // Setters for the implementations: each notifies when the value changed.
    void setInitialized(bool v);
    // The player's error: its kind and the text shown (scrubbed of secrets).
    void setError(const MediaError &error, const QString &text);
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
    // A seek: the next position counts as progress wherever it lands.
    void noteSeek() { m_progressMark = -1; }
    // The implementations report a drop; once until the next reopen.
    void reportDrop(const MediaError &error, const QString &text);
    // A reopen starts (the watchdog rests, drop and stall clear) or ends.
    void beginReopen();
    void endReopen();
    // An end of the stream after its first frame: a completion at the real
    // end of on-demand content, otherwise a drop. True when it was a drop.
    bool noteEnd(const MediaError &drop, const QString &text);

private:
    void schedulePositionSignal();
    void updateWatchdog();
    void checkProgress();

    QString m_dataSource;
    bool m_disposed = false;
    bool m_initialized = false;
    QString m_errorDescription;
    std::optional<MediaError::Kind> m_errorKind;
    std::optional<MediaError::Kind> m_dropKind;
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
    bool m_live = false;
    bool m_dropped = false;
    bool m_stalled = false;
    bool m_reopening = false;
    qint64 m_stallTimeoutMs = kDefaultStallTimeoutMs;
    qint64 m_lastProgressAt = 0; // product time of the last new position
    // The furthest position since the watch started or the last seek: only
    // going past it is progress (a stream that restarts its timestamps on
    // every reconnect goes back and forth over the same second).
    qint64 m_progressMark = -1;
    std::unique_ptr<ClockTimer> m_watchdog;
};

// Makes the player of one address; the screen's playback uses it, tests swap it.
using MediaPlayerFactory = std::function<MediaPlayer *(const QString &url)>;
