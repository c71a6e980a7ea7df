// MpvPlayer on the real engine, headless (vo=null, ao=null): clips made by
// ffmpeg at test time, served by the loopback fixture server as a file that
// can seek, as an endless live stream, or not at all (404, refused, hanging).
// A clip with two dubbed audio tracks and a subtitle track drives the track
// menu and the stream information of the controls.

#include "await.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "media_clips.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "media/mpv_player.h"
#include "playback/playback_controls.h"

#include <mpv/client.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFile>
#include <QTcpServer>
#include <QUrl>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using test::FixtureResponse;
using test::FixtureServer;

namespace {

constexpr qint64 kClipMs = 6000;
constexpr int kOpenGuardMs = 15000; // real time; a stuck open fails the test instead of hanging it

QByteArray clipBytes(const test::ClipSpec &spec)
{
    const QString path = test::ensureClip(spec);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The failure text of a task that should fail; empty when it succeeded.
QString failureOf(QCoro::Task<void> task, int guardMs = kOpenGuardMs)
{
    try {
        test::await(std::move(task), guardMs);
    } catch (const std::exception &e) {
        return failureText(e);
    }
    return {};
}

// The kind a player's awaitable failed with; none when it did not fail as a player fails.
std::optional<MediaError::Kind> failureKindOf(QCoro::Task<void> task, int guardMs = kOpenGuardMs)
{
    try {
        test::await(std::move(task), guardMs);
    } catch (const MediaException &e) {
        return e.error().kind;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// An address on loopback where nothing listens.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/live/1.ts").arg(port);
}

class MpvPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_mp4 = clipBytes({QStringLiteral("mpv-player-6s.mp4"), kClipMs / 1000.0});
        s_ts = clipBytes({QStringLiteral("mpv-player-live-4s.ts"), 4.0});
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_mp4.isEmpty()) << "ffmpeg could not make the MP4 clip";
        ASSERT_FALSE(s_ts.isEmpty()) << "ffmpeg could not make the TS clip";
        server->route(QStringLiteral("/movie/1.mp4"), FixtureResponse::file(s_mp4, "video/mp4"));
        // A live channel: the clip over and over, sent faster than it plays.
        server->route(QStringLiteral("/live/1.ts"), FixtureResponse::stream(s_ts, "video/mp2t", 16 * 1024, 20, true));
    }

    void TearDown() override
    {
        players.clear();
        server.reset();
        // Every engine this test made is gone before the next one starts.
        EXPECT_TRUE(media::MpvHandle::waitForTeardowns(10000));
    }

    MpvPlayer *make(const QString &url, MpvOptions options = {})
    {
        players.push_back(std::make_unique<MpvPlayer>(url, std::move(options)));
        return players.back().get();
    }

    MpvPlayer *openMovie()
    {
        MpvPlayer *p = make(server->url(QStringLiteral("/movie/1.mp4")).toString());
        test::await(p->initialize(), kOpenGuardMs);
        return p;
    }

    static inline QByteArray s_mp4;
    static inline QByteArray s_ts;
    std::unique_ptr<FixtureServer> server = std::make_unique<FixtureServer>();
    std::vector<std::unique_ptr<MpvPlayer>> players;
};

// ---- opening

TEST_F(MpvPlayerTest, Mp4OpensPausedWithItsDurationAndPlays)
{
    MpvPlayer *p = make(server->url(QStringLiteral("/movie/1.mp4")).toString());
    EXPECT_FALSE(p->isInitialized());

    test::await(p->initialize(), kOpenGuardMs);
    EXPECT_TRUE(p->isInitialized());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
    EXPECT_NEAR(double(p->durationMs()), double(kClipMs), 250.0);
    EXPECT_TRUE(p->isPaused());
    EXPECT_TRUE(p->isSeekable());

    const qint64 start = p->positionMs();
    p->play();
    EXPECT_TRUE(test::waitUntil([&] { return p->positionMs() >= start + 300; })) << p->positionMs();
    EXPECT_FALSE(p->isPaused());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
}

