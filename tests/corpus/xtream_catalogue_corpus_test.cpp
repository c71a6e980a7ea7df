// The account and catalogue queries against answers that real Xtream servers
// (and their clients' fixtures) sent, served through the loopback server.
// The answers live outside the repository; without them the test skips.

#include "await.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/xtream_service.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using test::FixtureResponse;
using test::FixtureServer;
using xtream::Json;

namespace {

QString corpusDir() { return QStringLiteral(ZELMORA_SHARED_DIR "/fixtures/xtream-real"); }

// One saved answer. The file name travels with it so that a failed check in a loop over many files
// can say which answer caused it.
struct CorpusFile {
    QString name;
    QString action; // the player API action in the file name
    QByteArray body;
};

// Loads the saved JSON answers in name order, so runs visit them in the same sequence. The tests
// then pick theirs by action.
std::vector<CorpusFile> corpusFiles()
{
    std::vector<CorpusFile> out;
    const QDir dir(corpusDir());
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        // Dropping the five characters of ".json" first keeps the suffix out of a two-part name:
        // "a__get_series.json" gives "a" and "get_series". A third part, as in
        // "a__get_series__empty.json", is ignored.
        const QStringList parts = name.chopped(5).split(QStringLiteral("__"));
        // A name without a double underscore splits into one part, and parts[1] would be out of
        // range.
        if (parts.size() < 2)
            continue;
        QFile f(dir.filePath(name));
        // An unreadable file is left out without a message; the minimum counts at the end of the
        // looping tests notice when too many are gone.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        out.push_back({name, parts[1], f.readAll()});
    }
    return out;
}

// The strict reading of a body, when it is a list of objects.
std::optional<Json> objectList(const QByteArray &body)
{
    try {
        Json j = xtream::parseStrict(QString::fromUtf8(body));
        if (!j.is_array())
            return std::nullopt;
        // One element that is not an object rejects the whole list. An empty array passes, as the
        // loop has nothing to reject, and counts as a list of zero records.
        for (const auto &e : j) {
            if (!e.is_object())
                return std::nullopt;
        }
        return j;
    } catch (const std::exception &) {
        // A body that does not parse is an expected case in this corpus, so the exception becomes
        // an empty optional and each test decides what that means.
        return std::nullopt;
    }
}

struct XtreamCorpusTest : ::testing::Test {
    void SetUp() override
    {
        if (!QDir(corpusDir()).exists())
            GTEST_SKIP() << "no real answers at " << corpusDir().toStdString();
    }

    // Real time: no answer here is late, and a loaded machine must not turn a
    // scaled 10 s limit into a failure.
    FixtureServer server;
    test::LogCapture log;
    // Has to stay below server: members are built in declaration order, and this initialiser
    // already asks the server for its address.
    XtreamService service{server.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo")};

    // The route names the path without the action, so whichever query the service sends next gets
    // this body. Call it before the query under test.
    void serve(const QByteArray &body)
    {
        server.route(QStringLiteral("/player_api.php"), FixtureResponse::json(body));
    }
};

// Builds the expected records from the strictly parsed list and compares them by position, so a
// lost, added, reordered or altered record fails.
template <typename T>
void expectSameAsTolerantReading(const std::vector<T> &got, const Json &list, const QString &file)
{
    // Keeps list[i] in range below. A failed assertion leaves this helper but not the calling
    // test, which goes on with its own checks.
    ASSERT_EQ(got.size(), list.size()) << file.toStdString();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], T::fromJson(list[i])) << file.toStdString() << " #" << i;
}

} // namespace

TEST_F(XtreamCorpusTest, AccountAnswers)
{
    int seen = 0;
    for (const auto &file : corpusFiles()) {
        if (file.action != QLatin1String("get_user_info"))
            continue;
        ++seen;
        serve(file.body);
        const auto info = test::await(service.getUserInfo());
        const std::string name = file.name.toStdString();
        // A blank body is a real answer too: it must give no account, and there is no JSON to
        // compare with.
        if (file.body.trimmed().isEmpty()) {
            EXPECT_FALSE(info.has_value()) << name;
            continue;
        }
        // Every real answer nests the account under "user_info", with
        // is_trial as the text "0".
        ASSERT_TRUE(info.has_value()) << name << "\n" << log.text().toStdString();
        const Json whole = xtream::safeJsonDecode(QString::fromUtf8(file.body));
        // Refers into whole, which therefore has to outlive it. A missing "user_info" throws here
        // and fails the test.
        const Json &account = whole.at("user_info");
        EXPECT_EQ(info->username, QStringLiteral("demo")) << name;
        EXPECT_EQ(info->status, QString::fromStdString(account.at("status").get<std::string>())) << name;
        EXPECT_FALSE(info->isTrial) << name;
        EXPECT_FALSE(info->allowedOutputFormats.isEmpty()) << name;
        // Compares the complete record, which also covers the fields not checked one by one above.
        EXPECT_EQ(*info, UserInfo::fromJson(account)) << name;
    }
    // Guards against a test that passes because its loop matched nothing: at least six account
    // answers must have been served.
    EXPECT_GT(seen, 5);
}

