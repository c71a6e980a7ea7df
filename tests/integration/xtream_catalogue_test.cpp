/*
 * Runs XtreamService against a FixtureServer that plays the player API, and checks the parsed
 * results, the log lines and the requests sent. answer() stores a response by action and one route
 * looks it up, so several actions can be served at once and a later answer replaces an earlier
 * one. The service turns failures into false, an absent value or an empty list instead of
 * throwing, so the log is what tells the causes apart. Tests clear the log where a line must
 * belong to a single case.
 */
#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/xtream_list_stream.h"
#include "services/xtream_service.h"

#include <QFile>
#include "test_data.h"

#include <gtest/gtest.h>

using test::FixtureResponse;
using test::FixtureServer;
using test::RecordedRequest;

namespace {

QString q(const char *text) { return QString::fromUtf8(text); }


// Both & and the space have to be escaped in a query, so a missing encoding step splits or breaks
// the password: it is sent as pa%26ss%20word.
const QString kPassword = QStringLiteral("pa&ss word");

struct XtreamCatalogueTest : ::testing::Test {
    // 10 s limits take 1 s: short enough for the hanging cases, long enough
    // for a small loopback answer under the sanitizers on a busy machine. A
    // test that decodes long lists runs its clock at the real pace.
    ScaledClock clock{0.1};
    ClockOverride useClock{&clock};
    FixtureServer server;
    test::LogCapture log;
    XtreamService service{server.baseUrl(), QStringLiteral("demo"), kPassword};

    // Answers every player API request by its action.
    void answer(const QString &action, FixtureResponse response)
    {
        m_answers.insert(action, response);
        // The handler looks the action up at request time and not when the route is set. An action
        // without an answer gets 404, so a request with a wrong action shows up as a failure.
        server.route(QStringLiteral("/player_api.php"), [this](const RecordedRequest &r) {
            return m_answers.value(r.queryValue(QStringLiteral("action")), FixtureResponse::json("[]", 404));
        });
    }
    // Gives an empty record before the first request; an empty path therefore means that nothing
    // has arrived yet.
    RecordedRequest lastRequest() const
    {
        const auto all = server.requestsTo(QStringLiteral("/player_api.php"));
        return all.isEmpty() ? RecordedRequest{} : all.last();
    }
    // Timed-out requests end a moment after their limit (the transfer is
    // aborted): none may still be running when the test ends.
    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
    }
    // Looks for the password both as typed and as it stands in an address. The second text stops
    // before the space, so it matches however the space is escaped.
    void expectNoPasswordLogged() const
    {
        EXPECT_FALSE(log.contains(kPassword)) << log.text().toStdString();
        EXPECT_FALSE(log.contains(q("pa%26ss"))) << log.text().toStdString();
    }

private:
    QHash<QString, FixtureResponse> m_answers;
};

QStringList ids(const std::vector<Category> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.id);
    return out;
}

template <typename T>
QStringList namesOf(const std::vector<T> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.name);
    return out;
}

// Lets a test look at a task while it runs, where await would block: out stays empty until the
// result is in. What out points to must outlive the coroutine, which writes through it.
QCoro::Task<void> store(QCoro::Task<bool> task, std::optional<bool> *out) { *out = co_await std::move(task); }

} // namespace

TEST_F(XtreamCatalogueTest, RequestsCarryEncodedCredentialsActionAndUserAgent)
{
    answer(q("get_vod_streams"), FixtureResponse::json("[]"));
    test::await(service.getMovies());
    RecordedRequest r = lastRequest();
    EXPECT_EQ(r.rawQuery, "username=demo&password=pa%26ss%20word&action=get_vod_streams");
    EXPECT_EQ(r.queryValue(q("password")), kPassword);
    EXPECT_EQ(r.header("User-Agent"), "IPTV App");
    EXPECT_EQ(r.header("Accept"), "");

    test::await(service.getMovies(q("12")));
    EXPECT_EQ(lastRequest().rawQuery, "username=demo&password=pa%26ss%20word&action=get_vod_streams&category_id=12");
    // An empty category is not the same as none: without one the parameter is left out, with an
    // empty one it is sent without a value.
    test::await(service.getMovies(q("")));
    EXPECT_EQ(lastRequest().rawQuery, "username=demo&password=pa%26ss%20word&action=get_vod_streams&category_id=");
    // A category holding & must stay a single value; sent unescaped, it would add a second action
    // to the query.
    test::await(service.getMovies(q("1&action=x")));
    EXPECT_EQ(lastRequest().queryValue(q("category_id")), q("1&action=x"));
    EXPECT_EQ(lastRequest().queryValue(q("action")), q("get_vod_streams"));
    expectNoPasswordLogged();
}

