// The real engine against the development server's faults for streams that
// are already playing: what MpvPlayer reports for a cut connection, a server
// that goes away, a stream that stops sending, one that closes after 64 KiB,
// and a stream over the account's connection limit, on MPEG-TS and on HLS;
// and how many connections the server saw meanwhile (no reconnection storm).

#include "await.h"
// The process helpers of the end-to-end tests; this program starts no player.
#define ZELMORA_PLAYER_BIN ""
#include "e2e/devserver_admin.h"
#include "e2e/e2e_support.h"
#include "media/mpv_player.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kGuardMs = 120'000; // only stops a hang

// One development server for the whole program (an HLS channel, one
// connection per account), its faults set through the admin address.
struct Server {
    QTemporaryDir dir;
    e2e::Processes procs;
    std::unique_ptr<e2e::Output> out;
    QString base;
    QString token;
    QString liveTs; // the first live channel's address
    QString liveHls;
    QString liveChannel; // its id

    bool start()
    {
        const QStringList args{QStringLiteral("--xtream-user"), QStringLiteral("viewer"), QStringLiteral("--xtream-password"),
                               QStringLiteral("pass-123"), QStringLiteral("--hls-channel"), QStringLiteral("--max-connections"),
                               QStringLiteral("1")};
        out = std::make_unique<e2e::Output>(e2e::Output{
            e2e::startDevServer(procs, dir.path(), QProcessEnvironment::systemEnvironment(), true, 4, args), {}});
        base = out->waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")), 180000);
        token = out->waitFor(QRegularExpression(QStringLiteral("admin\\?token=([0-9A-Za-z_-]+)")));
        const QJsonArray live = QJsonDocument::fromJson(get(QStringLiteral("/player_api.php?username=viewer&password=pass-123"
                                                                            "&action=get_live_streams")))
                                    .array();
        if (base.isEmpty() || token.isEmpty() || live.isEmpty())
            return false;
        const QJsonValue id = live.first().toObject().value(QStringLiteral("stream_id"));
        liveChannel = id.isString() ? id.toString() : QString::number(id.toInteger());
        liveTs = base + QStringLiteral("/live/viewer/pass-123/") + liveChannel + QStringLiteral(".ts");
        liveHls = base + QStringLiteral("/live/viewer/pass-123/9001.m3u8");
        return true;
    }
    QByteArray get(const QString &path) const
    {
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + path)));
        test::waitUntil([reply] { return reply->isFinished(); }, kGuardMs);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }
    bool setFaults(const QStringList &faults) const { return e2e::setServerFaults(base, token, faults, kGuardMs); }
    // The live streams the server has started so far.
    int liveStarts()
    {
        out->text += QString::fromUtf8(out->process.readAll());
        return int(out->text.count(QStringLiteral("📺 Transmissão ao vivo iniciada")));
    }
};

// Made on first use; stopped when the program's tests end, while the
// application still runs.
std::unique_ptr<Server> g_server;

Server &server()
{
    if (!g_server) {
        g_server = std::make_unique<Server>();
        g_server->start();
    }
    return *g_server;
}

struct ServerEnvironment : ::testing::Environment {
    void TearDown() override { g_server.reset(); }
};
[[maybe_unused]] const auto *const g_serverEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

struct FaultCase {
    const char *name;
    bool hls;
    QString fault;   // set once the stream moves
    qint64 stallMs;  // the player's stall watch
    // What the player reports: "dropped", "stalled", "lost" (either) or
    // "moving" (neither, and the position goes on well past the fault).
    const char *expected;
    enum When { WhileMoving, OneCut, BeforeOpen } when = WhileMoving; // OneCut: taken off after the first cut
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

struct StreamFaultsTest : ::testing::TestWithParam<FaultCase> {
    void SetUp() override
    {
        if (server().base.isEmpty())
            GTEST_SKIP() << "the development server did not start: " << server().out->text.toStdString();
        ASSERT_TRUE(server().setFaults({}));
    }
    void TearDown() override
    {
        for (auto &p : players)
            p->dispose();
        players.clear();
        server().setFaults({});
        ASSERT_TRUE(media::MpvHandle::waitForTeardowns(kGuardMs));
    }
    MpvPlayer *make(const QString &url, qint64 stallMs, bool live = true)
    {
        MpvOptions options;
        options.startPaused = false;
        options.stallTimeoutMs = stallMs;
        players.push_back(std::make_unique<MpvPlayer>(url, std::move(options)));
        players.back()->setLive(live);
        return players.back().get();
    }
    std::vector<std::unique_ptr<MpvPlayer>> players;
};

} // namespace

