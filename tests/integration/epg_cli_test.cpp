// The "epg" action of zelmora-cli. The command's executable is assembled
// elsewhere; the action itself is compiled into this test.
#include "../../tools/cli/cli_epg.cpp"

#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using test::FixtureResponse;

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// The service takes its address from the server, so the server has to be declared before it.
struct EpgCliTest : ::testing::Test {
    ScaledClock clock{0.1};
    ClockOverride useClock{&clock};
    test::FixtureServer server;
    test::LogCapture log;
    XtreamService service{server.baseUrl(), q("alice"), q("s3cret")};
    std::vector<std::string> lines;

    // Returns the action's exit code and gathers its output in lines. dump() without an indent
    // writes compact JSON on one line, and ordered_json keeps insertion order, so the tests also
    // pin the order of the keys.
    int run(QStringList arguments)
    {
        return test::await(runEpgAction(service, std::move(arguments), [this](const nlohmann::ordered_json &json) {
            lines.push_back(json.dump());
        }));
    }
};

} // namespace

TEST_F(EpgCliTest, PrintsOneCompactJsonLinePerProgrammeInOrder)
{
    // B is sent before A to show the sorting. Only B has a genre, which comes out as category;
    // absent fields are printed as null instead of being left out, and channel_id is the argument
    // given.
    server.route(q("/player_api.php"),
                 FixtureResponse::json(R"([{"title":"B","start":1704106800,"end":1704110400,"genre":"News"},)"
                                       R"({"title":"A","start":1704103200,"end":1704106800}])"));
    EXPECT_EQ(run({q("42")}), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"title":"A","description":null,"start_timestamp":1704103200,"end_timestamp":1704106800,"category":null,"icon":null,"channel_id":"42"})",
                         R"({"title":"B","description":null,"start_timestamp":1704106800,"end_timestamp":1704110400,"category":"News","icon":null,"channel_id":"42"})"}));
    EXPECT_TRUE(log.hasLine(q("🎉 EPG encontrado na tentativa 1: 2 programas")));
}

TEST_F(EpgCliTest, NoGuideMeansNoLinesAndSuccess)
{
    // The same empty answer serves all four attempts, so the chain runs to its end; finding
    // nothing still exits with 0.
    server.route(q("/player_api.php"), FixtureResponse::json("[]"));
    EXPECT_EQ(run({q("42")}), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(EpgCliTest, WantsExactlyOneChannelId)
{
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({q("1"), q("2")}), 2);
    // The argument count is checked before any network use, so the usage error, exit code 2, costs
    // no request.
    EXPECT_TRUE(server.requests().isEmpty());
}
