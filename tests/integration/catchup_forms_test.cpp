// Catch-up against a loopback panel: the path form first, the query form when
// the panel answers 4xx to it, the form that worked kept for the account; and
// the panel's zone taken from its user info answer.
#include "await.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/catchup/catchup_forms.h"
#include "services/xtream_service.h"

#include <gtest/gtest.h>

using test::FixtureResponse;
using test::FixtureServer;

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// As the server reads it: the password's segment decoded.
const QString kPath = q("/timeshift/alice/s:cr t/65/2027-01-03:15-07/42.ts");
// Requests are recorded under the path alone; the query values are checked on the recorded
// request.
const QString kQuery = q("/streaming/timeshift.php");
// In January New York is at UTC-5, so 20:07 UTC becomes the 15-07 in the addresses; the panel at
// UTC+1 in the last test turns the same moment into 21-07.
const QDateTime kStart(QDate(2027, 1, 3), QTime(20, 7), QTimeZone::utc());

// 64 packets of 188 bytes, 12032 in all. Filling them with 'G', which is 0x47, puts the MPEG-TS
// sync byte at the start of each packet.
FixtureResponse archive()
{
    return FixtureResponse::stream(QByteArray(188 * 64, 'G'), "video/mp2t", 188 * 16, 20, true);
}

// GoogleTest builds a new fixture for each test, so the account starts with no form learned;
// within one test the calls to play() share what an earlier one stored in state.
struct CatchupFormsTest : ::testing::Test {
    FixtureServer server;
    std::shared_ptr<CatchupAccountState> state = std::make_shared<CatchupAccountState>();

    QString play()
    {
        // The addresses are made afresh on each call, so on the player's side only state links one
        // start to the next.
        const CatchupAddresses addresses(server.baseUrl(), q("alice"), q("s:cr t"),
                                         PanelTimeZone(QTimeZone("America/New_York")));
        return test::await(catchup::playableAddress(state, addresses, q("42"), kStart, 65));
    }
};

} // namespace

TEST_F(CatchupFormsTest, APanelRefusingThePathFormGetsTheQueryFormFromThenOn)
{
    server.route(kPath, FixtureResponse::text("Bad Request", "text/plain", 400));
    server.route(kQuery, archive());
    test::LogCapture log;

    const QString first = play();
    EXPECT_EQ(first, server.baseUrl() + kQuery + q("?username=alice&password=s%3Acr%20t&stream=42&start=2027-01-03:15-07&duration=65"));
    ASSERT_EQ(state->form, CatchupForm::Query);
    EXPECT_EQ(server.requestsTo(kPath).size(), 1);
    ASSERT_EQ(server.requestsTo(kQuery).size(), 1);
    // The recorded value is decoded: s%3Acr%20t was sent and s:cr t is read back.
    EXPECT_EQ(server.requestsTo(kQuery).front().queryValue(q("password")), q("s:cr t"));
    EXPECT_TRUE(log.contains(q("respondeu 400 à forma caminho e 200 à forma consulta")));
    // The password must stay out of the log both plain and percent-encoded, since the addresses
    // carry the encoded form.
    EXPECT_FALSE(log.contains(q("s:cr t")));
    EXPECT_FALSE(log.contains(q("s%3Acr%20t")));

    // Known now: the next start is not checked again.
    server.clearRequests();
    EXPECT_EQ(play(), first);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CatchupFormsTest, APanelServingThePathFormKeepsIt)
{
    server.route(kPath, archive());
    server.route(kQuery, FixtureResponse::text("Bad Request", "text/plain", 400));
    EXPECT_EQ(play(), server.baseUrl() + q("/timeshift/alice/s%3Acr%20t/65/2027-01-03:15-07/42.ts"));
    EXPECT_EQ(state->form, CatchupForm::Path);
    EXPECT_TRUE(server.requestsTo(kQuery).isEmpty());
}

TEST_F(CatchupFormsTest, BothFormsRefusedTeachesNothing)
{
    // Unrouted: 404 to both, as a panel answers a programme its archive lacks.
    EXPECT_EQ(play(), server.baseUrl() + q("/timeshift/alice/s%3Acr%20t/65/2027-01-03:15-07/42.ts"));
    // The path form is still handed out, but nothing is stored: one refused programme must not
    // settle the form for the account.
    EXPECT_EQ(state->form, std::nullopt);
    EXPECT_EQ(server.requestsTo(kPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kQuery).size(), 1);
}

TEST(CatchupPanelZone, EveryUserInfoAnswerSetsThePanelsZoneAgain)
{
    FixtureServer server;
    QByteArray zone = "Europe/Lisbon";
    // zone is captured by reference, so the handler uses the value it has when a request comes in.
    server.route(q("/player_api.php"), [&](const test::RecordedRequest &) {
        return FixtureResponse::json(R"({"user_info":{"username":"alice","auth":1,"status":"Active"},)"
                                     R"("server_info":{"timezone":")" + zone + R"(","timestamp_now":1798000000,)"
                                     R"("time_now":"2026-12-23 04:26:40"}})");
    });
    XtreamService service(server.baseUrl(), q("alice"), q("s3cret"));
    ASSERT_TRUE(service.catchupState());
    EXPECT_EQ(service.catchupState()->zone, std::nullopt);

    ASSERT_TRUE(test::await(service.getUserInfo()));
    ASSERT_TRUE(service.catchupState()->zone);
    EXPECT_EQ(service.catchupState()->zone->name(), q("Europe/Lisbon"));

    // Not a zone: the offset of the panel's clocks (UTC+1 here).
    zone = "UTC+1";
    server.route(q("/player_api.php"), [&](const test::RecordedRequest &) {
        return FixtureResponse::json(R"({"user_info":{"username":"alice","auth":1},"server_info":{"timezone":")" + zone
                                     + R"(","timestamp_now":"1798000000","time_now":"2026-12-23 05:26:40"}})");
    });
    ASSERT_TRUE(test::await(service.getUserInfo()));
    // 1798000000 is 04:26:40 UTC on that day and the panel's clock reads 05:26:40, one hour more,
    // hence 3600 s.
    EXPECT_EQ(service.catchupState()->zone->zone().offsetFromUtc(kStart), 3600);
    EXPECT_EQ(service.catchupState()->zone->addressTime(kStart), q("2027-01-03:21-07"));
}