TEST_F(MpvPlayerTest, LiveTsStreamOpensWithoutDuration)
{
    MpvPlayer *p = make(server->url(QStringLiteral("/live/1.ts")).toString());
    test::await(p->initialize(), kOpenGuardMs);
    EXPECT_TRUE(p->isInitialized());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
    EXPECT_EQ(p->durationMs(), 0);
    EXPECT_FALSE(p->isSeekable());

    // Still no length while it plays and the engine reads further.
    p->play();
    EXPECT_TRUE(test::waitUntil([&] { return p->positionMs() >= 500; })) << p->positionMs();
    EXPECT_EQ(p->durationMs(), 0);
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
}

// A live stream whose server closes it after one pass of the clip: the engine
// holds the file at its end, paused. Each reopen must play, not open paused.
TEST_F(MpvPlayerTest, AStreamThatEndedPlaysAgainAfterEveryReopen)
{
    server->route(QStringLiteral("/live/once.ts"), FixtureResponse::stream(s_ts, "video/mp2t", 64 * 1024, 10, false));
    MpvPlayer *p = make(server->url(QStringLiteral("/live/once.ts")).toString());
    p->setLive(true);
    test::await(p->initialize(), kOpenGuardMs);
    p->play();
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(test::waitUntil([&] { return p->hasDropped(); }, test::kHangGuardMs)) << "round " << round;
        test::await(p->reopen(0), kOpenGuardMs);
        // Forward movement only: the new connection starts the clip again.
        qint64 last = p->positionMs();
        qint64 forward = 0;
        const bool moved = test::waitUntil(
            [&] {
                const qint64 now = p->positionMs();
                forward += std::max<qint64>(0, now - last);
                last = now;
                return forward >= 500;
            },
            test::kHangGuardMs);
        ASSERT_TRUE(moved) << "round " << round << ": paused " << p->isPaused() << ", at " << p->positionMs() << " ms";
        EXPECT_FALSE(p->isPaused()) << "round " << round;
    }
}

// A movie from a server without byte ranges cannot seek, but its header
// still gives its length: it must not pass for a zero-length (offline) stream.
// A player that draws attaches its video item's renderer when the engine
// exists; the load waits behind one gate until the render context is ready or
// known not to come, then goes (without video when it cannot come). Without a
// display here, "ready" is not reached; the other ways through the gate are.
TEST_F(MpvPlayerTest, TheLoadWaitsForTheRendererAndGoesWithoutVideoWhenItCannotCome)
{
    enum class Way { UnavailableBeforeTheEngine, UnavailableAfterAttaching, DisposedWhileAttached };
    const struct {
        const char *name;
        Way way;
    } cases[] = {
        {"unavailable before the engine exists", Way::UnavailableBeforeTheEngine},
        {"attached, then unavailable", Way::UnavailableAfterAttaching},
        {"attached, then the player goes", Way::DisposedWhileAttached},
    };
    const QString path = QStringLiteral("/movie/1.mp4");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        server->clearRequests();
        MpvOptions options;
        options.video = MpvOptions::Video::Render;
        MpvPlayer *p = make(server->url(path).toString(), options);
        ASSERT_TRUE(p->wantsRenderer());
        bool engineReady = false;
        QObject::connect(p, &MpvPlayer::handleReady, p, [&] {
            engineReady = true;
            if (c.way != Way::UnavailableBeforeTheEngine)
                p->attachRenderer();
        });
        if (c.way == Way::UnavailableBeforeTheEngine)
            p->rendererUnavailable(QStringLiteral("Sem contexto"));
        QCoro::Task<void> opening = p->initialize();
        ASSERT_TRUE(test::waitUntil([&] { return engineReady; }));
        if (c.way == Way::UnavailableBeforeTheEngine) {
            test::await(std::move(opening), kOpenGuardMs);
            EXPECT_TRUE(p->isInitialized());
            EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Sem contexto: vídeo sem imagem (vo=null)")));
            continue;
        }
        // The engine exists and the renderer is attached: nothing is asked of the server yet.
        test::settle();
        EXPECT_TRUE(server->requestsTo(path).isEmpty());
        EXPECT_FALSE(p->isInitialized());
        if (c.way == Way::UnavailableAfterAttaching) {
            p->rendererUnavailable(QStringLiteral("Sem OpenGL"));
            test::await(std::move(opening), kOpenGuardMs);
            EXPECT_TRUE(p->isInitialized());
            EXPECT_FALSE(server->requestsTo(path).isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Sem OpenGL: vídeo sem imagem (vo=null)")));
        } else {
            test::await(p->dispose());
            EXPECT_TRUE(failureOf(std::move(opening)).contains(QStringLiteral("O reprodutor foi descartado")));
            EXPECT_TRUE(server->requestsTo(path).isEmpty());
        }
    }
}

