/*
 * Drives XtreamService::getEpgForChannel against a loopback HTTP server and checks its chain of up
 * to four requests, sent one after another until one yields programmes. A test first scripts the
 * server with answer(), one response per attempt, then calls epg(), which builds a new service and
 * waits for its result. What came back is then compared with the queries the server recorded and
 * the lines the log captured. Clock, server and log belong to the fixture, so nothing recorded in
 * one test reaches the next.
 */
#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/xtream_service.h"

#include <QSet>
#include <gtest/gtest.h>

using test::FixtureResponse;
using test::FixtureServer;

namespace {

// Decodes as UTF-8 because the expected log lines hold accents and emoji, which would not compare
// equal if each byte became a character.
QString q(const char *s) { return QString::fromUtf8(s); }

// One JSON listing lasting an hour: start 1704103200 gives end 1704106800. The title goes in
// unescaped, so it must hold no quote, backslash or %2-style marker.
QByteArray listing(const char *title, qint64 start)
{
    return QStringLiteral(R"({"title":"%1","start_timestamp":%2,"end_timestamp":%3})")
        .arg(QString::fromUtf8(title))
        .arg(start)
        .arg(start + 3600)
        .toUtf8();
}

const QByteArray kOneListing = "{\"epg_listings\":[" + listing("Jornal", 1704103200) + "]}";

// The four requests, in order, as the server sees their queries.
const QStringList kQueries = {
    q("action=get_short_epg&channel_id=%1&limit=20"),
    q("action=get_short_epg&stream_id=%1&limit=20"),
    q("action=get_short_epg&channel_id=%1&limit=50"),
    q("action=get_simple_data_table&stream_id=%1"),
};

struct EpgAttemptsTest : ::testing::Test {
    // Real loopback I/O; the 10 s limit of an attempt takes 2 s: far above an
    // answer the loopback server gives at once, even on a busy machine (at
    // 200 ms, one was overtaken under load), and short for the one test that
    // waits it out.
    ScaledClock clock{0.2};
    // Declared after the clock it points to, so it is destroyed before it.
    ClockOverride useClock{&clock};
    FixtureServer server;
    test::LogCapture log;
    // Read when epg() builds its service, so a test may change it beforehand. expectedQuery()
    // spells out the default and fits only tests that keep it.
    QString password = q("s3cret");

    // Answers attempt n (1 to 4) with answers[n - 1], told apart by the
    // query (the network layer may send a request again after a reset).
    void answer(std::vector<FixtureResponse> answers)
    {
        // The list is captured by value: the handler runs during later requests, when answer() has
        // already returned.
        server.route(q("/player_api.php"), [answers](const test::RecordedRequest &r) {
            // The action is tested first because attempts 2 and 4 both carry stream_id; the other
            // way round, attempt 4 would be taken for 2. What remains is channel_id, where only
            // the limit separates attempt 1 (20) from 3 (50).
            std::size_t n = 1;
            if (r.queryValue(q("action")) == q("get_simple_data_table"))
                n = 4;
            else if (r.query().hasQueryItem(q("stream_id")))
                n = 2;
            else if (r.queryValue(q("limit")) == q("50"))
                n = 3;
            // An attempt past the end of the list gets a 404, so a test scripts only the answers
            // it cares about.
            return n <= answers.size() ? answers[n - 1] : FixtureResponse::json("[]", 404);
        });
    }

    // Counts a query once however often it arrived, so a request sent again after a reset does not
    // disturb the number of attempts.
    QSet<QByteArray> distinctQueries() const
    {
        QSet<QByteArray> out;
        for (const auto &r : server.requests())
            out.insert(r.rawQuery);
        return out;
    }

    std::vector<EpgProgram> epg(const QString &channelId)
    {
        XtreamService service(server.baseUrl(), q("alice"), password);
        return test::await(service.getEpgForChannel(channelId));
    }

};

// The attempt counts from 0 here, unlike in answer(): 0 with "42" ends in channel_id=42&limit=20.
// The id is inserted as it is, so this suits only ids that need no percent-encoding.
QByteArray expectedQuery(int attempt, const char *id)
{
    return (q("username=alice&password=s3cret&") + kQueries[attempt].arg(q(id))).toUtf8();
}

} // namespace

