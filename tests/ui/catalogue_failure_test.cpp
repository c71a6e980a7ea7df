// A catalogue list the server cannot give, for each content type, for the
// all-items list and for one category: the main screen ends on its loading
// failure (never an empty catalogue), the queries log what they always log,
// and the retry loads the list once the server answers again.

#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"
#include "store_fixture.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <functional>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

const QString kUser = QStringLiteral("joao");
const QString kPassword = QStringLiteral("s3nh@");

// A tab and the list query behind it.
struct ContentType {
    int tab;
    const char *type;
    const char *action;
    const char *categoryId; // a category with items
};
const ContentType kTypes[] = {
    {0, "live", "get_live_streams", "1"},
    {1, "movie", "get_vod_streams", "10"},
    {2, "series", "get_series", "20"},
};

// What the server does to the list query instead of answering it; `normal`
// is the answer it would have given.
struct Fault {
    const char *name;
    std::function<FixtureResponse(FixtureResponse normal)> answer;
    bool fails; // false: a real, empty catalogue
};
const std::vector<Fault> &faults()
{
    static const std::vector<Fault> all = {
        {"time-out", [](FixtureResponse) { return FixtureResponse::hang(); }, true},
        {"401", [](FixtureResponse) { return FixtureResponse::json(R"({"user_info":{"auth":0}})", 401); }, true},
        {"500", [](FixtureResponse) { return FixtureResponse::text("Internal Server Error", "text/html", 500); }, true},
        {"reset", [](FixtureResponse) { return FixtureResponse::reset(); }, true},
        {"truncated",
         [](FixtureResponse normal) {
             normal.action = FixtureResponse::Action::Truncate;
             return normal;
         },
         true},
        {"undecodable", [](FixtureResponse) { return FixtureResponse::text("<html>oops</html>", "text/html"); }, true},
        {"empty list", [](FixtureResponse) { return FixtureResponse::json("[]"); }, false},
    };
    return all;
}

struct CatalogueFailureTest : ::testing::Test {
    ScaledClock clock{0.1}; // the 30 s list limit is 3 s, the 15 s category limit 1.5 s (a normal answer under a loaded sanitizer build must come within it)
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    // The fault of the moment: on one list action, for the all-items query or
    // for the category query.
    const Fault *fault = nullptr;
    QString faultAction;
    bool faultOnCategory = false;

    void SetUp() override
    {
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            const QString category = r.queryValue(QStringLiteral("category_id"));
            if (action == QLatin1String("get_series_categories"))
                return FixtureResponse::json(R"([{"category_id":"20","category_name":"Drama"}])");
            const std::optional<QByteArray> answer = test::screenCatalogueAnswer(action, category);
            if (!answer)
                return FixtureResponse::json("[]");
            FixtureResponse normal = FixtureResponse::json(*answer);
            if (fault && action == faultAction && category.isEmpty() != faultOnCategory)
                return fault->answer(std::move(normal));
            return normal;
        });
    }

    Json approval() const
    {
        return Json{{"success", true},
                    {"is_approved", true},
                    {"xtream_config",
                     {{"server", server.baseUrl().toStdString()},
                      {"username", kUser.toStdString()},
                      {"password", kPassword.toStdString()}}}};
    }
    static bool settled(const PlayerScreenState &state) { return !state.browsing().isLoading() && !state.browsing().isLoadingContent(); }

    // The log lines of the plain query (the one other callers use) under the same fault.
    QStringList plainQueryLines(const ContentType &t, std::optional<QString> categoryId)
    {
        XtreamService service(server.baseUrl(), kUser, kPassword);
        log.clear();
        const QString type = QLatin1String(t.type);
        if (type == QLatin1String("live"))
            test::await(service.getLiveStreams(categoryId));
        else if (type == QLatin1String("movie"))
            test::await(service.getMovies(categoryId));
        else
            test::await(service.getSeries(categoryId));
        return log.lines();
    }
    static bool containsBlock(const QStringList &lines, const QStringList &block)
    {
        for (qsizetype i = 0; i + block.size() <= lines.size(); ++i) {
            if (lines.mid(i, block.size()) == block)
                return true;
        }
        return false;
    }

    // Every fault on the list of every type, through the all-items load or
    // through choosing a category.
    void runTable(bool onCategory)
    {
        for (const ContentType &t : kTypes) {
            for (const Fault &f : faults()) {
                SCOPED_TRACE(QStringLiteral("%1 / %2").arg(QLatin1String(t.type), QLatin1String(f.name)).toStdString());
                runRow(t, f, onCategory);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }

    void runRow(const ContentType &t, const Fault &f, bool onCategory)
    {
        log.clear();
        fault = &f;
        faultAction = QLatin1String(t.action);
        faultOnCategory = onCategory;
        const std::optional<QString> categoryId =
            onCategory ? std::optional<QString>(QLatin1String(t.categoryId)) : std::nullopt;
        // The plain query's lines under the fault, read first: once the screen
        // shows its error view, its automatic retries log as well.
        const QStringList queryLines = plainQueryLines(t, categoryId);
        log.clear();

        PlayerScreenState state;
        state.setApprovalData(approval());
        state.initState();
        ASSERT_TRUE(test::waitUntil([&] { return settled(state); }));
        if (t.tab != 0) {
            state.browsing().selectTab(t.tab);
            ASSERT_TRUE(test::waitUntil([&] { return settled(state); }));
        }
        if (onCategory) {
            ASSERT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
            ASSERT_GT(state.contentModel()->rowCount(), 0);
            state.browsing().select(*categoryId);
            ASSERT_TRUE(test::waitUntil([&] { return settled(state); }));
            EXPECT_EQ(state.browsing().selectedCategory(), *categoryId);
        }
        EXPECT_EQ(state.browsing().getCurrentType(), QLatin1String(t.type));
        const QStringList screenLines = log.lines();

        if (!f.fails) {
            EXPECT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
            EXPECT_EQ(state.contentModel()->rowCount(), 0);
            EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum conteúdo\ndisponível"));
        } else {
            EXPECT_TRUE(state.browsing().errorMessage().startsWith(QStringLiteral("Erro ao carregar conteúdo: ")))
                << state.browsing().errorMessage().toStdString();
        }
        // The query logged exactly what the plain query logs under the same fault.
        EXPECT_TRUE(containsBlock(screenLines, queryLines))
            << "query:\n" << queryLines.join('\n').toStdString() << "\nscreen:\n" << screenLines.join('\n').toStdString();
        EXPECT_FALSE(screenLines.join('\n').contains(kPassword));

        // The server answers again: the retry shows the list.
        fault = nullptr;
        state.browsing().retry();
        ASSERT_TRUE(test::waitUntil([&] { return settled(state); }));
        EXPECT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
        EXPECT_EQ(state.browsing().getCurrentType(), QLatin1String(t.type));
        EXPECT_EQ(state.browsing().selectedCategory(), categoryId.value_or(QString()));
        EXPECT_GT(state.contentModel()->rowCount(), 0) << log.text().toStdString();
    }
};

} // namespace

TEST_F(CatalogueFailureTest, AllItemsListThatFailsEndsOnTheErrorAndRetryLoadsIt) { runTable(false); }

TEST_F(CatalogueFailureTest, CategoryListThatFailsEndsOnTheErrorAndRetryLoadsIt) { runTable(true); }
