/*
 * Runs the command line tool as a child process against a server inside the test and compares its
 * exit status, its output lines and the query it sent. One handler answers the requests by their
 * action parameter, and the account options are put in front of the arguments unless a test brings
 * its own. Results belong on standard output and the log on standard error, so the two are checked
 * separately. The password is looked for in both, because it may appear in the output only when
 * asked for.
 */
#include "await.h"
#include "fixture_server.h"
#include "models/playlist_models.h"

#include <QFile>
#include <QProcess>
#include "test_data.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;
using test::FixtureResponse;
using test::FixtureServer;

namespace {

// Decodes UTF-8, which the accents and emoji in the expected texts need.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}


const QByteArray kUserInfo =
    R"({"user_info":{"username":"alice","password":"s3cret","message":"","auth":1,"status":"Active",)"
    R"("exp_date":null,"is_trial":"0","active_cons":"0","created_at":"1531894803","max_connections":"3",)"
    R"("allowed_output_formats":["m3u8","ts"]},"server_info":{"port":"2052"}})";
// The ids come once as a string and once as a number, and one name holds an escaped slash, so the
// expected lines cover both spellings.
const QByteArray kCategories = R"([{"category_id":"1","category_name":"News","parent_id":0},)"
                               R"({"category_id":2,"category_name":"Sport \/ Live","parent_id":0}])";
const QByteArray kMovies = R"([{"num":1,"name":"Filme","stream_id":55,"stream_icon":"http://img.test/p.jpg",)"
                           R"("rating":"7","rating_5based":3.5,"category_id":"7","container_extension":"mkv"}])";

// The status stays -1 when the tool did not end normally, which matches neither 0 nor 2, the
// values the tests expect.
struct CliRun {
    int exitCode = -1;
    QStringList out; // lines of standard output
    QString err;
};

// One successful call. A null request means that the tool must not contact the server at all.
struct CliCase {
    QStringList args;
    QStringList out;
    const char *request; // the query the server received, or none
};

struct CliTest : ::testing::Test {
    FixtureServer server;

    CliTest()
    {
        // Actions not named here, such as get_series_categories and get_live_streams, fall through
        // to the 404. The catalogue test uses them as the refused ones.
        server.route(q("/player_api.php"), [](const test::RecordedRequest &r) {
            const QString action = r.queryValue(q("action"));
            if (action == q("get_user_info"))
                return FixtureResponse::json(kUserInfo);
            if (action == q("get_live_categories") || action == q("get_vod_categories"))
                return FixtureResponse::json(kCategories);
            if (action == q("get_vod_streams"))
                return FixtureResponse::json(kMovies);
            if (action == q("get_series_info"))
                return FixtureResponse::json(test::xtreamFixture("series_info_seasons_list.json"));
            return FixtureResponse::text("Invalid Request", "text/html", 404);
        });
    }

    void expectCases(const std::vector<CliCase> &cases);