TEST_F(EpgAttemptsTest, StopsAtTheFirstAttemptThatYieldsAProgramme)
{
    answer({FixtureResponse::json(kOneListing)});
    const auto programs = epg(q("42"));
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].title, q("Jornal"));
    EXPECT_EQ(programs[0].channelId, q("42"));
    // One request in total: a success must stop the chain, not merely win over later answers.
    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.rawQuery, expectedQuery(0, "42"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("IPTV App"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(log.hasLine(q("📡 Buscando EPG para canal: 42")));
    EXPECT_TRUE(log.hasLine(q("🔄 Tentativa 1: %1/player_api.php?username=alice&password=*********&"
                              "action=get_short_epg&channel_id=42&limit=20")
                                .arg(server.baseUrl())));
    EXPECT_TRUE(log.hasLine(q("🎉 EPG encontrado na tentativa 1: 1 programas")));
}

TEST_F(EpgAttemptsTest, EmptyAndUselessAnswersMoveOnToTheNextAttempt)
{
    // B starts an hour after A but is listed first, so getting A before B shows that the result is
    // ordered by start time.
    const QByteArray table = "{\"data\":[" + listing("B", 1704106800) + "," + listing("A", 1704103200) + "]}";
    answer({FixtureResponse::json("[]"), FixtureResponse::json("{}"),
            FixtureResponse::text("Invalid Request", "text/html"), FixtureResponse::json(table)});
    const auto programs = epg(q("42"));
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].title, q("A"));
    EXPECT_EQ(programs[1].title, q("B"));
    ASSERT_EQ(server.requests().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(server.requests().at(i).rawQuery, expectedQuery(i, "42"));
    EXPECT_TRUE(log.hasLine(q("🎉 EPG encontrado na tentativa 4: 2 programas")));
    // An answer without programmes is not a failure: the chain moves on and logs no warning.
    EXPECT_FALSE(log.contains(q("⚠️ Falha na tentativa")));
}

TEST_F(EpgAttemptsTest, FailuresOfEveryKindEndWithAnEmptyList)
{
    // The hang lasts until the attempt's limit runs out. The 500 carries a good listing on
    // purpose: if its status were ignored, a programme would come back and the empty-list check
    // would fail.
    answer({FixtureResponse::hang(), FixtureResponse::reset(), FixtureResponse::json(kOneListing, 500),
            FixtureResponse::text({}, "application/json")});
    EXPECT_TRUE(epg(q("42")).empty());
    // Distinct queries, not requests, since the reset attempt may reach the server more than once.
    EXPECT_EQ(distinctQueries().size(), 4);
    EXPECT_TRUE(log.contains(q("⚠️ Falha na tentativa 1: TimeoutException: ")));
    EXPECT_TRUE(log.contains(q("⚠️ Falha na tentativa 2: SocketException: ")));
    // Only timeouts and connection errors are logged as failed attempts here; a bad status and an
    // empty body are passed over without a warning.
    EXPECT_FALSE(log.contains(q("⚠️ Falha na tentativa 3")));
    EXPECT_FALSE(log.contains(q("⚠️ Falha na tentativa 4")));
    EXPECT_FALSE(log.contains(q("🔍 Parseando resposta EPG"))); // neither the 500 nor the empty body is read
    EXPECT_EQ(log.lines().last(), q("❌ Nenhum EPG encontrado após todas as tentativas"));
}

TEST_F(EpgAttemptsTest, AnUndecodableBodyIsAFailedAttempt)
{
    // The byte 0xff never occurs in UTF-8, so decoding by the declared charset must fail. That
    // costs only this attempt; the second one supplies the programme.
    FixtureResponse latin = FixtureResponse::text("\xff\xfe", "application/json; charset=utf-8");
    answer({latin, FixtureResponse::json(kOneListing)});
    EXPECT_EQ(epg(q("42")).size(), 1u);
    EXPECT_TRUE(log.contains(q("⚠️ Falha na tentativa 1: FormatException: ")));
}

