/*
 * Sends real requests from an HttpClient to a local FixtureServer and pins what a caller gets
 * back: decoded text, a status, or an HttpError of a certain kind. A test registers a route, makes
 * the request through get() or failureKind(), and compares the outcome with the route or with what
 * the server recorded. Limits are given in product milliseconds, which the scaled clock runs
 * through fifty times faster than real ones. A route has to be registered before its request, and
 * registering the path again replaces the answer.
 */
#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fixture_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>

using test::FixtureResponse;
using test::FixtureServer;

namespace {

struct HttpTest : ::testing::Test {
    ScaledClock clock{0.02}; // real I/O: a 15 s limit runs out in 300 ms
    // Takes the address of clock, so it is declared after it: members are destroyed in reverse
    // order, and the override ends before the clock does.
    ClockOverride useClock{&clock};
    FixtureServer server;
    HttpClient client;
    // A request that must be answered gets a limit far above any answer (12 s
    // real), so a slow machine never turns it into a timeout; only the tests
    // of the limit itself set a short one.
    static constexpr qint64 kAnswerLimitMs = 10 * 60'000;

    HttpResponse get(const QString &path, qint64 timeoutMs = kAnswerLimitMs)
    {
        return test::await(client.get(server.url(path), {{}, {}, timeoutMs}));
    }
    HttpError::Kind failureKind(const QString &path, qint64 timeoutMs = kAnswerLimitMs)
    {
        try {
            get(path, timeoutMs);
        } catch (const HttpError &e) {
            return e.kind();
        }
        // Reached when get() returned an answer. The failure is already recorded here, so a test
        // that expects Transport fails too, although the value returned below would match.
        ADD_FAILURE() << "no failure for " << path.toStdString();
        return HttpError::Kind::Transport;
    }
};

} // namespace

