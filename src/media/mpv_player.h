#pragma once

// MediaPlayer over libmpv's client API. One mpv handle per player, no
// statics shared between players.
//
// Events: mpv's wake-up callback only queues one call onto the owning thread;
// that call drains every pending event. Watched properties sit in one table
// and are dispatched by reply id; asynchronous commands (load, seek) carry
// reply ids mapped to the completions their coroutines wait for. Nothing
// blocks on the engine and nothing polls.
//
// Video: without a renderer the player runs with vo=null (tests, the CLI,
// benchmarks). MpvVideoItem attaches a renderer; the load then waits behind
// one gate until the render context exists (or is known not to come, and
// video goes to vo=null), because mpv turns video off for a file loaded
// before its render context exists.
//
// Teardown: dispose() clears the wake-up callback, asks the engine to stop and
// drops the player's hold on the handle. The handle is destroyed
// (mpv_terminate_destroy, which may wait on the network) on a worker thread
// once its renderer, if any, has freed its render context.

#include "completion.h"
#include "media_player.h"
#include "mpv_engine.h"

#include <optional>

#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class MpvPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit MpvPlayer(QString url, MpvOptions options = {}, QObject *parent = nullptr);
    ~MpvPlayer() override;

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> seekTo(qint64 positionMs) override;
    QCoro::Task<void> reopen(qint64 startMs) override;
    QCoro::Task<void> dispose() override;
    QCoro::Task<void> closed() override;

    void play() override;
    void pause() override;
    void setSpeed(double speed) override;
    void setVolume(int volume) override;
    void setMuted(bool muted) override;
    void selectAudioTrack(int id) override;
    void selectSubtitleTrack(int id) override;

    const MpvOptions &options() const { return m_options; }
    bool isSeekable() const { return m_seekable; }
    // The engine has woken the player and the drain of its events waits on the event loop.
    bool hasQueuedEvents() const { return m_drainQueued; }
    // The engine handle while the player is alive (null after dispose).
    std::shared_ptr<media::MpvHandle> sharedHandle() const { return m_handle; }

    // Renderer protocol of MpvVideoItem: attach when the engine exists
    // (handleReady), before the load; then report the render context ready,
    // or unavailable (video then goes to vo=null). Each opens the load's gate.
    bool wantsRenderer() const { return m_options.video == MpvOptions::Video::Render && !isDisposed(); }
    void attachRenderer();
    void rendererReady();
    void rendererUnavailable(const QString &reason);

signals:
    // The engine exists (created on a worker by initialize()): a video item
    // attaches its renderer now, before the stream loads.
    void handleReady();
    // The player let go of its handle: a renderer drops its own hold now.
    void handleReleased();

private:
    QCoro::Task<void> startEngine();
    static void onWakeup(void *ctx);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleProperty(uint64_t id, const void *data, int format);
    void handleCommandReply(uint64_t id, int error);
    void updateDuration();
    void sendLoad();
    uint64_t sendCommand(const char **args, media::CompletionPtr completion, bool isSeek);
    // Fails whatever waits (the open, a reopen, the renderer's gate, commands).
    void failPending(const MediaError &error);
    // The player fails before its first frame: the error is its state.
    void fail(const MediaError &error);
    // The error's text as shown: secrets scrubbed.
    QString shown(const MediaError &error) const { return scrub(error.text()); }
    MediaException exception(const MediaError &error) const { return MediaException(error, shown(error)); }
    // An error of kind explained by the engine's last log line (and its error code).
    MediaError logged(MediaError::Kind kind) const;
    MediaError engineError(MediaError::Kind kind, int error) const;
    // An end of the file (its reason) after the first frame or during a reopen.
    void handleEndAfterOpen(bool failed, int error);
    // FFmpeg's own reconnects, counted from its log: a storm of them is a drop.
    void noteEngineReconnect();
    QString scrub(const QString &text) const;

    MpvOptions m_options;
    std::shared_ptr<media::MpvHandle> m_handle;
    std::atomic<bool> m_drainQueued{false};

    media::CompletionPtr m_init;
    media::CompletionPtr m_reopen;
    media::CompletionPtr m_closed; // the handle's, kept past its release
    std::vector<qint64> m_engineReconnects; // product times, the last minute's
    qint64 m_positionAtReconnect = -1;
    int m_fruitlessReconnects = 0;
    // The load's gate while a renderer is attached: opened when its render
    // context is ready or unavailable, failed when the player goes.
    media::CompletionPtr m_rendererGate;
    std::optional<QString> m_noRenderer; // why video goes to vo=null
    bool m_loadSent = false;
    bool m_fileLoaded = false;
    int m_wantVolume = 100; // asked before the engine existed
    bool m_wantMuted = false;
    bool m_seekable = true;
    QString m_fileFormat;          // the demuxer's name for the container
    qint64 m_engineDurationMs = 0; // as the engine reports it
    QString m_lastLog; // the engine's last warning or error line
    MediaStreamStats m_stats; // as observed; published by the base once a second
    double m_containerFps = 0;
    double m_measuredFps = 0;
    qint64 m_outputDrops = 0;
    qint64 m_decoderDrops = 0;

    struct PendingCommand {
        media::CompletionPtr completion;
        bool isSeek = false;
    };
    uint64_t m_nextReplyId = 1000;
    std::map<uint64_t, PendingCommand> m_commands;
    std::vector<media::CompletionPtr> m_seeksAwaitingRestart;
};