TEST_F(MpvPlayerTest, Mp4WithoutRangesKeepsItsDuration)
{
    server->route(QStringLiteral("/movie/plain.mp4"), FixtureResponse::text(s_mp4, "video/mp4"));
    MpvPlayer *p = make(server->url(QStringLiteral("/movie/plain.mp4")).toString());
    test::await(p->initialize(), kOpenGuardMs);
    EXPECT_TRUE(p->isInitialized());
    EXPECT_FALSE(p->isSeekable());
    EXPECT_NEAR(double(p->durationMs()), double(kClipMs), 250.0);
}

// ---- failing to open

TEST_F(MpvPlayerTest, NotFoundNamesTheStatus)
{
    MpvPlayer *p = make(server->url(QStringLiteral("/live/missing.ts")).toString());
    const QString failure = failureOf(p->initialize());
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(p->isInitialized());
    EXPECT_TRUE(p->hasError());
    EXPECT_TRUE(p->errorDescription().contains(QLatin1String("404"))) << p->errorDescription().toStdString();
    EXPECT_TRUE(failure.contains(p->errorDescription())) << failure.toStdString();
    EXPECT_EQ(p->errorKind(), MediaError::Kind::OpenFailed);
    // A later wait fails the same way.
    EXPECT_EQ(failureKindOf(p->initialize()), MediaError::Kind::OpenFailed);
    EXPECT_EQ(failureKindOf(p->seekTo(1000)), MediaError::Kind::NotOpen);
}

// Addresses that never reach a server: the description carries the engine's reason.
struct UnreachableCase {
    const char *name;
    std::function<QString()> url;
    const char *reason;
    MediaError::Kind kind = MediaError::Kind::OpenFailed;
};
void PrintTo(const UnreachableCase &c, std::ostream *os) { *os << c.name; }

class MpvPlayerUnreachableTest : public MpvPlayerTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(MpvPlayerUnreachableTest, FailsWithAClearReason)
{
    MpvPlayer *p = make(GetParam().url());
    const QString failure = failureOf(p->initialize());
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(p->isInitialized());
    const QString &why = p->errorDescription();
    EXPECT_TRUE(why.startsWith(QStringLiteral("Não foi possível reproduzir o vídeo: "))) << why.toStdString();
    EXPECT_TRUE(why.contains(QLatin1String(GetParam().reason))) << why.toStdString();
    EXPECT_TRUE(failure.contains(why)) << failure.toStdString();
    EXPECT_EQ(p->errorKind(), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MpvPlayerUnreachableTest,
    ::testing::Values(UnreachableCase{"RefusedConnection", closedPortUrl, "Connection refused"},
                      UnreachableCase{"UnclosedBracket", [] { return QStringLiteral("http://[::1/live/1.ts"); },
                                      "Port missing"},
                      UnreachableCase{"PortOutOfRange", [] { return QStringLiteral("http://127.0.0.1:99999/live/1.ts"); },
                                      "Port missing"},
                      UnreachableCase{"NoScheme", [] { return QStringLiteral("live 1 ts"); }, "No such file"},
                      UnreachableCase{"Empty", [] { return QString(); }, "Cannot open file"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MpvPlayerTest, HangingServerLeavesOpenPendingAndDisposeReturnsAtOnce)
{
    ManualClock clock;
    ClockOverride useClock(&clock);
    server->route(QStringLiteral("/live/hang.ts"), FixtureResponse::hang());
    MpvPlayer *p = make(server->url(QStringLiteral("/live/hang.ts")).toString());

    auto opening = Clock::instance().timeout(p->initialize(), 10000);
    ASSERT_TRUE(test::waitUntil([&] { return !server->requestsTo(QStringLiteral("/live/hang.ts")).isEmpty(); }));
    clock.advance(10000);
    EXPECT_THROW(test::await(std::move(opening)), TimeoutException);
    EXPECT_FALSE(p->isInitialized());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();

    // The request still hangs (the engine would wait 60 s for it): dispose()
    // does not wait for it.
    test::await(p->dispose(), 5000);
    EXPECT_TRUE(p->isDisposed());
}

// ---- seeking

TEST_F(MpvPlayerTest, SeekLandsNearItsTarget)
{
    // A cache much smaller than the file: seeks ask the server for ranges.
    MpvOptions options;
    options.demuxerCacheBytes = 64 * 1024;
    options.demuxerBackCacheBytes = 16 * 1024;
    MpvPlayer *p = make(server->url(QStringLiteral("/movie/1.mp4")).toString(), std::move(options));
    test::await(p->initialize(), kOpenGuardMs);
    // Forward, back, and past the end (which stops at the end).
    for (const qint64 target : {4000, 1000, 2500, 60000}) {
        test::await(p->seekTo(target), kOpenGuardMs);
        EXPECT_NEAR(double(p->positionMs()), double(std::min(target, kClipMs)), 1000.0) << "seek to " << target;
        EXPECT_LE(p->positionMs(), p->durationMs()) << "seek to " << target;
    }
    p->play();
    test::await(p->seekTo(3000), kOpenGuardMs);
    EXPECT_NEAR(double(p->positionMs()), 3000.0, 1000.0) << "seek while playing";
    const auto requests = server->requestsTo(QStringLiteral("/movie/1.mp4"));
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const test::RecordedRequest &r) {
        return r.header("Range").startsWith("bytes=") && !r.header("Range").startsWith("bytes=0-");
    })) << "the seeks were served from the cache";
}

