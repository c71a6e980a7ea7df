// Playback with the real engine, headless (vo=null, ao=null), against
// zelmora-devserver in a child process (its movie: an MP4 clip with ranges; its
// live channel: endless MPEG-TS paced to real time):
//  - open time: MpvPlayer from construction until initialize() completes (the
//    first decoded frame), next to bare libmpv on the same address in the same
//    run: in rounds of one of each (printed), and as Google Benchmark runs
//    (manual time);
//  - longest stalls of the UI thread while a player opens, seeks, closes, and
//    closes while its server hangs (printed before the timed runs);
//  - soak: open/close cycles alternating movie and live, with resident memory,
//    threads and open descriptors (printed before the timed runs);
//  - zap time: the main screen's state playing a live channel, channel down
//    (or up) pressed and released once, until the next channel's first frame,
//    less the pause before the chosen channel opens, next to bare libmpv
//    opening the same live address in the same rounds (printed).
//
//   BUILD/bench/player_bench [--open-rounds=N] [--zap-rounds=N] [--soak-cycles=N] [--no-soak] [--no-stalls]
//                            [--malloc-defaults] [benchmark flags]
//
// --malloc-defaults only helps read the soak's memory figures: glibc's own
// settings instead of the player's start-up ones (trimming off).
//
// The clips are made once by the server's ffmpeg step into BUILD/bench-media.

#include "bench_data.h"
#include "bench_spin.h"
#include "core/failure.h"
#include "core/log.h"
#include "media/mpv_player.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClipSeconds = 20;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pass");

// Waits block between events (no busy wait: the engine's threads share the
// cores with this one).
using bench::spinFor;
using bench::spinUntil;

// A task started on the loop; done once it completed or failed. The task runs
// on by itself (it holds the record), also when nobody waits for it any more.
struct Run {
    bool done = false;
    QString error;
};

std::shared_ptr<Run> start(QCoro::Task<void> task)
{
    auto run = std::make_shared<Run>();
    [](QCoro::Task<void> t, std::shared_ptr<Run> r) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            r->error = failureText(e);
        } catch (...) {
            r->error = QStringLiteral("unknown failure");
        }
        r->done = true;
    }(std::move(task), run);
    return run;
}