TEST_P(StreamFaultsTest, WhatThePlayerReportsAndWhatTheServerSaw)
{
    const FaultCase &c = GetParam();
    Server &s = server();
    MpvPlayer *p = make(c.hls ? s.liveHls : s.liveTs, c.stallMs);
    QString dropReason;
    bool stalled = false;
    QObject::connect(p, &MediaPlayer::dropped, p, [&](const QString &why) { dropReason = why.isEmpty() ? QStringLiteral("?") : why; });
    QObject::connect(p, &MediaPlayer::stalled, p, [&] { stalled = true; });

    const int startsBefore = s.liveStarts();
    if (c.when == FaultCase::BeforeOpen) {
        ASSERT_TRUE(s.setFaults({c.fault}));
    }
    QString openFailure;
    std::optional<MediaError::Kind> openFailureKind;
    try {
        test::await(p->initialize(), kGuardMs);
    } catch (const MediaException &e) {
        openFailure = e.message();
        openFailureKind = e.error().kind;
    } catch (const AppException &e) {
        openFailure = e.message();
    }
    if (!openFailure.isEmpty()) {
        // Lost before the first frame (a server that closes every connection
        // at once): the open fails after a couple of reconnects, no storm.
        EXPECT_EQ(c.expected, std::string("lost")) << openFailure.toStdString();
        const std::set<std::optional<MediaError::Kind>> lost{MediaError::Kind::OpenFailed, MediaError::Kind::EndedBeforeFirstFrame,
                                                             MediaError::Kind::ConnectionCut};
        EXPECT_TRUE(lost.contains(openFailureKind)) << openFailure.toStdString();
        EXPECT_EQ(p->errorKind(), openFailureKind);
        test::processEvents(2'000);
        EXPECT_LE(s.liveStarts() - startsBefore, 4) << "connections the server saw";
        return;
    }
    qint64 before = p->positionMs();
    if (c.when != FaultCase::BeforeOpen) {
        ASSERT_TRUE(test::waitUntil([&] { return p->positionMs() > 1'000; }, kGuardMs)) << "the stream never moved";
        before = p->positionMs();
        ASSERT_TRUE(s.setFaults({c.fault}));
    }
    if (c.when == FaultCase::OneCut) {
        ASSERT_FALSE(s.out->waitFor(QRegularExpression(QStringLiteral("(conexão cortada)"))).isEmpty());
        ASSERT_TRUE(s.setFaults({}));
    }

    const std::string expected = c.expected;
    if (expected == "dropped" || expected == "lost" || expected == "stalled") {
        ASSERT_TRUE(test::waitUntil([&] { return !dropReason.isEmpty() || stalled; }, kGuardMs))
            << "nothing reported; at " << p->positionMs() << " ms, paused " << p->isPaused() << ", buffering "
            << p->isBuffering() << ", completed " << p->isCompleted() << ", streams the server started "
            << s.liveStarts() - startsBefore;
        if (expected == "dropped") {
            EXPECT_FALSE(dropReason.isEmpty()) << "a stall, not a drop";
            EXPECT_TRUE(p->dropKind() == MediaError::Kind::Drop || p->dropKind() == MediaError::Kind::ConnectionCut)
                << dropReason.toStdString();
        }
        if (expected == "stalled") {
            EXPECT_TRUE(stalled) << "a drop, not a stall: " << dropReason.toStdString();
        }
        EXPECT_FALSE(p->isCompleted()) << "a drop is not a completion";
        EXPECT_FALSE(p->hasError());
    } else {
        // Bridged: the video goes on well past the cut, nothing reported.
        ASSERT_TRUE(test::waitUntil([&] { return p->positionMs() > before + 6'000; }, kGuardMs))
            << "stuck at " << p->positionMs() << " ms; drop: " << dropReason.toStdString() << ", stalled: " << stalled;
        EXPECT_TRUE(dropReason.isEmpty()) << dropReason.toStdString();
        EXPECT_FALSE(stalled);
    }
    if (!c.hls) {
        // No storm: the engine's own reconnects stop after two fruitless ones.
        test::processEvents(2'000);
        EXPECT_LE(s.liveStarts() - startsBefore, 4) << "connections the server saw";
    }

    // The same player reopens the same address once the server is well again.
    ASSERT_TRUE(s.setFaults({}));
    test::await(p->reopen(0), kGuardMs);
    const qint64 back = p->positionMs();
    EXPECT_TRUE(test::waitUntil([&] { return p->positionMs() > back + 1'000; }, kGuardMs)) << "no video after the reopen";
    EXPECT_FALSE(p->hasDropped());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFaultsTest,
    ::testing::Values(FaultCase{"TsDropWithTheServerUp", false, QStringLiteral("/live=drop:0"), 6'000, "dropped", FaultCase::OneCut},
                      FaultCase{"TsServerDown", false, QStringLiteral("*=down:60"), 6'000, "dropped"},
                      FaultCase{"TsStall", false, QStringLiteral("/live=stall:0"), 3'000, "stalled"},
                      FaultCase{"TsTruncate", false, QStringLiteral("/live=truncate"), 6'000, "lost", FaultCase::BeforeOpen},
                      FaultCase{"HlsDrop", true, QStringLiteral("/live=drop:0.5"), 6'000, "moving"},
                      FaultCase{"HlsServerDown", true, QStringLiteral("*=down:60"), 3'000, "lost"},
                      FaultCase{"HlsFrozenPlaylist", true, QStringLiteral("/live=freeze"), 3'000, "stalled"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(StreamFaultsTest, AStreamOverTheAccountsLimitIsRefusedAndClosingTheFirstLetsItIn)
{
    Server &s = server();
    MpvPlayer *first = make(s.liveTs, 0);
    test::await(first->initialize(), kGuardMs);
    MpvPlayer *second = make(s.liveHls, 0);
    EXPECT_THROW(test::await(second->initialize(), kGuardMs), AppException);
    EXPECT_TRUE(second->hasError());
    EXPECT_TRUE(server().out->text.contains(QStringLiteral("Limite de conexões atingido")) || !server().out->waitFor(
        QRegularExpression(QStringLiteral("(Limite de conexões atingido)"))).isEmpty());

    first->dispose();
    test::await(first->closed(), kGuardMs);
    MpvPlayer *third = make(s.liveHls, 0);
    test::await(third->initialize(), kGuardMs);
    EXPECT_TRUE(third->isInitialized());
}