TEST_F(XtreamCatalogueTest, TestConnection)
{
    struct Case {
        const char *name;
        FixtureResponse response;
        bool expected;
    };
    // The status alone decides: an empty or unreadable body still counts as connected. Failed
    // transfers give false rather than throwing.
    const Case cases[] = {
        {"200 empty body", FixtureResponse::json(""), true},
        {"200 not json", FixtureResponse::text("Invalid Request"), true},
        {"401", FixtureResponse::json("[]", 401), false},
        {"reset", FixtureResponse::reset(), false},
        {"hang", FixtureResponse::hang(), false},
    };
    for (const auto &c : cases) {
        answer(q("get_live_categories"), c.response);
        EXPECT_EQ(test::await(service.testConnection()), c.expected) << c.name;
        EXPECT_EQ(lastRequest().header("Accept"), "application/json");
        EXPECT_EQ(lastRequest().header("User-Agent"), "IPTV App");
    }
    EXPECT_TRUE(log.contains(q("❌ Erro na resposta: 401")));
    EXPECT_TRUE(log.contains(q("❌ Erro teste conexão Xtream: ")));
    expectNoPasswordLogged();
}

TEST_F(XtreamCatalogueTest, TestConnectionGivesUpAfterTenSeconds)
{
    ManualClock manual;
    // Overrides the fixture's scaled clock for this test; time now stands still until advance() is
    // called, so the limit can be hit to the millisecond.
    ClockOverride useManual(&manual);
    answer(q("get_live_categories"), FixtureResponse::hang());
    std::optional<bool> result;
    auto runner = store(service.testConnection(), &result);
    ASSERT_TRUE(test::waitUntil([&] { return !lastRequest().path.isEmpty(); }));
    manual.advance(9'999);
    // Lets pending events run, so a limit that fires 1 ms early would be seen here.
    test::settle();
    EXPECT_FALSE(result.has_value());
    manual.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    manual.advance(1'000); // the abandoned transfer is aborted
    EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}

TEST_F(XtreamCatalogueTest, UserInfo)
{
    struct Case {
        const char *name;
        FixtureResponse response;
        std::optional<QString> status; // absent: no UserInfo
    };
    // A user_info that is not an object is passed over and the outer object is read: [] beside
    // "Banned" gives Banned. An is_trial that cannot be read, such as "sim", costs the whole
    // result and not just that field.
    const Case cases[] = {
        {"nested user_info with is_trial text", FixtureResponse::json(test::xtreamFixture("user_info_nested.json")), q("Active")},
        {"flat account", FixtureResponse::json(R"({"username":"demo","status":"Expired","is_trial":false})"), q("Expired")},
        {"user_info not an object reads the whole answer",
         FixtureResponse::json(R"({"user_info":[],"status":"Banned"})"), q("Banned")},
        {"is_trial unreadable", FixtureResponse::json(R"({"user_info":{"is_trial":"sim"}})"), std::nullopt},
        {"list answer", FixtureResponse::json("[]"), std::nullopt},
        {"plain text answer", FixtureResponse::text("Invalid Request"), std::nullopt},
        {"500", FixtureResponse::json("{}", 500), std::nullopt},
        {"hang", FixtureResponse::hang(), std::nullopt},
    };
    for (const auto &c : cases) {
        answer(q("get_user_info"), c.response);
        const auto info = test::await(service.getUserInfo());
        ASSERT_EQ(info.has_value(), c.status.has_value()) << c.name;
        if (info) {
            EXPECT_EQ(info->status, *c.status) << c.name;
        }
        EXPECT_EQ(lastRequest().header("User-Agent"), "IPTV App");
    }
    answer(q("get_user_info"), FixtureResponse::json(test::xtreamFixture("user_info_nested.json")));
    const UserInfo info = *test::await(service.getUserInfo());
    EXPECT_EQ(info.username, q("demo"));
    EXPECT_EQ(info.auth, q("1"));
    EXPECT_EQ(info.maxConnections, q("3"));
    EXPECT_EQ(info.expDate, q(""));
    EXPECT_TRUE(info.isTrial);
    EXPECT_EQ(info.allowedOutputFormats, (QStringList{"m3u8", "ts", "rtmp"}));
    EXPECT_TRUE(log.contains(q("❌ Erro ao buscar user info: 500")));
    expectNoPasswordLogged();
}

TEST_F(XtreamCatalogueTest, CategoryQueries)
{
    // One id is text and one is a number; both have to end as text, "1" and "7".
    const QByteArray list = R"([{"category_id":"1","category_name":"Filmes","parent_id":0},{"category_id":7,"category_name":"Séries"}])";
    answer(q("get_live_categories"), FixtureResponse::json(list));
    answer(q("get_vod_categories"), FixtureResponse::json(list));
    answer(q("get_series_categories"), FixtureResponse::json(list));
    EXPECT_EQ(ids(test::await(service.getLiveCategories())), (QStringList{"1", "7"}));
    EXPECT_EQ(ids(test::await(service.getMovieCategories())), (QStringList{"1", "7"}));
    const auto series = test::await(service.getSeriesCategories());
    ASSERT_EQ(series.size(), 2u);
    // The answer names no type, and the third field is "live" even for a category that came from
    // the series query, so it does not tell the lists apart.
    EXPECT_EQ(series[1], (Category{"7", "Séries", "live"}));
    EXPECT_TRUE(log.hasLine(q("📺 Buscando categorias live...")));
    EXPECT_TRUE(log.hasLine(q("✅ 2 categorias live encontradas")));
    EXPECT_TRUE(log.hasLine(q("✅ 2 categorias de filmes encontradas")));
    EXPECT_TRUE(log.hasLine(q("✅ 2 categorias de séries encontradas")));

    // Tolerant decoding applies: objects written back to back.
    answer(q("get_live_categories"), FixtureResponse::json(R"([{"category_id":"1"}{"category_id":"2"}])"));
    EXPECT_EQ(ids(test::await(service.getLiveCategories())), (QStringList{"1", "2"}));
}

TEST_F(XtreamCatalogueTest, CategoryQueriesFailToEmptyLists)
{
    struct Case {
        const char *name;
        FixtureResponse response;
        const char *line;
    };
    // Categories are all or nothing: the stray 5 discards the good entry before it, unlike the
    // stream lists, which keep what they can read. An object is refused even with status 200.
    const Case cases[] = {
        {"number among objects", FixtureResponse::json(R"([{"category_id":"1"},5])"), "❌ Erro buscar categorias filmes: "},
        {"object answer", FixtureResponse::json(R"({"category_id":"1"})"), "❌ Nenhuma categoria de filmes encontrada - Status: 200"},
        {"status 500", FixtureResponse::json("[]", 500), "❌ Nenhuma categoria de filmes encontrada - Status: 500"},
        {"hang", FixtureResponse::hang(), "❌ Erro buscar categorias filmes: TimeoutException"},
    };
    for (const auto &c : cases) {
        log.clear();
        answer(q("get_vod_categories"), c.response);
        EXPECT_TRUE(test::await(service.getMovieCategories()).empty()) << c.name;
        EXPECT_TRUE(log.contains(q(c.line))) << c.name << "\n" << log.text().toStdString();
    }
    answer(q("get_live_categories"), FixtureResponse::json("[]", 401));
    EXPECT_TRUE(test::await(service.getLiveCategories()).empty());
    EXPECT_TRUE(log.hasLine(q("❌ Nenhuma categoria live encontrada")));
    answer(q("get_series_categories"), FixtureResponse::json("{}"));
    EXPECT_TRUE(test::await(service.getSeriesCategories()).empty());
    EXPECT_TRUE(log.hasLine(q("❌ Nenhuma categoria de séries encontrada")));
}

TEST_F(XtreamCatalogueTest, LiveStreamsLogAndKeepServerOrder)
{
    answer(q("get_live_streams"), FixtureResponse::json(test::xtreamFixture("catalogue_live_six.json")));
    const auto channels = test::await(service.getLiveStreams(q("3")));
    EXPECT_EQ(namesOf(channels), (QStringList{"F", "E", "D", "C", "B", "A"}));
    const QStringList lines = log.lines();
    // Compared from this line to the end of the log, so an extra or repeated line fails too.
    const auto from = lines.indexOf(q("📡 Buscando streams live..."));
    ASSERT_GE(from, 0) << log.text().toStdString();
    // The size is that of the decoded text in UTF-16 units, not the byte count. Six channels
    // arrive and five are listed, and a channel without an id is shown as null.
    const QStringList expected = {
        q("📡 Buscando streams live..."),
        q("   - Filtro categoria: 3"),
        q("📥 Resposta recebida (%1 caracteres)").arg(QString::fromUtf8(test::xtreamFixture("catalogue_live_six.json")).size()),
        q("✅ Parsing normal bem-sucedido para live streams: 6 itens"),
        q("✅ 6 streams live encontrados"),
        q("📺 Primeiros 5 canais:"),
        q("   1. F - ID: 6"),
        q("   2. E - ID: 5"),
        q("   3. D - ID: 4"),
        q("   4. C - ID: 3"),
        q("   5. B - ID: null"),
    };
    EXPECT_EQ(lines.mid(from), expected);
}

TEST_F(XtreamCatalogueTest, ListQueriesUseTheRobustDecode)
{
    // One of four records is damaged and the other three survive in order. The braces in "Segundo
    // {2}" are part of a string and must not be taken for the bounds of a record.
    answer(q("get_vod_streams"), FixtureResponse::json(test::xtreamFixture("catalogue_vod_one_broken.json")));
    EXPECT_EQ(namesOf(test::await(service.getMovies())), (QStringList{"Primeiro", "Segundo {2}", "Quarto"}));
    EXPECT_TRUE(log.hasLine(q("✅ Parsing robusto concluído: 3 sucessos, 1 erros")));
    EXPECT_TRUE(log.hasLine(q("✅ 3 filmes encontrados")));

    // An episodes list that holds a number instead of objects is read as empty and does not cost
    // the series its place.
    answer(q("get_series"), FixtureResponse::json(R"([{"series_id":1,"name":"S1","episodes":[1]},{"series_id":2,"name":"S2"}])"));
    const auto series = test::await(service.getSeries());
    EXPECT_EQ(namesOf(series), (QStringList{"S1", "S2"}));
    EXPECT_TRUE(series[0].episodes.empty());
    EXPECT_TRUE(log.hasLine(q("✅ 2 séries encontradas")));
}

TEST_F(XtreamCatalogueTest, ListQueriesFailToEmptyLists)
{
    struct Case {
        const char *name;
        FixtureResponse response;
        const char *line;
    };
    // An object is logged as a success with 0 streams, while plain text is an error. Failures show
    // their kind: no answer is a TimeoutException, a broken connection a SocketException and
    // invalid UTF-8 a FormatException.
    const Case cases[] = {
        {"status 401", FixtureResponse::json("[]", 401), "❌ Nenhum stream live encontrado - Status: 401"},
        {"status 500", FixtureResponse::json("[]", 500), "❌ Nenhum stream live encontrado - Status: 500"},
        {"object body", FixtureResponse::json(R"({"user_info":{}})"), "✅ 0 streams live encontrados"},
        {"empty list", FixtureResponse::json("[]"), "✅ Parsing normal bem-sucedido para live streams: 0 itens"},
        {"plain text", FixtureResponse::text("Invalid Request"), "❌ JSON não é um array válido"},
        {"hang", FixtureResponse::hang(), "❌ Erro buscar streams live: TimeoutException"},
        {"reset", FixtureResponse::reset(), "❌ Erro buscar streams live: SocketException"},
        {"bad charset", FixtureResponse::text("[\xff]", "application/json; charset=utf-8"),
         "❌ Erro buscar streams live: FormatException"},
    };
    for (const auto &c : cases) {
        // Cleared for each case so a line cannot come from an earlier one. After the loop the log
        // holds the last case, bad charset, and the address check below reads that.
        log.clear();
        answer(q("get_live_streams"), c.response);
        EXPECT_TRUE(test::await(service.getLiveStreams()).empty()) << c.name;
        EXPECT_TRUE(log.contains(q(c.line))) << c.name << "\n" << log.text().toStdString();
        // Applies to the empty list alone: [] is valid JSON, so the tolerant decoder must not be
        // tried on it.
        EXPECT_FALSE(log.contains(q("Parsing robusto")) && QByteArray(c.name) == "empty list");
    }
    // A failed live query names its address, password masked.
    EXPECT_TRUE(log.contains(q("   - URL: %1").arg(service.account()->mask(service.account()->actionUrl(q("get_live_streams"))))));
    answer(q("get_vod_streams"), FixtureResponse::json("[]", 404));
    answer(q("get_series"), FixtureResponse::json("[]", 404));
    EXPECT_TRUE(test::await(service.getMovies()).empty());
    EXPECT_TRUE(test::await(service.getSeries()).empty());
    EXPECT_TRUE(log.hasLine(q("❌ Nenhum filme encontrado - Status: 404")));
    EXPECT_TRUE(log.hasLine(q("❌ Nenhuma série encontrada - Status: 404")));
    expectNoPasswordLogged();
}

TEST_F(XtreamCatalogueTest, OperationOutlivesItsService)
{
    auto owned = std::make_unique<XtreamService>(server.baseUrl(), q("demo"), q("pw"));
    answer(q("get_vod_streams"), FixtureResponse::json(R"([{"name":"A"}])").delayed(50));
    auto task = owned->getMovies();
    // From here the task must live on what it holds itself; touching the service again would read
    // destroyed memory.
    owned.reset();
    EXPECT_EQ(namesOf(test::await(std::move(task))), QStringList{"A"});
}

namespace {

// A catalogue of count movies, about 300 bytes each.
QByteArray movieCatalogue(int count)
{
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ",";
        body += QStringLiteral(R"({"num":%1,"name":"Filme %1 },{ a\u00e7\u00e3o","stream_type":"movie","stream_id":%1,)"
                               R"("stream_icon":"http:\/\/img.example\/%1.jpg","rating":"5.%2","added":"1709791813",)"
                               R"("category_id":"10%2","container_extension":"mkv","plot":"Enredo do filme %1."})")
                    .arg(i)
                    .arg(i % 10)
                    .toUtf8();
    }
    return body + "]";
}

} // namespace

TEST_F(XtreamCatalogueTest, LongListsReadAsTheyArriveEndAsTheWholeBodyDecode)
{
    // Lists long enough to be decoded while they download, however they
    // arrive: the records and log lines are those of decoding the whole body.
    const QByteArray body = movieCatalogue(4000);
    ASSERT_GT(body.size(), 3 * xtream::ListStream::kRunBytes); // several runs
    QByteArray lateDamage = body;
    // Removes the comma after one stream_id, so a record near the end is broken when many before
    // it may already be decoded. The result must still equal that of the whole-body decode.
    lateDamage.replace(R"("stream_id":3900,)", R"("stream_id":3900)");
    struct Case {
        const char *name;
        FixtureResponse response;
        QByteArray decoded; // what the whole-body decode reads
    };
    // The decoded text leaves out the byte-order mark, which must not reach the parser or the
    // character count. The iso-8859-1 case can use the same text because the body is ASCII.
    const Case cases[] = {
        {"with its length", FixtureResponse::json(body), body},
        {"chunked, 7 KB at a time", FixtureResponse::stream(body, "application/json", 7 * 1024, 0, false), body},
        {"after a byte-order mark", FixtureResponse::json("\xEF\xBB\xBF" + body), body},
        {"in another charset", FixtureResponse::text(body, "text/html; charset=iso-8859-1"), body},
        {"damaged near its end", FixtureResponse::json(lateDamage), lateDamage},
    };
    // No limit is meant to run out here: product time runs at its real
    // pace, since decoding 4000 records as they arrive takes far longer than
    // the fixture's 1 s for 10 s under the sanitizers on a busy machine.
    ScaledClock realPace{1.0};
    ClockOverride useRealPace{&realPace};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expectedLog;
        // The reference result: the same text decoded in one piece, with the decoder's log lines
        // gathered in expectedLog.
        const auto expected = xtream::parseLargeJsonResponse<VodItem>(c.decoded, q("movies"), &VodItem::fromJson,
                                                                      xtream::LineLog(&expectedLog));
        log.clear();
        answer(q("get_vod_streams"), c.response);
        const std::vector<VodItem> movies = test::await(service.getMovies());
        ASSERT_EQ(movies.size(), expected.size());
        EXPECT_TRUE(movies == expected);
        const QStringList lines = log.lines();
        // Lines about the request itself come before this one and are left out. After it come the
        // decoder's lines in full and then directly the total.
        const auto from = lines.indexOf(q("📥 Resposta recebida (%1 caracteres)").arg(QString::fromUtf8(c.decoded).size()));
        ASSERT_GE(from, 0) << log.text().toStdString();
        EXPECT_EQ(lines.mid(from + 1, expectedLog.size()), expectedLog);
        EXPECT_EQ(lines.value(from + 1 + expectedLog.size()), q("✅ %1 filmes encontrados").arg(expected.size()));
    }
}