TEST_F(HttpTest, DecodesBodyByDeclaredCharsetJsonDefaultOrLatin1)
{
    struct Case {
        const char *name;
        QByteArray contentType;
        QByteArray body;
        QString expected;
    };
    // The raw bytes tell the decoders apart: 0xE7 0xE3 is "çã" in Latin-1 but invalid UTF-8, and
    // 0x93, 0x94 and 0x80 are printable in windows-1252 but control characters in Latin-1. The
    // UTF-16 body needs its explicit size of 4, since a plain literal would end at the first zero
    // byte.
    const Case cases[] = {
        {"declared utf-8", "text/plain; charset=UTF-8", "A\xC3\xA7\xC3\xA3o", QStringLiteral("Ação")},
        {"quoted charset", "text/html; charset=\"utf-8\"", "\xE2\x9C\x85", QStringLiteral("✅")},
        {"json without charset is utf-8", "application/json", "{\"t\":\"S\xC3\xA9ries\"}", QStringLiteral("{\"t\":\"Séries\"}")},
        {"utf-8 BOM dropped", "application/json", "\xEF\xBB\xBF[]", QStringLiteral("[]")},
        {"declared latin-1", "text/plain; charset=ISO-8859-1", "A\xE7\xE3o", QStringLiteral("Ação")},
        {"windows-1252", "text/plain; charset=windows-1252", "\x93ok\x94 \x80", QStringLiteral("“ok” €")},
        {"no charset, not json", "text/html", "A\xE7\xE3o", QStringLiteral("Ação")},
        {"no content type", "", "A\xE7", QStringLiteral("Aç")},
        {"unknown charset", "text/plain; charset=x-klingon", "A\xE7", QStringLiteral("Aç")},
        {"utf-16le", "text/plain; charset=utf-16le", QByteArray("O\0i\0", 4), QStringLiteral("Oi")},
    };
    for (const auto &c : cases) {
        // Small bodies are decoded in place, big ones on a worker: both alike.
        for (qsizetype repeat : {1, 600'000}) {
            server.route(QStringLiteral("/t"), FixtureResponse{200, c.contentType, {}, c.body.repeated(repeat)});
            const HttpResponse r = get(QStringLiteral("/t"));
            EXPECT_EQ(r.status, 200) << c.name;
            // A mark is dropped at the very start alone. Repeated three times, the body decodes to
            // [] and then twice U+FEFF followed by [], so the later marks have to survive as
            // characters.
            const QString expected = repeat == 1 || !c.body.startsWith("\xEF\xBB\xBF")
                                         ? c.expected.repeated(repeat)
                                         : c.expected + (QChar(0xFEFF) + c.expected).repeated(repeat - 1);
            EXPECT_EQ(r.body(), expected) << c.name << " x" << repeat;
        }
    }
}

TEST_F(HttpTest, UndecodableBodyIsADecodeError)
{
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. JSON without a charset is
    // held to UTF-8 here, with no retreat to Latin-1.
    server.route(QStringLiteral("/bad-json"), FixtureResponse::json("{\"t\":\"\xC3\x28\"}"));
    server.route(QStringLiteral("/bad-utf8"), FixtureResponse::text("\xFF\xFE\xFD", "text/plain; charset=utf-8"));
    // Decoded on a worker, the failure is the same.
    server.route(QStringLiteral("/big-bad-utf8"),
                 FixtureResponse::text(QByteArray(2 << 20, 'a') + "\xFF", "text/plain; charset=utf-8"));
    // 0x81 has no character in windows-1252, so even a single-byte charset can fail, here after 2
    // MiB of good text.
    server.route(QStringLiteral("/big-bad-1252"),
                 FixtureResponse::text(QByteArray(2 << 20, 'a') + "\x81", "text/plain; charset=windows-1252"));
    EXPECT_EQ(failureKind(QStringLiteral("/bad-json")), HttpError::Kind::Decode);
    EXPECT_EQ(failureKind(QStringLiteral("/bad-utf8")), HttpError::Kind::Decode);
    EXPECT_EQ(failureKind(QStringLiteral("/big-bad-utf8")), HttpError::Kind::Decode);
    EXPECT_EQ(failureKind(QStringLiteral("/big-bad-1252")), HttpError::Kind::Decode);
}

TEST_F(HttpTest, NonSuccessStatusIsAnAnswerNotAFailure)
{
    // A status such as 404 comes back in HttpResponse with its body intact; if the client threw
    // instead, get() would end the test with an HttpError.
    server.route(QStringLiteral("/missing"), FixtureResponse::text("no such page", "text/plain", 404));
    server.route(QStringLiteral("/boom"), FixtureResponse::json("{\"error\":1}", 500));
    EXPECT_EQ(get(QStringLiteral("/missing")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/missing")).body(), QStringLiteral("no such page"));
    for (int status : {400, 401, 403, 405, 409, 410, 418, 501, 503}) {
        server.route(QStringLiteral("/s"), FixtureResponse::json("{}", status));
        EXPECT_EQ(get(QStringLiteral("/s")).status, status);
    }
    const HttpResponse boom = get(QStringLiteral("/boom"));
    EXPECT_EQ(boom.status, 500);
    EXPECT_EQ(boom.header("content-type"), QByteArray("application/json"));
}

TEST_F(HttpTest, PostSendsHeadersAndBodyAsGiven)
{
    server.route(QStringLiteral("/api/device/register"), FixtureResponse::json("{\"success\":true}"));
    HttpRequestOptions options;
    options.headers = {{"Content-Type", "application/json"}, {"User-Agent", "IPTV-App/1.0.0"}};
    options.body = "{\"mac_address\":\"UNK-1\"}";
    const HttpResponse r = test::await(client.post(server.url(QStringLiteral("/api/device/register")), options));
    EXPECT_EQ(r.status, 200);
    const auto requests = server.requestsTo(QStringLiteral("/api/device/register"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].body, options.body);
    EXPECT_EQ(requests[0].header("user-agent"), QByteArray("IPTV-App/1.0.0"));
}

TEST_F(HttpTest, QueryReachesTheServerAsSent)
{
    // The escapes must reach the server untouched: a decoded & would end the password after p, and
    // a decoded # would start a fragment and cut off the action.
    server.route(QStringLiteral("/player_api.php"), FixtureResponse::json("[]"));
    get(QStringLiteral("/player_api.php?username=u&password=p%26w%23&action=get_live_streams"));
    const auto rec = server.requestsTo(QStringLiteral("/player_api.php")).value(0);
    EXPECT_EQ(rec.queryValue(QStringLiteral("password")), QStringLiteral("p&w#"));
    EXPECT_EQ(rec.queryValue(QStringLiteral("action")), QStringLiteral("get_live_streams"));
}

TEST_F(HttpTest, SilentServerGivesTimeoutAtTheLimitAndTheRequestIsAborted)
{
    server.route(QStringLiteral("/hang"), FixtureResponse::hang());
    QElapsedTimer real;
    real.start();
    const qint64 before = clock.nowMs();
    // The limit is 300 ms real. The window from 14'500 to 25'000 leaves 10 ms real below it and
    // 200 ms above, and the real-time bound catches a limit that runs on the wall clock.
    EXPECT_EQ(failureKind(QStringLiteral("/hang"), 15'000), HttpError::Kind::Timeout);
    const qint64 productElapsed = clock.nowMs() - before;
    EXPECT_GE(productElapsed, 14'500);
    EXPECT_LT(productElapsed, 25'000);
    EXPECT_LT(real.elapsed(), 5000);
}

TEST_F(HttpTest, RequestOfAClientThatGoesAwayEndsAsCancelled)
{
    server.route(QStringLiteral("/hang"), FixtureResponse::hang());
    auto other = std::make_unique<HttpClient>();
    auto request = other->get(server.url(QStringLiteral("/hang")), {{}, {}, 60'000});
    // The request has to be with the server before its client goes. That must happen within the
    // 60'000 limit, 1.2 s real, or a Timeout would come first.
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo(QStringLiteral("/hang")).isEmpty(); }));
    other.reset();
    try {
        test::await(std::move(request), 5000);
        ADD_FAILURE() << "the request of a deleted client answered";
    } catch (const HttpError &e) {
        // Cancelling has no kind of its own, so the message is what tells it from other transport
        // failures.
        EXPECT_EQ(e.kind(), HttpError::Kind::Transport);
        EXPECT_EQ(e.message(), QStringLiteral("Request cancelled"));
    }
    EXPECT_EQ(HttpClient::requestsInFlight(), 0);
}

TEST_F(HttpTest, SlowAnswerWithinTheLimitArrives)
{
    // Even taken as real time, 5 s is 250 s of product time, still inside the 600 s of
    // kAnswerLimitMs.
    server.route(QStringLiteral("/slow"), FixtureResponse::json("{}").delayed(5'000));
    EXPECT_EQ(get(QStringLiteral("/slow")).body(), QStringLiteral("{}"));
}

TEST_F(HttpTest, TransportFailuresCarryTheEngineMessage)
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the listener again leaves a number on
    // which nothing answers, so the connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    try {
        test::await(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))));
        FAIL();
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Transport);
        EXPECT_TRUE(e.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << e.what();
        EXPECT_TRUE(failureText(e).startsWith(QStringLiteral("SocketException: ")));
    }

    server.route(QStringLiteral("/reset"), FixtureResponse::reset());
    EXPECT_EQ(failureKind(QStringLiteral("/reset")), HttpError::Kind::Transport);
    server.route(QStringLiteral("/truncated"), FixtureResponse{200, "application/json", {}, QByteArray(4000, 'x'), 0,
                                                              FixtureResponse::Action::Truncate});
    EXPECT_EQ(failureKind(QStringLiteral("/truncated")), HttpError::Kind::Transport);

    // One address has no scheme, the other a scheme that is not HTTP. What is pinned is that
    // awaiting them throws, not which kind.
    EXPECT_THROW(test::await(client.get(QUrl(QStringLiteral("not a url")))), HttpError);
    EXPECT_THROW(test::await(client.get(QUrl(QStringLiteral("ftp://127.0.0.1/x")))), HttpError);
}

TEST_F(HttpTest, BodyOverTheCapIsRefused)
{
    // The cap is inclusive: 1024 bytes pass and 4096 do not. It is set on this test's own client,
    // as the fixture is built anew for each test.
    client.setMaxBodyBytes(1024);
    server.route(QStringLiteral("/big"), FixtureResponse::json(QByteArray(4096, ' ')));
    server.route(QStringLiteral("/ok"), FixtureResponse::json(QByteArray(1024, ' ')));
    EXPECT_EQ(failureKind(QStringLiteral("/big")), HttpError::Kind::TooLarge);
    EXPECT_EQ(get(QStringLiteral("/ok")).utf8Body().size(), 1024);
}

// A download too big to hold goes by its observer only: every byte in
// order, none kept; the cap counts what went by, and an observer that wants
// no more stops the transfer.
TEST_F(HttpTest, ABodyNotKeptGoesByItsObserverOnly)
{
    struct Collector : HttpBodyObserver {
        QByteArray seen;
        int pieces = 0;
        qsizetype stopAfter = -1; // bytes; -1: never
        void started(int, const QByteArray &, qint64) override {}
        void received(const char *data, qsizetype size) override
        {
            seen.append(data, size);
            ++pieces;
        }
        // With 50'000 as the mark, 49'152 bytes still want more and 65'536 do not, so the total
        // may pass the mark by the rest of a piece.
        bool wantsMore() const override { return stopAfter < 0 || seen.size() < stopAfter; }
    };
    // The 26-letter cycle makes order visible: 16 KiB leaves 4 when divided by 26, so neighbouring
    // pieces begin with different letters and a swap would show.
    QByteArray body;
    for (int i = 0; i < 200'000; ++i)
        body += char('a' + i % 26);
    server.route(QStringLiteral("/whole"), FixtureResponse::json(body));
    server.route(QStringLiteral("/stream"), FixtureResponse::stream(body, "application/xml", 16 * 1024, 0, false));
    server.route(QStringLiteral("/endless"), FixtureResponse::stream(body, "application/xml", 16 * 1024, 0, true));

    for (const char *path : {"/whole", "/stream"}) {
        auto collector = std::make_shared<Collector>();
        HttpRequestOptions options({}, {}, kAnswerLimitMs);
        options.bodyObserver = collector;
        options.keepBody = false;
        const HttpResponse r = test::await(client.get(server.url(QString::fromLatin1(path)), options));
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(r.utf8Body().isEmpty()) << path;
        EXPECT_EQ(collector->seen, body) << path;
    }

    // The cap counts the bytes that went by, kept or not.
    client.setMaxBodyBytes(100'000);
    {
        auto collector = std::make_shared<Collector>();
        HttpRequestOptions options({}, {}, kAnswerLimitMs);
        options.bodyObserver = collector;
        options.keepBody = false;
        try {
            test::await(client.get(server.url(QStringLiteral("/stream")), options));
            ADD_FAILURE() << "a body over the cap";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::TooLarge);
        }
        // The piece that would cross the cap is held back from the observer, so it sees at most
        // the 100'000 bytes allowed out of 200'000.
        EXPECT_LE(collector->seen.size(), 100'000);
    }

    // An observer that failed on what it read ends an endless body.
    client.setMaxBodyBytes(HttpClient::kDefaultMaxBodyBytes);
    auto collector = std::make_shared<Collector>();
    collector->stopAfter = 50'000;
    HttpRequestOptions options({}, {}, kAnswerLimitMs);
    options.bodyObserver = collector;
    options.keepBody = false;
    try {
        test::await(client.get(server.url(QStringLiteral("/endless")), options));
        ADD_FAILURE() << "an endless body that was stopped";
    } catch (const HttpError &e) {
        // A stop asked for by the observer ends in an exception as well, of the Transport kind and
        // known by its message.
        EXPECT_EQ(e.kind(), HttpError::Kind::Transport);
        EXPECT_EQ(e.message(), QStringLiteral("Stopped by the reader of the body"));
    }
    EXPECT_GE(collector->seen.size(), 50'000);
    EXPECT_LT(collector->seen.size(), 50'000 + 600 * 1024); // at most one read buffer past it
}

TEST_F(HttpTest, SameSchemeRedirectIsFollowed)
{
    // The Location is relative and is resolved against the address asked for. The caller gets the
    // body of /to and not the "moved" of the first answer.
    server.route(QStringLiteral("/from"), FixtureResponse{302, "text/plain", {{"Location", "/to"}}, "moved"});
    server.route(QStringLiteral("/to"), FixtureResponse::json("\"arrived\""));
    EXPECT_EQ(get(QStringLiteral("/from")).body(), QStringLiteral("\"arrived\""));
}