TEST_F(MpvPlayerTest, SeekBeforeOpenFails)
{
    MpvPlayer *p = make(server->url(QStringLiteral("/movie/1.mp4")).toString());
    EXPECT_EQ(failureKindOf(p->seekTo(1000)), MediaError::Kind::Disposed); // no engine yet
}

// ---- disposing

TEST_F(MpvPlayerTest, DisposeFailsAPendingOpenAndTwiceIsHarmless)
{
    server->route(QStringLiteral("/live/hang.ts"), FixtureResponse::hang());
    MpvPlayer *p = make(server->url(QStringLiteral("/live/hang.ts")).toString());
    QCoro::Task<void> opening = p->initialize();
    ASSERT_TRUE(test::waitUntil([&] { return !server->requestsTo(QStringLiteral("/live/hang.ts")).isEmpty(); }));

    test::await(p->dispose());
    EXPECT_EQ(failureKindOf(std::move(opening), 2000), MediaError::Kind::Disposed);
    EXPECT_TRUE(p->isDisposed());

    EXPECT_NO_THROW(test::await(p->dispose()));
    EXPECT_TRUE(p->isDisposed());
    EXPECT_EQ(failureKindOf(p->initialize(), 2000), MediaError::Kind::Disposed);
    EXPECT_EQ(failureKindOf(p->seekTo(0), 2000), MediaError::Kind::Disposed);
    EXPECT_FALSE(p->errorKind().has_value()) << "disposing is not an error";
    p->play();
    p->setVolume(50);
    EXPECT_EQ(p->sharedHandle(), nullptr);
}

TEST_F(MpvPlayerTest, EventsQueuedBeforeDisposeChangeNothing)
{
    MpvPlayer *p = openMovie();
    ASSERT_TRUE(p->isPaused());
    bool changed = false;
    QObject watcher;
    QObject::connect(p, &MediaPlayer::stateChanged, &watcher, [&] { changed = true; });
    QObject::connect(p, &MediaPlayer::positionChanged, &watcher, [&] { changed = true; });

    // The engine answers play() from its own thread: its wake-up queues a
    // call onto this thread, which runs only after dispose().
    p->play();
    QElapsedTimer waited;
    waited.start();
    while (!p->hasQueuedEvents() && waited.elapsed() < 5000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(p->hasQueuedEvents());
    const qint64 position = p->positionMs();
    test::await(p->dispose());
    changed = false;

    test::settle(); // delivers the drain queued before dispose()
    EXPECT_FALSE(changed);
    EXPECT_TRUE(p->isPaused());
    EXPECT_EQ(p->positionMs(), position);
    EXPECT_TRUE(p->isInitialized());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
}

// ---- secrets

class MpvPlayerScrubTest : public MpvPlayerTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MpvPlayerScrubTest, ErrorsNeverShowThePassword)
{
    const QString password = QString::fromUtf8(GetParam());
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    MpvOptions options;
    options.scrub = [password](const QString &text) { return maskSecrets(text, password); };
    MpvPlayer *p = make(server->baseUrl() + QStringLiteral("/live/viewer/") + encoded + QStringLiteral("/1.ts"),
                        std::move(options));

