/*
 * Drives XtreamService's episode lookup against a local fixture server and checks both sides: the
 * request the server recorded and the list, addresses and log lines that came out. Each fixture
 * test first routes an answer for /player_api.php, then asks for episodes, since the service
 * contacts the server during that call. Failures are expected as an empty list plus a log line,
 * not as an exception. The last test needs no server: it checks how stream addresses are built
 * from the account.
 */
#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/xtream_service.h"

#include <QFile>
#include "test_data.h"

#include <gtest/gtest.h>

using test::FixtureResponse;
using test::FixtureServer;

namespace {

// The literals hold accents and emoji, so they must be decoded as UTF-8 for the log comparisons to
// match.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}


// Time moves only when a test says so: a request waits for its answer, never
// for the machine.
struct SeriesEpisodesTest : ::testing::Test {
    // Declared before the override that points to it: members are destroyed in reverse order, so
    // the override goes first and never outlives its clock.
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    FixtureServer server;
    test::LogCapture log;

    // The service is local to the call, so the task is awaited here, before the service is
    // destroyed.
    std::vector<Episode> episodes(const QString &seriesId, const QString &password = q("s3cret"))
    {
        XtreamService service(server.baseUrl(), q("alice"), password);
        return test::await(service.getSeriesEpisodes(seriesId));
    }
};

} // namespace

TEST_F(SeriesEpisodesTest, FetchesTheSeriesAnswerAndReturnsItsSortedEpisodes)
{
    server.route(q("/player_api.php"), FixtureResponse::json(test::xtreamFixture("series_info_seasons_list.json")));
    const auto got = episodes(q("77"));

    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.rawQuery, QByteArray("username=alice&password=s3cret&action=get_series_info&series_id=77"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("IPTV App"));

    ASSERT_EQ(got.size(), 5u);
    const QString series = server.baseUrl() + q("/series/alice/s3cret/");
    // Seasons come back as entries of their own, ahead of their episodes: two season rows plus
    // three episodes make the five.
    const std::vector<std::pair<QString, QString>> expected = {
        {q("Season 1"), series + q("1")},  {q("S01E01"), series + q("9101")},  {q("S01E02"), series + q("9102")},
        {q("Season 2"), series + q("2")}, {q("S02E01"), series + q("9302")}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].title, expected[i].first);
        EXPECT_EQ(got[i].streamId, expected[i].second);
    }
    EXPECT_EQ(got[2].plot, q("O segundo."));
    EXPECT_TRUE(log.hasLine(q("🎞️ Buscando episódios da série: 77")));
    EXPECT_TRUE(log.hasLine(q("✅ 5 episódios encontrados para série 77")));
}

TEST_F(SeriesEpisodesTest, EscapesTheSeriesIdAndTheCredentials)
{
    server.route(q("/player_api.php"), FixtureResponse::json(R"({"episodes":[{"id":"5","title":"E"}]})"));
    // Left unescaped, the "&" would start a second action parameter and the "#" would cut off the
    // rest of the query.
    const auto got = episodes(q("7&action=x #1"), q("p&ss/w rd"));
    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.queryValue(q("series_id")), q("7&action=x #1"));
    EXPECT_EQ(request.queryValue(q("password")), q("p&ss/w rd"));
    EXPECT_EQ(request.query().allQueryItemValues(q("action")), QStringList{q("get_series_info")});
    ASSERT_EQ(got.size(), 1u);
    // The slash inside the password must become %2F, or it would split the password into two path
    // segments.
    EXPECT_EQ(got[0].streamId, server.baseUrl() + q("/series/alice/p%26ss%2Fw%20rd/5"));
    EXPECT_FALSE(log.contains(q("p&ss/w rd")));
    EXPECT_FALSE(log.contains(q("p%26ss%2Fw%20rd")));
}

TEST_F(SeriesEpisodesTest, FailuresGiveAnEmptyList)
{
    struct Case {
        const char *name;
        FixtureResponse response;
        const char *logLine; // a line, or the start of one
    };
    // In the first body, C3 opens a two-byte UTF-8 sequence but 28 cannot continue it, so the text
    // is invalid.
    const Case cases[] = {
        {"undecodable body", FixtureResponse::json("{\"a\":\"\xC3\x28\"}"), "❌ Erro buscar episódios: "},
        {"not found", FixtureResponse::text("no", "text/plain", 404), "❌ Erro HTTP ao buscar episódios: 404"},
        {"server error", FixtureResponse::json("{}", 500), "❌ Erro HTTP ao buscar episódios: 500"},
        {"a list", FixtureResponse::json("[]"),
         "❌ Resposta não é um Map"},
        {"plain text", FixtureResponse::text("Invalid Request"), "❌ Resposta não é um Map"},
        {"connection reset", FixtureResponse::reset(), "❌ Erro buscar episódios: "},
    };
    for (const auto &c : cases) {
        server.route(q("/player_api.php"), c.response);
        // Without this, a line logged by an earlier case could satisfy a later one with the same
        // prefix.
        log.clear();
        EXPECT_TRUE(episodes(q("1")).empty()) << c.name;
        bool found = false;
        for (const auto &line : log.lines())
            found = found || line.startsWith(q(c.logLine));
        EXPECT_TRUE(found) << c.name << "\n" << log.text().toStdString();
    }
}

TEST_F(SeriesEpisodesTest, GivesUpAfter20Seconds)
{
    server.route(q("/player_api.php"), FixtureResponse::hang());
    XtreamService service(server.baseUrl(), q("alice"), q("s3cret"));
    auto task = service.getSeriesEpisodes(q("1"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    clock.advance(19'999);
    // Gives an early timeout the chance to finish the task, so the check below really proves that
    // 19,999 ms is not enough.
    test::processEvents();
    EXPECT_FALSE(task.isReady());
    clock.advance(1);
    EXPECT_TRUE(test::await(std::move(task)).empty());
    clock.advance(1'000); // the abandoned transfer is aborted
    EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
    bool logged = false;
    for (const auto &line : log.lines())
        logged = logged || line.startsWith(q("❌ Erro buscar episódios: "));
    EXPECT_TRUE(logged) << log.text().toStdString();
}

TEST(XtreamServiceStreamUrls, AddressesUseTheServiceAccount)
{
    test::LogCapture log;
    // The scheme and host are lowercased, the path and query dropped and the default port 443
    // written out.
    XtreamService service(q("HTTPS://Tv.Example.TEST/panel?x=1"), q("alice"), q("p#ss"));
    EXPECT_EQ(service.generateLiveStreamUrl(q("11")), q("https://tv.example.test:443/live/alice/p%23ss/11"));
    EXPECT_EQ(service.generateMovieStreamUrl(q("12")), q("https://tv.example.test:443/movie/alice/p%23ss/12"));
    EXPECT_EQ(service.generateSeriesStreamUrl(q("13")), q("https://tv.example.test:443/series/alice/p%23ss/13"));
    // An id that is already a full address comes back unchanged, without the account.
    EXPECT_EQ(service.generateSeriesStreamUrl(q("http://x.test/a.mp4")), q("http://x.test/a.mp4"));
    EXPECT_FALSE(log.contains(q("p#ss")));
    EXPECT_FALSE(log.contains(q("p%23ss")));
}