TEST_F(XtreamCorpusTest, CategoryAnswers)
{
    int seen = 0;
    for (const auto &file : corpusFiles()) {
        if (!file.action.endsWith(QLatin1String("_categories")))
            continue;
        ++seen;
        serve(file.body);
        const std::string name = file.name.toStdString();
        const auto list = objectList(file.body);
        // Unlike the movie and series lists below, a category answer that is not a strict list of
        // objects fails the test.
        ASSERT_TRUE(list.has_value()) << name;
        // Whatever the kind in the file name, the three queries read the same shape.
        for (auto query : {&XtreamService::getLiveCategories, &XtreamService::getMovieCategories,
                           &XtreamService::getSeriesCategories}) {
            // query is a pointer to a member function, so the same served body goes through each
            // of the three requests in turn.
            const auto categories = test::await((service.*query)());
            expectSameAsTolerantReading(categories, *list, file.name);
            for (const auto &c : categories) {
                EXPECT_FALSE(c.id.isEmpty()) << name;
                EXPECT_FALSE(c.name.isEmpty()) << name;
                // The movie and series queries also give "live", so this field can't tell which
                // query a category came from.
                EXPECT_EQ(c.type, QStringLiteral("live")) << name;
            }
        }
    }
    EXPECT_GT(seen, 10);
}

TEST_F(XtreamCorpusTest, ListAnswers)
{
    int seen = 0;
    for (const auto &file : corpusFiles()) {
        const QString &action = file.action;
        // The names are compared whole; a prefix test on "get_series" would also let
        // "get_series_info" answers in, which are not lists.
        if (action != QLatin1String("get_live_streams") && action != QLatin1String("get_vod_streams")
            && action != QLatin1String("get_series"))
            continue;
        ++seen;
        serve(file.body);
        // Forgets the messages of the previous file. Without this, the log checks below could be
        // met by an earlier answer.
        log.clear();
        const std::string name = file.name.toStdString();
        const auto list = objectList(file.body);
        if (action == QLatin1String("get_live_streams")) {
            const auto channels = test::await(service.getLiveStreams());
            ASSERT_TRUE(list.has_value()) << name;
            expectSameAsTolerantReading(channels, *list, file.name);
            for (const auto &c : channels) {
                EXPECT_TRUE(c.streamId.has_value() && !c.streamId->isEmpty()) << name;
                // A channel has no identifier of its own: its id repeats the stream id.
                EXPECT_EQ(c.id, *c.streamId) << name;
                EXPECT_TRUE(c.isLive);
            }
        } else if (action == QLatin1String("get_vod_streams")) {
            const auto movies = test::await(service.getMovies());
            if (list) {
                expectSameAsTolerantReading(movies, *list, file.name);
                for (const auto &m : movies)
                    EXPECT_FALSE(m.streamId.isEmpty()) << name;
            } else {
                // Excerpts of one element, not lists: nothing to read.
                EXPECT_TRUE(movies.empty()) << name;
            }
        } else {
            const auto series = test::await(service.getSeries());
            if (list) {
                expectSameAsTolerantReading(series, *list, file.name);
                for (const auto &s : series)
                    EXPECT_FALSE(s.seriesId.isEmpty()) << name;
            } else {
                // A pasted excerpt with unescaped quotes: the robust path
                // reads what it can and says how much it skipped.
                EXPECT_TRUE(log.contains(QStringLiteral("🔧 Iniciando parsing robusto para series..."))) << name;
                EXPECT_TRUE(log.contains(QStringLiteral("✅ Parsing robusto concluído"))) << name;
            }
        }
        // The logged number counts the decoded text in UTF-16 units, not the bytes received: "é"
        // is two bytes in UTF-8 but adds one.
        EXPECT_TRUE(log.contains(QStringLiteral("📥 Resposta recebida (%1 caracteres)")
                                     .arg(QString::fromUtf8(file.body).size())))
            << name;
    }
    // Counts the three actions together, so it does not show that each of them had a file.
    EXPECT_GT(seen, 10);
}

TEST_F(XtreamCorpusTest, PlainTextAnswerToEveryAction)
{
    // Opened by name because the action part of this file is "player_api", which the loops above
    // pass over.
    QFile f(corpusDir() + QStringLiteral("/fastchannels-issue33__player_api__plaintext-invalid-request.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    server.route(QStringLiteral("/player_api.php"), FixtureResponse::text(f.readAll()));
    EXPECT_TRUE(test::await(service.testConnection())); // only the status counts
    EXPECT_FALSE(test::await(service.getUserInfo()).has_value());
    EXPECT_TRUE(test::await(service.getLiveCategories()).empty());
    EXPECT_TRUE(test::await(service.getLiveStreams()).empty());
    EXPECT_TRUE(test::await(service.getMovies()).empty());
    EXPECT_TRUE(test::await(service.getSeries()).empty());
    // The log is not cleared between the queries, so this message may come from any of them.
    EXPECT_TRUE(log.contains(QStringLiteral("❌ JSON não é um array válido")));
}
