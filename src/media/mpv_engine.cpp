#include "mpv_engine.h"

#include "mpv_properties.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <mpv/client.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace media {

// Engines start and end here: mpv_initialize takes tens of ms, and
// mpv_terminate_destroy can wait on the network.
QThreadPool &enginePool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(4);
        pool.setExpiryTimeout(2000);
        return true;
    }();
    (void)configured;
    return pool;
}

namespace {

void setOption(mpv_handle *h, const char *name, const QByteArray &value) { mpv_set_option_string(h, name, value.constData()); }

std::mutex g_teardownMutex;
std::condition_variable g_teardownDone;
int g_teardowns = 0;

} // namespace

MpvHandle::~MpvHandle()
{
    mpv_handle *handle = m_handle;
    if (!handle)
        return;
    {
        std::lock_guard lock(g_teardownMutex);
        ++g_teardowns;
    }
    // The waiters of closedSignal() resume on the application's thread.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    enginePool().start([handle, closed = m_closed, app] {
        mpv_terminate_destroy(handle);
        if (app)
            QMetaObject::invokeMethod(app.data(), [closed] { closed->succeed(); }, Qt::QueuedConnection);
        std::lock_guard lock(g_teardownMutex);
        --g_teardowns;
        g_teardownDone.notify_all();
    });
}

int MpvHandle::pendingTeardowns()
{
    std::lock_guard lock(g_teardownMutex);
    return g_teardowns;
}

bool MpvHandle::waitForTeardowns(int timeoutMs)
{
    std::unique_lock lock(g_teardownMutex);
    return g_teardownDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_teardowns == 0; });
}

mpv_handle *createEngine(const EngineSettings &settings)
{
    // A worker thread: creating and initialising the engine takes 10 to 40 ms.
    mpv_handle *h = mpv_create();
    if (!h)
        return nullptr;
    const MpvOptions &o = settings.options;
    setOption(h, "config", "no");
    setOption(h, "terminal", "no");
    setOption(h, "input-default-bindings", "no");
    setOption(h, "input-vo-keyboard", "no");
    setOption(h, "osc", "no");
    setOption(h, "ytdl", "no");
    setOption(h, "load-scripts", "no");
    setOption(h, "idle", "yes");
    setOption(h, "keep-open", "yes");
    setOption(h, "hwdec", "auto-safe");
    setOption(h, "network-timeout", QByteArray::number(o.networkTimeoutSeconds));
    setOption(h, "cache", "yes");
    setOption(h, "demuxer-max-bytes", QByteArray::number(o.demuxerCacheBytes));
    setOption(h, "demuxer-max-back-bytes", QByteArray::number(o.demuxerBackCacheBytes));
    // Files (movies, episodes) ride out short drops and a server's passing 5xx
    // answers. Not reconnect_streamed: on a live stream that a panel closes
    // after a few KB, FFmpeg reconnects at once after every piece, ten times
    // or more before any stop reaches it; a live drop is the playback unit's
    // to reopen, at once and then on its ladder. Never reconnect_at_eof: it
    // loops HLS playlists and finite files at their end. The player counts
    // these reconnects (noteEngineReconnect) and takes over from a run of them.
    setOption(h, "stream-lavf-o", "reconnect=1,reconnect_on_http_error=5xx,reconnect_delay_max=2");
    setOption(h, "vo", o.video == MpvOptions::Video::Render ? "libmpv" : "null");
    if (!o.audio)
        setOption(h, "ao", "null");
    setOption(h, "pause", o.startPaused ? "yes" : "no");
    setOption(h, "volume", QByteArray::number(settings.volume));
    setOption(h, "mute", settings.muted ? "yes" : "no");
    if (mpv_initialize(h) < 0) {
        mpv_terminate_destroy(h);
        return nullptr;
    }
    mpv_request_log_messages(h, "warn");
    mpvprop::observeAll(h);
    return h;
}

} // namespace media
