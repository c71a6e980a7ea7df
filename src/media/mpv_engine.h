#pragma once

// What outlives a player: the engine handle shared with a renderer, the pool
// where engines are created and torn down off the UI thread, and the options
// an engine is created with.

#include "completion.h"
#include "media_player.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

struct mpv_handle;
struct mpv_event;

namespace media {

// The engine handle, shared by the player and its renderer.
class MpvHandle {
public:
    explicit MpvHandle(mpv_handle *handle) : m_handle(handle) {}
    ~MpvHandle();
    MpvHandle(const MpvHandle &) = delete;
    MpvHandle &operator=(const MpvHandle &) = delete;
    mpv_handle *get() const { return m_handle; }
    // Completes on the application's thread once the engine is destroyed and
    // its connections are closed.
    std::shared_ptr<Completion> closedSignal() const { return m_closed; }

    // Handles being torn down on worker threads right now.
    static int pendingTeardowns();
    // Waits (blocking) until no teardown runs, at most timeoutMs; for exit and benchmarks.
    static bool waitForTeardowns(int timeoutMs);

private:
    mpv_handle *m_handle;
    std::shared_ptr<Completion> m_closed = std::make_shared<Completion>();
};

// Where engines are created and torn down, off the UI thread.
QThreadPool &enginePool();

} // namespace media

struct MpvOptions {
    enum class Video { None, Render };
    Video video = Video::None;
    bool audio = false;               // false: ao=null
    // A connection that stays silent this long ends the stream: a server gone
    // away is a drop to recover from within seconds, not a minute of buffering.
    int networkTimeoutSeconds = 10;
    qint64 demuxerCacheBytes = 64ll << 20;
    qint64 demuxerBackCacheBytes = 16ll << 20;
    bool startPaused = true;          // the controls start playback (autoplay)
    qint64 stallTimeoutMs = MediaPlayer::kDefaultStallTimeoutMs; // 0: no stall watch
    // Hides secrets (the account password) in every engine text the player keeps.
    std::function<QString(const QString &)> scrub;
};

namespace media {

// What one engine is created with: the player's options, and the volume and
// mute the viewer chose.
struct EngineSettings {
    MpvOptions options;
    int volume = 100;
    bool muted = false;
};

// Creates, configures and initialises an engine that reports every watched
// property; null when the library or the engine is unavailable. Takes 10 to
// 40 ms: call it on enginePool().
mpv_handle *createEngine(const EngineSettings &settings);

} // namespace media