    CliRun run(QStringList args, bool withAccount = true)
    {
        // Puts the account first, so {"test"} becomes: xtream --server <address> --username alice
        // --password s3cret test.
        if (withAccount)
            args = QStringList{q("xtream"), q("--server"), server.baseUrl(), q("--username"), q("alice"), q("--password"),
                               q("s3cret")}
                 + args;
        QProcess p;
        p.start(QStringLiteral(ZELMORA_CLI_BIN), args);
        // The fixture server answers on this thread: keep its loop running.
        EXPECT_TRUE(test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30'000));
        CliRun r;
        // QProcess gives no valid exit code after a crash, so that case is mapped to -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Skipping empty parts drops the piece after the last newline: "true\n" gives one line,
        // and no output gives an empty list.
        r.out = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

// dump() without an indent writes one line and ordered_json keeps the key order, so the text can
// be compared directly with a line of output.
QString line(const ordered_json &json)
{
    return QString::fromStdString(json.dump());
}

} // namespace

// Returns void because ASSERT_EQ needs that. A wrong number of requests therefore ends the whole
// table, while the EXPECT checks let the next case run.
void CliTest::expectCases(const std::vector<CliCase> &cases)
{
    for (const auto &c : cases) {
        // Forgets the previous case's requests, so the count and the first query below belong to
        // this run.
        server.clearRequests();
        const CliRun r = run(c.args);
        const std::string name = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << name;
        if (c.request) {
            // Must stop here on a mismatch, since first() on an empty list is invalid.
            ASSERT_EQ(server.requests().size(), 1) << name;
            EXPECT_EQ(server.requests().first().rawQuery, QByteArray(c.request)) << name;
        } else {
            EXPECT_TRUE(server.requests().isEmpty()) << name;
        }
        // The query carries the password in plain form, so a log that printed the request address
        // unmasked would be caught here.
        EXPECT_FALSE(r.err.contains(q("s3cret"))) << name;
    }
}

TEST_F(CliTest, TestAndUrlActions)
{
    // The connection test is a single request for the live categories. The url action works
    // without the network: the id 5 is built into a stream address, while a full address and the
    // non-numeric "e7" are printed as given.
    expectCases({
        {{q("test")}, {q("true")}, "username=alice&password=s3cret&action=get_live_categories"},
        {{q("url"), q("live"), q("5")}, {server.baseUrl() + q("/live/alice/*********/5")}, nullptr},
        {{q("url"), q("series"), q("http://cdn.test/a.mkv")}, {q("http://cdn.test/a.mkv")}, nullptr},
        {{q("url"), q("series"), q("e7")}, {q("e7")}, nullptr},
    });
}

TEST_F(CliTest, CatalogueActionsPrintTheRecordsOfThePlayersQueries)
{
    // The expected lines pass through the model's fromJson and toJson, so the tool must print the
    // model's form of a record, not the server's raw text.
    const auto categories = ordered_json::parse(kCategories.toStdString());
    const auto movies = ordered_json::parse(kMovies.toStdString());
    expectCases({
        {{q("categories"), q("movie")},
         {line(Category::fromJson(categories[0]).toJson()), line(Category::fromJson(categories[1]).toJson())},
         "username=alice&password=s3cret&action=get_vod_categories"},
        {{q("streams"), q("movie"), q("--category"), q("7")},
         {line(VodItem::fromJson(movies[0]).toJson())},
         "username=alice&password=s3cret&action=get_vod_streams&category_id=7"},
        // A server that refuses the action: no lines, still a success.
        {{q("categories"), q("series")}, {}, "username=alice&password=s3cret&action=get_series_categories"},
        {{q("streams"), q("live")}, {}, "username=alice&password=s3cret&action=get_live_streams"},
    });
}

TEST_F(CliTest, EpisodesAndAccountMaskThePasswordUnlessRevealed)
{
    for (bool reveal : {false, true}) {
        QStringList extra;
        if (reveal)
            extra << q("--reveal-password");
        // The mask is not as long as the password: six characters give nine asterisks here, and
        // the one-letter password in the last test gives four.
        const QString pw = reveal ? q("s3cret") : q("*********");

        const CliRun info = run(QStringList{q("user-info")} + extra);
        EXPECT_EQ(info.exitCode, 0);
        // Guards the index below, as a failed lookup might print nothing.
        ASSERT_EQ(info.out.size(), 1) << info.err.toStdString();
        const auto json = ordered_json::parse(info.out[0].toStdString());
        EXPECT_EQ(json["username"], "alice");
        EXPECT_EQ(QString::fromStdString(json["password"].get<std::string>()), pw);
        EXPECT_EQ(json["status"], "Active");
        EXPECT_EQ(json.begin().key(), "username"); // keys in record order

        const CliRun episodes = run(QStringList{q("episodes"), q("77")} + extra);
        EXPECT_EQ(episodes.exitCode, 0);
        ASSERT_EQ(episodes.out.size(), 5) << episodes.err.toStdString();
        // Takes the second of the five lines. It is parsed and written again before comparing, so
        // spacing does not matter but values and key order do.
        const auto first = ordered_json::parse(episodes.out[1].toStdString());
        EXPECT_EQ(line(first),
                  line(Episode{q("9101"), q("S01E01"), server.baseUrl() + q("/series/alice/") + pw + q("/9101"),
                               std::nullopt, std::nullopt, q("1"), q("1")}
                           .toJson()));

        const CliRun url = run(QStringList{q("url"), q("movie"), q("9")} + extra);
        // The address is the whole output, and the same switch decides whether its password part
        // is readable.
        EXPECT_EQ(url.out, QStringList{server.baseUrl() + q("/movie/alice/") + pw + q("/9")});

        // The log goes to standard error and always masks the password.
        for (const CliRun *r : {&info, &episodes, &url}) {
            // An empty log would pass the password check without proving anything, so there must
            // be some text first.
            EXPECT_FALSE(r->err.isEmpty());
            EXPECT_FALSE(r->err.contains(q("s3cret")));
        }
        EXPECT_TRUE(episodes.err.contains(q("🎞️ Buscando episódios da série: 77")));
    }
}

TEST_F(CliTest, FailuresOfTheServerAreValuesNotErrors)
{
    // Takes the place of the handler set in the constructor, so whatever the action, the answer is
    // status 500.
    server.route(q("/player_api.php"), FixtureResponse::text("Invalid Request", "text/html", 500));
    struct Case {
        const char *action;
        QStringList out;
    };
    // Each action has its own form of "nothing": false, null or no lines at all. A script has to
    // read the output, since the exit status is 0 in each case.
    const Case cases[] = {{"test", {q("false")}}, {"user-info", {q("null")}}, {"episodes", {}}};
    for (const auto &c : cases) {
        QStringList args{q(c.action)};
        // Adds a series id, so that this action too gets as far as asking the server.
        if (args[0] == q("episodes"))
            args << q("1");
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << c.action;
        EXPECT_EQ(r.out, c.out) << c.action;
    }
}

TEST_F(CliTest, BadArgumentsAndRejectedServersExitWithStatus2)
{
    const QString s = server.baseUrl();
    struct Case {
        QStringList args;
        const char *error; // the start of standard error's last line
    };
    // Besides missing and unknown parts, the table has an option used with the wrong action,
    // --password as the last word with no value, and a server address without a scheme, which
    // fails while the URL is built.
    const Case cases[] = {
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p")}, "Exception: Falta a ação"},
        {{q("xtream"), q("--username"), q("u"), q("--password"), q("p"), q("test")}, "Exception: Falta a opção --server"},
        {{q("xtream"), q("--server"), s, q("--password"), q("p"), q("test")}, "Exception: Falta a opção --username"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("test")}, "Exception: Falta a opção --password"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("fly")},
         "Exception: Ação desconhecida: fly"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("streams"), q("radio")},
         "Exception: Tipo de conteúdo inválido: radio"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("url"), q("live")},
         "Exception: Argumentos errados para url"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("test"), q("extra")},
         "Exception: Argumentos errados para test"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("--category"), q("1"),
          q("categories"), q("live")},
         "Exception: A opção --category só vale para streams"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password"), q("p"), q("--bogus"), q("test")},
         "Exception: Opção desconhecida: --bogus"},
        {{q("xtream"), q("--server"), s, q("--username"), q("u"), q("--password")}, "Exception: A opção --password precisa"},
        {{q("satellite")}, "Exception: Comando desconhecido: satellite"},
        {{q("xtream"), q("--server"), q("127.0.0.1:80"), q("--username"), q("u"), q("--password"), q("p"), q("test")},
         "Exception: Erro ao construir URL: "},
        {{q("xtream"), q("--server"), q(""), q("--username"), q("u"), q("--password"), q("p"), q("test")},
         "Exception: Erro ao construir URL: Exception: URL base não pode estar vazia"},
    };
    for (const auto &c : cases) {
        // Passes false because the cases leave out or spoil the account options themselves.
        const CliRun r = run(c.args, false);
        const std::string name = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(r.out.isEmpty()) << name;
        // Log lines may come before the error, so only the last line that is not empty is
        // compared.
        const QStringList errLines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(errLines.isEmpty()) << name;
        EXPECT_TRUE(errLines.last().startsWith(q(c.error))) << name << "\n" << r.err.toStdString();
    }
    // Checked once after the loop: none of the rejected command lines caused a request, including
    // those with a usable server and account.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CliTest, HelpDescribesEveryAction)
{
    // Help needs no account: neither server nor user is given, and the status is still 0.
    const CliRun r = run({q("xtream"), q("--help")}, false);
    EXPECT_EQ(r.exitCode, 0);
    const QString help = r.out.join(QLatin1Char('\n'));
    for (const char *action : {"test", "user-info", "categories", "streams", "episodes", "url", "--reveal-password"})
        EXPECT_TRUE(help.contains(q(action))) << action;
}

// A one-letter password is masked where it stands, and nothing else of the
// output or the log is touched (every "p" of "http" survives).
TEST_F(CliTest, ShortPasswordNeverGarblesTheOutput)
{
    const CliRun r = run({q("xtream"), q("--server"), server.baseUrl(), q("--username"), q("alice"), q("--password"), q("p"),
                          q("url"), q("live"), q("5")},
                         false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole output is compared, so the address around the mask must be intact, including the
    // "p" in its scheme.
    EXPECT_EQ(r.out, QStringList{server.baseUrl() + q("/live/alice/****/5")});
    EXPECT_TRUE(r.err.contains(q("http://"))) << r.err.toStdString();
    // Replacing each "p" in the finished text would turn "http" into "htt" followed by asterisks,
    // which is the pattern ruled out here.
    EXPECT_FALSE(r.err.contains(q("htt*"))) << r.err.toStdString();
}