// Waits for the task; false when it failed or ran out of time.
bool finish(const std::shared_ptr<Run> &run, int limitMs = 20'000)
{
    if (!spinUntil([&] { return run->done; }, limitMs) && run->error.isEmpty())
        run->error = QStringLiteral("no answer within %1 ms").arg(limitMs);
    return run->done && run->error.isEmpty();
}

// dispose(), then the object itself, as the screen drops a player.
void close(MpvPlayer *player)
{
    auto disposed = start(player->dispose());
    finish(disposed, 5'000);
    delete player;
}

// zelmora-devserver on a free port with a temporary data folder; its output
// goes to a file there, so nothing of it runs on this process's loop.
class DevServer {
public:
    explicit DevServer(const QStringList &extraArgs = {})
    {
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--data-dir"), m_dir.path(),
                         QStringLiteral("--media-dir"), QStringLiteral(ZELMORA_BENCH_MEDIA_DIR),
                         QStringLiteral("--clip-seconds"), QString::number(kClipSeconds),
                         QStringLiteral("--xtream-user"), kUser,
                         QStringLiteral("--xtream-password"), kPassword,
                         // The zap rounds open the same channel bare beside the screen's player: the
                         // account may hold more than the one stream a viewer's account allows.
                         QStringLiteral("--max-connections"), QStringLiteral("4")};
        args += extraArgs;
        const QString log = m_dir.filePath(QStringLiteral("server.log"));
        m_process.setStandardOutputFile(log);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
        m_process.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), args);
        if (!m_process.waitForStarted(10'000))
            fail("could not start " ZELMORA_DEVSERVER_BIN);
        // The first start makes the clips with ffmpeg.
        const QString listening = QStringLiteral("listening on http://127.0.0.1:");
        QElapsedTimer waited;
        waited.start();
        while (m_port == 0) {
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > 300'000)
                fail("the server did not start");
            QThread::msleep(20);
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            const qsizetype at = text.indexOf(listening);
            if (at >= 0 && text.indexOf(QLatin1Char('\n'), at) > 0)
                m_port = text.mid(at + listening.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        }
        QFile catalogue(m_dir.filePath(QStringLiteral("catalogue.json")));
        if (!catalogue.open(QIODevice::ReadOnly))
            fail("no catalogue.json");
        const auto json = nlohmann::json::parse(catalogue.readAll().toStdString());
        m_movieId = json.at("movies").at(0).at("stream_id").get<qint64>();
        m_channelId = json.at("channels").at(0).at("stream_id").get<qint64>();
        for (int i = 0; i < 2; ++i) {
            const auto &c = json.at("channels").at(i);
            Channel channel;
            channel.id = channel.streamId.emplace(QString::number(c.at("stream_id").get<qint64>()));
            channel.name = QString::fromStdString(c.at("name").get<std::string>());
            m_channels.push_back(std::move(channel));
        }
    }
    ~DevServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    // The server's state and the end of its output, for a failed open.
    QString diagnosis()
    {
        QString out = m_process.state() == QProcess::Running
                          ? QStringLiteral("server running")
                          : QStringLiteral("server gone (exit status %1, code %2)")
                                .arg(m_process.exitStatus() == QProcess::CrashExit ? "crash" : "normal")
                                .arg(m_process.exitCode());
        for (const char *name : {"server.log", "server.err"}) {
            QFile f(m_dir.filePath(QLatin1String(name)));
            if (f.open(QIODevice::ReadOnly))
                out += QStringLiteral("\n--- %1 (end):\n%2").arg(QLatin1String(name), QString::fromUtf8(f.readAll().right(1500)));
        }
        return out;
    }

    QString movieUrl() const { return url(QStringLiteral("movie"), m_movieId, QStringLiteral("mp4")); }
    QString liveUrl() const { return url(QStringLiteral("live"), m_channelId, QStringLiteral("ts")); }
    // The first two live channels, as the catalogue lists them.
    const std::vector<Channel> &channels() const { return m_channels; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    [[noreturn]] void fail(const char *what)
    {
        std::fprintf(stderr, "devserver: %s\n", what);
        QFile err(m_dir.filePath(QStringLiteral("server.err")));
        if (err.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", err.readAll().constData());
        std::exit(2);
    }
    QString url(const QString &kind, qint64 id, const QString &ext) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2/%3/%4/%5.%6").arg(m_port).arg(kind, kUser, kPassword).arg(id).arg(ext);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    qint64 m_movieId = 0;
    qint64 m_channelId = 0;
    std::vector<Channel> m_channels;
};

DevServer *g_server = nullptr;

QString streamUrl(int stream) { return stream == 0 ? g_server->movieUrl() : g_server->liveUrl(); }

// ---------------------------------------------------------------------------
// Open time

// The bare engine, driven from this thread with blocking waits. The essential
// options are the player's: no video or audio output, and paused at the start
// as the player starts (MpvOptions::startPaused); everything else stays at
// libmpv's defaults. With playerOptions, the rest of the early options as
// MpvPlayer's constructor sets them, to tell the options' share from the wrapper's.
struct BareOpen {
    double totalMs = 0;
    double initMs = 0; // mpv_create, options and mpv_initialize
    QString error;
};

BareOpen openBare(const QByteArray &url, bool playerOptions, bool audioOut = false)
{
    BareOpen r;
    QElapsedTimer t;
    t.start();
    mpv_handle *h = mpv_create();
    mpv_set_option_string(h, "vo", "null");
    if (!audioOut)
        mpv_set_option_string(h, "ao", "null");
    mpv_set_option_string(h, "pause", "yes");
    if (playerOptions) {
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"config", "no"}, {"terminal", "no"}, {"input-default-bindings", "no"},
                 {"input-vo-keyboard", "no"}, {"osc", "no"}, {"ytdl", "no"}, {"load-scripts", "no"},
                 {"idle", "yes"}, {"keep-open", "yes"}, {"hwdec", "auto-safe"}, {"network-timeout", "60"},
                 {"cache", "yes"}, {"demuxer-max-bytes", "67108864"}, {"demuxer-max-back-bytes", "16777216"},
                 {"stream-lavf-o", "reconnect=1,reconnect_streamed=1,reconnect_delay_max=4"}})
            mpv_set_option_string(h, name, value);
    }
    if (mpv_initialize(h) < 0)
        r.error = QStringLiteral("mpv_initialize failed");
    r.initMs = double(t.nsecsElapsed()) / 1e6;
    const char *load[] = {"loadfile", url.constData(), nullptr};
    if (r.error.isEmpty() && mpv_command(h, load) < 0)
        r.error = QStringLiteral("loadfile refused");
    bool loaded = false;
    while (r.error.isEmpty()) {
        const mpv_event *e = mpv_wait_event(h, 20.0);
        if (e->event_id == MPV_EVENT_NONE)
            r.error = QStringLiteral("no first frame within 20 s");
        else if (e->event_id == MPV_EVENT_FILE_LOADED)
            loaded = true;
        else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART && loaded)
            break;
        else if (e->event_id == MPV_EVENT_END_FILE)
            r.error = QStringLiteral("the file ended: %1")
                          .arg(mpv_error_string(static_cast<const mpv_event_end_file *>(e->data)->error));
    }
    r.totalMs = double(t.nsecsElapsed()) / 1e6;
    mpv_terminate_destroy(h);
    return r;
}