    const QString failure = failureOf(p->initialize());
    EXPECT_TRUE(p->errorDescription().contains(QLatin1String("404"))) << p->errorDescription().toStdString();
    for (const QString &text : {p->errorDescription(), failure}) {
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
        EXPECT_FALSE(text.contains(encoded)) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, MpvPlayerScrubTest, ::testing::Values("hunter2secret", "p@ss w/rd%"));

// ---- tracks and stream information

const test::ClipSpec kTracksClip{QStringLiteral("mpv-player-tracks-6s.mkv"),
                                 kClipMs / 1000.0,
                                 320,
                                 240,
                                 true,
                                 {{QStringLiteral("por"), QStringLiteral("Dublado")}, {QStringLiteral("eng"), QStringLiteral("Original")}},
                                 {{QStringLiteral("por"), QStringLiteral("Legendas")}}};

// The track the engine plays of a kind ("audio", "sub"), read from mpv; 0 for none.
int engineTrack(MpvPlayer *p, const char *kind)
{
    const QByteArray name = QByteArray("current-tracks/") + kind + "/id";
    int64_t id = 0;
    if (!p->sharedHandle() || mpv_get_property(p->sharedHandle()->get(), name.constData(), MPV_FORMAT_INT64, &id) < 0)
        return 0;
    return int(id);
}

// The menu as the viewer reads it: "kind id label", a "*" on the chosen ones.
QStringList menuOf(const PlaybackControls &controls)
{
    QStringList out;
    for (const QVariant &v : controls.trackOptions()) {
        const QVariantMap m = v.toMap();
        out << QStringLiteral("%1%2 %3 %4")
                   .arg(m.value(QStringLiteral("selected")).toBool() ? QStringLiteral("*") : QString(),
                        m.value(QStringLiteral("kind")).toString(), m.value(QStringLiteral("id")).toString(),
                        m.value(QStringLiteral("label")).toString());
    }
    return out;
}

QString statsText(const MediaPlayer &p)
{
    QStringList out;
    const QVariantMap m = p.streamStatsMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        out << it.key() + QLatin1Char('=') + it.value().toString();
    return out.join(QLatin1Char(' '));
}

class MpvPlayerTracksTest : public MpvPlayerTest {
protected:
    void SetUp() override
    {
        MpvPlayerTest::SetUp();
        clip = test::ensureClip(kTracksClip);
        ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip with tracks";
    }
    QString clip;
};

TEST_F(MpvPlayerTracksTest, MenuListsTheStreamsTracksAndSwitchingChangesWhatTheEnginePlays)
{
    ScaledClock clock(0.02);
    ClockOverride useClock(&clock);
    MpvPlayer *p = make(clip);
    test::await(p->initialize(), kOpenGuardMs);
    PlaybackControls controls(p, {}); // plays at once
    ASSERT_TRUE(test::waitUntil([&] { return p->audioTracks().size() == 2 && p->subtitleTracks().size() == 1; }))
        << menuOf(controls).join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(engineTrack(p, "audio"), 1);

    // Whatever subtitle the engine chose by itself, the menu marks the same.
    const int sub = engineTrack(p, "sub");
    EXPECT_EQ(menuOf(controls), (QStringList{QStringLiteral("*audio 1 Português (Dublado)"),
                                             QStringLiteral("audio 2 Inglês (Original)"),
                                             QStringLiteral("%1subtitle 0 Desligado").arg(sub == 0 ? "*" : ""),
                                             QStringLiteral("%1subtitle 1 Português (Legendas)").arg(sub == 1 ? "*" : "")}));

    // Each choice, while playing: the engine plays it, and the menu follows the engine.
    struct Switch {
        const char *kind;
        int id;
        int audio; // what the engine then plays
        int subtitle;
        QStringList menu;
    };
    const Switch switches[] = {
        {"audio", 2, 2, sub, {}},
        {"subtitle", 1, 2, 1,
         {QStringLiteral("audio 1 Português (Dublado)"), QStringLiteral("*audio 2 Inglês (Original)"),
          QStringLiteral("subtitle 0 Desligado"), QStringLiteral("*subtitle 1 Português (Legendas)")}},
        {"subtitle", 0, 2, 0,
         {QStringLiteral("audio 1 Português (Dublado)"), QStringLiteral("*audio 2 Inglês (Original)"),
          QStringLiteral("*subtitle 0 Desligado"), QStringLiteral("subtitle 1 Português (Legendas)")}},
        {"audio", 1, 1, 0,
         {QStringLiteral("*audio 1 Português (Dublado)"), QStringLiteral("audio 2 Inglês (Original)"),
          QStringLiteral("*subtitle 0 Desligado"), QStringLiteral("subtitle 1 Português (Legendas)")}},
    };
    for (const Switch &s : switches) {
        const QString step = QStringLiteral("%1 %2").arg(QLatin1String(s.kind)).arg(s.id);
        controls.selectTrack(QLatin1String(s.kind), s.id);
        EXPECT_TRUE(test::waitUntil([&] { return engineTrack(p, "audio") == s.audio && engineTrack(p, "sub") == s.subtitle; }))
            << step.toStdString() << ": audio " << engineTrack(p, "audio") << ", subtitle " << engineTrack(p, "sub");
        if (!s.menu.isEmpty()) {
            EXPECT_TRUE(test::waitUntil([&] { return menuOf(controls) == s.menu; }))
                << step.toStdString() << ": " << menuOf(controls).join(QStringLiteral(" | ")).toStdString();
        }
    }
    EXPECT_FALSE(p->isPaused());
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();

    // A track the stream does not have changes nothing.
    for (const auto &[kind, id] : {std::pair{"audio", 7}, std::pair{"audio", 0}, std::pair{"audio", -1}, std::pair{"subtitle", 4}})
        controls.selectTrack(QLatin1String(kind), id);
    controls.selectTrack(QStringLiteral("subtitle"), 1); // after them: their answers have come when this one shows
    ASSERT_TRUE(test::waitUntil([&] { return engineTrack(p, "sub") == 1; }));
    EXPECT_EQ(engineTrack(p, "audio"), 1);
    EXPECT_FALSE(p->hasError()) << p->errorDescription().toStdString();
}

TEST_F(MpvPlayerTracksTest, StreamFiguresFillWhilePlayingAndArePublishedOnceASecond)
{
    ManualClock clock;
    ClockOverride useClock(&clock);
    MpvPlayer *p = make(clip);
    QSignalSpy published(p, &MediaPlayer::streamStatsChanged);
    test::await(p->initialize(), kOpenGuardMs);
    p->play();

    // The engine's figures arrive as it plays; the overlay hears of them only on the Clock.
    const auto filled = [&] {
        const MediaStreamStats &s = p->streamStats();
        return s.videoCodec == QLatin1String("h264") && s.audioCodec == QLatin1String("aac") && s.width == 320
            && s.height == 240 && s.fps > 0 && s.videoBitrate > 0 && s.bufferedSeconds > 0;
    };
    EXPECT_TRUE(test::waitUntil(filled, 10000)) << statsText(*p).toStdString();
    EXPECT_TRUE(published.isEmpty());
    clock.advance(999);
    EXPECT_TRUE(published.isEmpty());
    clock.advance(1);
    EXPECT_FALSE(published.isEmpty());
    EXPECT_NEAR(p->streamStats().fps, 25.0, 1.0);

    PlaybackControls controls(p, {});
    QVariantMap rows;
    for (const QVariant &r : controls.streamInfo())
        rows.insert(r.toMap().value(QStringLiteral("key")).toString(), r.toMap().value(QStringLiteral("value")));
    EXPECT_EQ(rows.value(QStringLiteral("video")).toString(), QStringLiteral("H.264"));
    EXPECT_EQ(rows.value(QStringLiteral("audio")).toString(), QStringLiteral("AAC"));
    EXPECT_EQ(rows.value(QStringLiteral("resolution")).toString(), QStringLiteral("320 × 240"));
    EXPECT_TRUE(rows.value(QStringLiteral("bitrate")).toString().endsWith(QLatin1String("b/s")))
        << rows.value(QStringLiteral("bitrate")).toString().toStdString();
}

} // namespace