TEST_F(EpgAttemptsTest, TheIdAndTheCredentialsAreQueryValuesAndThePasswordIsMasked)
{
    // Unescaped, the & would end the password at "p" and start another parameter.
    password = q("p&ss/w rd");
    answer({FixtureResponse::json(kOneListing)});
    // Left unescaped, this id would add a second action and the # would cut off the rest of the
    // query as a fragment.
    ASSERT_EQ(epg(q("7&action=x #1")).size(), 1u);
    const auto request = server.requests().first();
    EXPECT_EQ(request.queryValue(q("channel_id")), q("7&action=x #1"));
    EXPECT_EQ(request.queryValue(q("password")), q("p&ss/w rd"));
    // Asks for every action value, since reading a single one could hide a second.
    EXPECT_EQ(request.query().allQueryItemValues(q("action")), QStringList{q("get_short_epg")});
    EXPECT_FALSE(log.contains(q("p&ss/w rd")));
    // A logged URL would hold the password percent-encoded, so the plain form alone proves too
    // little.
    EXPECT_FALSE(log.contains(q("p%26ss%2Fw%20rd")));
    EXPECT_TRUE(log.contains(q("password=************")));
}

TEST_F(EpgAttemptsTest, ALargeAnswerIsReadOffTheLoopWithItsLogInOrder)
{
    QByteArray xml = "<?xml version=\"1.0\"?><tv>";
    // Grows the document to at least 524288 bytes. Hours repeat every 20 programmes, so starts run
    // from 00 to 19 and stops from 01 to 20, all within one day. Even numbers belong to channel
    // 42, odd ones to 9: programme 21 starts at 01:00 on channel 9.
    for (int i = 0; xml.size() < 512 * 1024; ++i)
        xml += QStringLiteral(R"(<programme start="20240101%1" stop="20240101%2" channel="%3"><title>P%4</title></programme>)")
                   .arg(QStringLiteral("%1").arg(i % 20, 2, 10, QLatin1Char('0')) + QStringLiteral("0000"),
                        QStringLiteral("%1").arg(i % 20 + 1, 2, 10, QLatin1Char('0')) + QStringLiteral("0000"),
                        i % 2 ? QStringLiteral("9") : QStringLiteral("42"))
                   .arg(i)
                   .toUtf8();
    xml += "</tv>";
    answer({FixtureResponse::text(xml, "application/xml")});
    const auto programs = epg(q("42"));
    ASSERT_FALSE(programs.empty());
    // P20, P40 and so on start at the same time as P0, so among equal starts the first in the
    // document has to lead.
    EXPECT_EQ(programs.front().title, q("P0"));

    const QStringList lines = log.lines();
    // Gives the first line with the prefix, or -1 when there is none; the cast keeps both returns
    // the same type, which the lambda's deduced result needs.
    const auto index = [&lines](const QString &prefix) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return qsizetype(-1);
    };
    // JSON is tried first even for XML, so its parse failure belongs to the normal path.
    const QStringList order = {q("🔄 Tentativa 1: "), q("🔍 Parseando resposta EPG (tentativa 1)"),
                               q("⚠️ Falha no parse JSON: "), q("📋 Tentando parsear como XMLTV"),
                               q("📊 Encontrados "), q("✅ XMLTV parseado: "), q("🎉 EPG encontrado na tentativa 1: ")};
    for (qsizetype i = 1; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].toStdString());
        // Needed beside the comparison: a missing line has index -1, which would count as earlier
        // than any line found. A missing right-hand line fails the comparison by itself.
        EXPECT_GE(index(order[i - 1]), 0);
        EXPECT_LT(index(order[i - 1]), index(order[i]));
    }
}