// The player as the screen opens it: construction to initialize() completing.
struct PlayerOpen {
    double totalMs = 0;
    double constructMs = 0; // the constructor: mpv_create, options, mpv_initialize
    QString error;
};

PlayerOpen openPlayer(const QString &url)
{
    PlayerOpen r;
    QElapsedTimer t;
    t.start();
    auto *player = new MpvPlayer(url);
    r.constructMs = double(t.nsecsElapsed()) / 1e6;
    auto init = start(player->initialize());
    if (!finish(init))
        r.error = init->error;
    r.totalMs = double(t.nsecsElapsed()) / 1e6;
    close(player);
    media::MpvHandle::waitForTeardowns(30'000);
    return r;
}

void BM_OpenMpvPlayer(benchmark::State &state, int stream)
{
    const QString url = streamUrl(stream);
    double construct = 0;
    for (auto _ : state) {
        const PlayerOpen r = openPlayer(url);
        state.SetIterationTime(r.totalMs / 1e3);
        construct += r.constructMs;
        if (!r.error.isEmpty()) {
            state.SkipWithError(qPrintable(r.error));
            break;
        }
    }
    state.counters["construct_ms"] = benchmark::Counter(construct, benchmark::Counter::kAvgIterations);
}

void BM_OpenBareMpv(benchmark::State &state, int stream, bool playerOptions)
{
    const QByteArray url = streamUrl(stream).toUtf8();
    double init = 0;
    for (auto _ : state) {
        const BareOpen r = openBare(url, playerOptions);
        state.SetIterationTime(r.totalMs / 1e3);
        init += r.initMs;
        if (!r.error.isEmpty()) {
            state.SkipWithError(qPrintable(r.error));
            break;
        }
    }
    state.counters["init_ms"] = benchmark::Counter(init, benchmark::Counter::kAvgIterations);
}

// The same three opens in rounds, one of each per round in a rotating order,
// so that the load of a shared machine falls on all of them alike; the ratio
// is taken per round and over the medians.
template <typename T>
double medianOf(std::vector<T> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

void openRounds(int rounds)
{
    for (const int stream : {0, 1}) {
        const QString url = streamUrl(stream);
        const QByteArray url8 = url.toUtf8();
        openPlayer(url); // the first open of a kind is not counted
        openBare(url8, false);
        std::vector<double> player, construct, bare, bareInit, bareOpts, ratio, ratioOpts;
        int failures = 0;
        for (int k = 0; k < rounds; ++k) {
            PlayerOpen p;
            BareOpen b, o;
            for (int step = 0; step < 3; ++step) {
                switch ((k + step) % 3) {
                case 0: p = openPlayer(url); break;
                case 1: b = openBare(url8, false); break;
                case 2: o = openBare(url8, true); break;
                }
            }
            if (!p.error.isEmpty() || !b.error.isEmpty() || !o.error.isEmpty()) {
                if (failures++ == 0)
                    std::printf("open: failed: %s%s%s\n", qPrintable(p.error), qPrintable(b.error), qPrintable(o.error));
                continue;
            }
            player.push_back(p.totalMs);
            construct.push_back(p.constructMs);
            bare.push_back(b.totalMs);
            bareInit.push_back(b.initMs);
            bareOpts.push_back(o.totalMs);
            ratio.push_back(p.totalMs / b.totalMs);
            ratioOpts.push_back(p.totalMs / o.totalMs);
        }
        const char *name = stream == 0 ? "movie" : "live";
        std::printf("open: %s: %zu rounds, %d failed; MpvPlayer %.1f ms (constructor %.1f ms); bare libmpv %.1f ms "
                    "(create to mpv_initialize %.1f ms); bare with the player's options %.1f ms\n",
                    name, player.size(), failures, medianOf(player), medianOf(construct), medianOf(bare),
                    medianOf(bareInit), medianOf(bareOpts));
        std::printf("open: %s: MpvPlayer / bare libmpv %.2fx (medians), %.2fx (median per round); "
                    "/ bare with the player's options %.2fx (medians), %.2fx (median per round)\n",
                    name, medianOf(player) / medianOf(bare), medianOf(ratio), medianOf(player) / medianOf(bareOpts),
                    medianOf(ratioOpts));
        std::fflush(stdout);
    }
}

BENCHMARK_CAPTURE(BM_OpenMpvPlayer, movie, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenBareMpv, movie, 0, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenBareMpv, movie_player_options, 0, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenMpvPlayer, live, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenBareMpv, live, 1, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenBareMpv, live_player_options, 1, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---------------------------------------------------------------------------
// Zap time

// The main screen's state with the server's first two channels in the list on
// screen, real engine and real Clock: one channel plays, channel down (or up)
// is pressed and released once, and the other channel opens after the pause
// (its guide loads beside it, as on screen). Times come from the state's own
// log lines: the chosen channel opening ("📺 Canal"), its first frame
// ("🎞️ Primeiro quadro") and playback after the settle pause ("✅ Reproduzindo").
// Bare libmpv opens the same live address in the same round, in alternating
// order, while the state's player is paused: without audio output (as the
// open rounds) and with libmpv's default audio output, as the screen's
// players have one.
void zapRounds(int rounds)
{
    QElapsedTimer since;
    since.start();
    struct Marks {
        qint64 open = -1, frame = -1, playing = -1;
    };
    Marks marks;
    setLogSink([&](const QString &line) {
        const qint64 t = since.nsecsElapsed();
        if (line.startsWith(QStringLiteral("📺 Canal ")))
            marks.open = t;
        else if (line.startsWith(QStringLiteral("🎞️ Primeiro quadro")))
            marks.frame = t;
        else if (line.startsWith(QStringLiteral("✅ Reproduzindo")))
            marks.playing = t;
    }, true);

    auto state = std::make_unique<PlayerScreenState>();
    state->browsing().setPlaylistService(std::make_shared<XtreamService>(g_server->baseUrl(), kUser, kPassword));
    const std::vector<Channel> &channels = g_server->channels();
    state->browsing().setAllContent(content::kLive, content::ContentList::from(channels));
    state->playback().playContent(channels[0]);
    if (!spinUntil([&] { return state->playback().hasActivePlayer(); }, 30'000)) {
        std::printf("zap: the first channel did not play\n");
        setLogSink({});
        return;
    }
    spinFor(500);

    const double pauseMs = double(ZappingUnit::kOpenPauseMs);
    const double settleMs = double(PlaybackUnit::kSettleMs);
    std::vector<double> zap, afterPause, playing, pauseSeen, bare, ratio, bareAudio, ratioAudio;
    int failures = 0;
    for (int k = 0; k < rounds + 1; ++k) { // the first round is not counted
        const int step = k % 2 == 0 ? 1 : -1;
        const QByteArray target =
            QStringLiteral("http://127.0.0.1:%1/live/%2/%3/%4.ts")
                .arg(g_server->baseUrl().section(QLatin1Char(':'), -1), kUser, kPassword, channels[k % 2 == 0 ? 1 : 0].id)
                .toUtf8();
        BareOpen bAudio;
        auto bareOpen = [&] {
            if (MediaPlayer *p = state->playback().videoController())
                p->pause();
            const BareOpen b = openBare(target, false);
            spinFor(100);
            bAudio = openBare(target, false, true);
            if (MediaPlayer *p = state->playback().videoController())
                p->play();
            spinFor(300);
            return b;
        };
        BareOpen b;
        if (k % 4 < 2)
            b = bareOpen();
        marks = {};
        const qint64 released = since.nsecsElapsed();
        state->zap(step); // a press and its release
        const bool ok = spinUntil([&] { return marks.playing > released && state->playback().hasActivePlayer(); }, 30'000);
        spinFor(300);
        if (k % 4 >= 2)
            b = bareOpen();
        if (!ok || marks.open < 0 || marks.frame < 0 || !b.error.isEmpty() || !bAudio.error.isEmpty()) {
            if (failures++ == 0)
                std::printf("zap: round %d failed: %s\n", k, ok ? qPrintable(b.error) : "no playback within 30 s");
            continue;
        }
        if (k == 0)
            continue;
        const double toFrame = double(marks.frame - released) / 1e6;
        zap.push_back(toFrame - pauseMs);
        afterPause.push_back(double(marks.frame - marks.open) / 1e6);
        playing.push_back(double(marks.playing - released) / 1e6 - pauseMs - settleMs);
        pauseSeen.push_back(double(marks.open - released) / 1e6);
        bare.push_back(b.totalMs);
        bareAudio.push_back(bAudio.totalMs);
        ratio.push_back((toFrame - pauseMs) / b.totalMs);
        ratioAudio.push_back((toFrame - pauseMs) / bAudio.totalMs);
    }
    state.reset();
    media::MpvHandle::waitForTeardowns(30'000);
    setLogSink({});
    std::printf("zap: %zu rounds, %d failed; key release to first frame less the %.0f ms pause %.1f ms; "
                "from the channel opening to its first frame %.1f ms; release to playing less pause and settle %.1f ms; "
                "pause seen %.1f ms; bare libmpv %.1f ms; bare with audio output %.1f ms\n",
                zap.size(), failures, pauseMs, medianOf(zap), medianOf(afterPause), medianOf(playing), medianOf(pauseSeen),
                medianOf(bare), medianOf(bareAudio));
    std::printf("zap: zap / bare libmpv %.2fx (medians), %.2fx (median per round); to playing / bare %.2fx (medians); "
                "zap / bare with audio output %.2fx (medians), %.2fx (median per round)\n",
                medianOf(zap) / medianOf(bare), medianOf(ratio), medianOf(playing) / medianOf(bare),
                medianOf(zap) / medianOf(bareAudio), medianOf(ratioAudio));
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// UI-thread stalls

// The longest gap between ticks of a 1 ms timer on the UI thread, per phase.
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.elapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start();
        spinFor(20);
    }
    void begin()
    {
        QCoreApplication::processEvents();
        m_longest = 0;
        m_sinceTick.restart();
    }
    qint64 end()
    {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        return m_longest;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// Closing: dispose and delete, then 300 ms of the loop for anything the
// close left queued. *teardownMs: when the engine was gone (its worker's
// mpv_terminate_destroy returned), -1 when later than that.
qint64 measuredClose(StallMeter &meter, MpvPlayer *player, qint64 *teardownMs = nullptr)
{
    meter.begin();
    QElapsedTimer t;
    t.start();
    player->dispose();
    delete player;
    qint64 gone = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (gone < 0 && media::MpvHandle::pendingTeardowns() == 0)
            gone = t.elapsed();
    });
    poll.start();
    spinFor(300);
    if (teardownMs)
        *teardownMs = gone;
    return meter.end();
}

void stalls(int opens)
{
    StallMeter meter;
    std::vector<qint64> openStall[2], closeStall[2], openTime[2], construct[2], teardown[2];
    qint64 firstOpen = -1;
    for (int i = 0; i < 2 * opens; ++i) {
        const int stream = i % 2;
        QElapsedTimer t;
        meter.begin();
        t.start();
        auto *player = new MpvPlayer(streamUrl(stream));
        construct[stream].push_back(t.elapsed());
        auto init = start(player->initialize());
        const bool ok = finish(init);
        const qint64 gap = meter.end();
        if (!ok)
            std::printf("stall: open failed: %s\n", qPrintable(init->error));
        if (firstOpen < 0)
            firstOpen = gap;
        openStall[stream].push_back(gap);
        openTime[stream].push_back(t.elapsed());
        player->play();
        spinFor(200);
        qint64 gone = -1;
        closeStall[stream].push_back(measuredClose(meter, player, &gone));
        teardown[stream].push_back(gone);
        media::MpvHandle::waitForTeardowns(30'000);
    }

    // Seeks on the movie while it plays.
    std::vector<qint64> seekStall, seekTime;
    {
        auto *player = new MpvPlayer(g_server->movieUrl());
        finish(start(player->initialize()));
        player->play();
        spinFor(300);
        for (const qint64 to : {10'000, 2'000, 15'000, 500, 18'000, 6'000, 12'000, 1'000}) {
            meter.begin();
            QElapsedTimer t;
            t.start();
            auto seek = start(player->seekTo(to));
            if (!finish(seek))
                std::printf("stall: seek to %lld ms failed: %s\n", to, qPrintable(seek->error));
            seekTime.push_back(t.elapsed());
            seekStall.push_back(meter.end());
            spinFor(150);
        }
        close(player);
        media::MpvHandle::waitForTeardowns(30'000);
    }

    // Closing while the server never answers: the player waits for its
    // headers when it is dropped.
    std::vector<qint64> hangOpenStall, hangCloseStall, hangTeardown;
    {
        DevServer hanging({QStringLiteral("--fault"), QStringLiteral("/movie=hang")});
        for (int i = 0; i < 5; ++i) {
            meter.begin();
            auto *player = new MpvPlayer(hanging.movieUrl());
            auto init = start(player->initialize());
            spinFor(500);
            hangOpenStall.push_back(meter.end());
            if (init->done)
                std::printf("stall: the hanging server answered: %s\n", qPrintable(init->error));
            QElapsedTimer t;
            t.start();
            qint64 gone = -1;
            hangCloseStall.push_back(measuredClose(meter, player, &gone));
            finish(init, 5'000);
            const bool down = media::MpvHandle::waitForTeardowns(120'000);
            hangTeardown.push_back(gone >= 0 ? gone : down ? t.elapsed() : -1);
        }
    }

    auto maxOf = [](const std::vector<qint64> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    auto list = [](const std::vector<qint64> &v) {
        QStringList parts;
        for (qint64 x : v)
            parts << QString::number(x);
        return parts.join(QLatin1Char(' '));
    };
    std::printf("stall: open movie max %lld ms [%s], open time median %lld ms\n", maxOf(openStall[0]),
                qPrintable(list(openStall[0])), qint64(medianOf(openTime[0])));
    std::printf("stall: open live max %lld ms [%s], open time median %lld ms\n", maxOf(openStall[1]),
                qPrintable(list(openStall[1])), qint64(medianOf(openTime[1])));
    std::printf("stall: first open in the process %lld ms; MpvPlayer constructor (mpv_create, mpv_initialize) "
                "movie [%s] live [%s] ms\n",
                firstOpen, qPrintable(list(construct[0])), qPrintable(list(construct[1])));
    std::printf("stall: seek max %lld ms [%s], seek time median %lld ms\n", maxOf(seekStall),
                qPrintable(list(seekStall)), qint64(medianOf(seekTime)));
    std::printf("stall: close movie max %lld ms [%s], engine torn down after [%s] ms\n", maxOf(closeStall[0]),
                qPrintable(list(closeStall[0])), qPrintable(list(teardown[0])));
    std::printf("stall: close live max %lld ms [%s], engine torn down after [%s] ms\n", maxOf(closeStall[1]),
                qPrintable(list(closeStall[1])), qPrintable(list(teardown[1])));
    std::printf("stall: open hanging max %lld ms [%s]\n", maxOf(hangOpenStall), qPrintable(list(hangOpenStall)));
    std::printf("stall: close hanging max %lld ms [%s], engine torn down after [%s] ms\n", maxOf(hangCloseStall),
                qPrintable(list(hangCloseStall)), qPrintable(list(hangTeardown)));
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Soak

// A "Name:   N kB" line of /proc/self/status, in MB: VmRSS, RssAnon (heap,
// stacks), RssFile (mapped libraries).
double statusMb(const char *name = "VmRSS")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double residentMb() { return statusMb(); }

int countEntries(const char *dir)
{
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// Where each open descriptor points, to name the ones a run leaves behind.
QStringList descriptors()
{
    QStringList out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(it->path(), linkError);
        if (target.filename() == "fd" && target.parent_path().parent_path() == "/proc")
            continue; // this listing's own
        out << QString::fromStdString(it->path().filename().string() + " -> " + target.string());
    }
    return out;
}

struct Sample {
    double rssMb = 0;
    double anonMb = 0;
    int threads = 0;
    int fds = 0;
    int threadsIdle = 0; // after the teardown pool's idle threads expired
    int fdsIdle = 0;
    double heapInUseMb = 0; // malloc: allocated, all arenas
    double heapFreeMb = 0;  // malloc: free but kept in the arenas
    QStringList fdTargets;
};

Sample sample()
{
    const struct mallinfo2 mi = mallinfo2();
    Sample s;
    s.rssMb = residentMb();
    s.anonMb = statusMb("RssAnon");
    s.threads = countEntries("/proc/self/task");
    s.fds = countEntries("/proc/self/fd");
    s.fdsIdle = s.fds;
    s.heapInUseMb = double(mi.uordblks + mi.hblkhd) / (1 << 20);
    s.heapFreeMb = double(mi.fordblks) / (1 << 20);
    s.fdTargets = descriptors();
    return s;
}

Sample settle(int *teardownMs)
{
    QElapsedTimer t;
    t.start();
    media::MpvHandle::waitForTeardowns(120'000);
    if (teardownMs)
        *teardownMs = int(t.elapsed());
    QCoreApplication::processEvents();
    Sample s = sample();
    spinFor(2500);
    s.threadsIdle = countEntries("/proc/self/task");
    s.fdsIdle = countEntries("/proc/self/fd");
    s.fdTargets = descriptors();
    return s;
}

void soak(int cycles, int playMs)
{
    std::printf("soak: before the first cycle: rss %.1f MB (anonymous %.1f MB)\n", residentMb(), statusMb("RssAnon"));
    const int baseline = std::min(20, cycles);
    Sample first;
    int failures = 0;
    int maxPending = 0;
    QString firstError;
    QElapsedTimer total;
    total.start();
    for (int i = 1; i <= cycles; ++i) {
        auto *player = new MpvPlayer(streamUrl((i - 1) % 2));
        auto init = start(player->initialize());
        if (!finish(init)) {
            if (failures++ == 0) {
                firstError = QStringLiteral("cycle %1: %2").arg(i).arg(init->error);
                std::printf("soak: first failed open, %s\n", qPrintable(g_server->diagnosis()));
            }
        } else {
            player->play();
            spinFor(playMs);
        }
        close(player);
        maxPending = std::max(maxPending, media::MpvHandle::pendingTeardowns());
        if (i == baseline) {
            first = settle(nullptr);
            std::printf("soak: cycle %d: rss %.1f MB (anonymous %.1f MB; heap in use %.1f MB, free in arenas %.1f MB), "
                        "threads %d (%d idle), fds %d (%d idle)\n",
                        i, first.rssMb, first.anonMb, first.heapInUseMb, first.heapFreeMb, first.threads, first.threadsIdle, first.fds,
                        first.fdsIdle);
        } else if (i % 50 == 0) {
            const Sample now = sample();
            std::printf("soak: cycle %d: rss %.1f MB (heap in use %.1f MB, free in arenas %.1f MB), threads %d, fds %d, "
                        "teardowns pending %d\n",
                        i, now.rssMb, now.heapInUseMb, now.heapFreeMb, now.threads, now.fds,
                        media::MpvHandle::pendingTeardowns());
        }
        std::fflush(stdout);
    }
    const qint64 seconds = total.elapsed() / 1000;
    int teardownMs = 0;
    const Sample last = settle(&teardownMs);
    std::printf("soak: end after %d cycles: rss %.1f MB (anonymous %.1f MB; heap in use %.1f MB, free in arenas %.1f "
                "MB), threads %d (%d idle), fds %d (%d idle); last teardowns took %d ms\n",
                cycles, last.rssMb, last.anonMb, last.heapInUseMb, last.heapFreeMb, last.threads, last.threadsIdle, last.fds,
                last.fdsIdle, teardownMs);
    // How much of it is freed heap the allocator keeps (not a leak).
    malloc_trim(0);
    std::printf("soak: rss after malloc_trim(0): %.1f MB\n", residentMb());
    for (const QString &fd : last.fdTargets) {
        if (!first.fdTargets.contains(fd))
            std::printf("soak: descriptor open now, not at cycle %d: %s\n", baseline, qPrintable(fd));
    }
    std::printf("soak: %d cycles in %lld s, %d failed opens%s%s; rss growth after cycle %d: %.1f MB; threads %d -> %d "
                "(idle %d -> %d); fds %d -> %d (idle %d -> %d); heap in use %.1f -> %.1f MB; most teardowns pending at once %d\n",
                cycles, seconds, failures, firstError.isEmpty() ? "" : ", first: ", qPrintable(firstError), baseline,
                last.rssMb - first.rssMb, first.threads, last.threads, first.threadsIdle, last.threadsIdle, first.fds,
                last.fds, first.fdsIdle, last.fdsIdle, first.heapInUseMb, last.heapInUseMb, maxPending);
    std::fflush(stdout);
}

void printEngine()
{
    mpv_handle *h = mpv_create();
    mpv_set_option_string(h, "vo", "null");
    mpv_set_option_string(h, "ao", "null");
    mpv_initialize(h);
    char *version = mpv_get_property_string(h, "mpv-version");
    char *ffmpeg = mpv_get_property_string(h, "ffmpeg-version");
    const unsigned long api = mpv_client_api_version();
    std::printf("engine: %s, FFmpeg %s, client API %lu.%lu, Qt %s\n", version ? version : "?", ffmpeg ? ffmpeg : "?",
                api >> 16, api & 0xffff, qVersion());
    mpv_free(version);
    mpv_free(ffmpeg);
    mpv_terminate_destroy(h);
}

// Takes "--name=value" or "--name" out of argv.
bool takeFlag(int &argc, char **argv, const char *name, QByteArray *value = nullptr)
{
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, n) != 0 || (argv[i][n] != '\0' && argv[i][n] != '='))
            continue;
        if (value)
            *value = argv[i][n] == '=' ? QByteArray(argv[i] + n + 1) : QByteArray();
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray cycles = "300";
    takeFlag(argc, argv, "--soak-cycles", &cycles);
    const bool noSoak = takeFlag(argc, argv, "--no-soak");
    const bool noStalls = takeFlag(argc, argv, "--no-stalls");
    QByteArray rounds = "30";
    takeFlag(argc, argv, "--open-rounds", &rounds);
    QByteArray zaps = "20";
    takeFlag(argc, argv, "--zap-rounds", &zaps);
    // Only to tell retained heap from leaks: the player's own start-up turns trimming off.
    const bool mallocDefaults = takeFlag(argc, argv, "--malloc-defaults");

    if (mallocDefaults)
        setLogStream(nullptr);
    else
        bench::prepareProcess();
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // mpv refuses any other

    printEngine();
    DevServer server;
    g_server = &server;
    if (!noStalls)
        stalls(5); // first: its first open is the process's first
    if (rounds.toInt() > 0)
        openRounds(rounds.toInt());
    if (zaps.toInt() > 0)
        zapRounds(zaps.toInt());
    if (!noSoak)
        soak(std::max(1, cycles.toInt()), 100);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server = nullptr;
    return 0;
}
