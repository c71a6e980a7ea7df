// The main screen's catalogue error view retries by itself, 5, 10, 20 and 30 s
// apart and then every 30 s, counting down under its button; Enter retries at
// once; a load that succeeds shows the list where the viewer left it (tab and
// category) and ends the countdown. A category answer the server could not give
// (a status, no answer, a page that is not a list) raises the same view; "[]"
// is an account without categories.

#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "qml_harness.h"
#include "services/xtream_service.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include <functional>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("s3cr3t-pw");

// A loopback Xtream server with the screen's catalogue; while `fault` is set,
// it answers the fault's action (and category, when given) with it.
struct CatalogueServer {
    struct Fault {
        QString action;
        QString categoryId; // empty: the query without a category
        std::function<FixtureResponse()> answer;
    };
    test::FixtureServer server;
    std::optional<Fault> fault;

    CatalogueServer()
    {
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            const QString category = r.queryValue(QStringLiteral("category_id"));
            if (fault && fault->action == action && fault->categoryId == category)
                return fault->answer();
            const std::optional<QByteArray> body = test::screenCatalogueAnswer(action, category);
            return FixtureResponse::json(body ? *body : QByteArray("[]"));
        });
    }
    int requests(const QString &action, const QString &categoryId = {}) const
    {
        const QList<test::RecordedRequest> all = server.requestsTo(QStringLiteral("/player_api.php"));
        return int(std::count_if(all.begin(), all.end(), [&](const test::RecordedRequest &r) {
            return r.queryValue(QStringLiteral("action")) == action
                   && r.queryValue(QStringLiteral("category_id")) == categoryId;
        }));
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
};

bool settled(const PlayerScreenState &state) { return !state.browsing().isLoading() && !state.browsing().isLoadingContent(); }

QString text(const test::QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->isVisible() ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

QString countdown(int seconds) { return QStringLiteral("Nova tentativa automática em %1 s").arg(seconds); }

} // namespace

TEST(CatalogueRecoveryTest, ErrorViewRetriesOnItsLadderEnterRetriesAtOnceAndASuccessShowsTheListWhereItWas)
{
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::LogCapture log;
    CatalogueServer catalogue;
    const QString vod = QStringLiteral("get_vod_streams");
    const QString comedy = QStringLiteral("11");
    {
        test::QmlHarness h;
        ASSERT_TRUE(h.loadInline("import Zelmora\nPlayerScreen {}",
                                 {{QStringLiteral("approvalJson"), QString::fromStdString(catalogue.approval().dump())}}))
            << h.errors().join('\n').toStdString();
        h.window()->resize(1280, 720);
        qobject_cast<QQuickItem *>(h.root())->setSize({1280, 720});
        auto *st = qobject_cast<PlayerScreenState *>(h.findObject(QStringLiteral("playerScreenState")));
        ASSERT_TRUE(st);
        ASSERT_TRUE(test::waitUntil([&] { return h.find(QStringLiteral("layoutLandscape")) && settled(*st); }))
            << log.text().toStdString();

        // "Filmes", then "Comédia", whose list fails from now on.
        ASSERT_TRUE(h.click(QStringLiteral("tab_1")));
        ASSERT_TRUE(test::waitUntil([&] { return st->browsing().tabIndex() == 1 && settled(*st) && st->contentModel()->rowCount() == 4; }));
        catalogue.fault = {vod, comedy, [] { return FixtureResponse::text("Internal Server Error", "text/html", 500); }};
        ASSERT_TRUE(test::waitUntil([&] { return h.find(QStringLiteral("category_11")) != nullptr; }));
        ASSERT_TRUE(h.click(QStringLiteral("category_11")));
        ASSERT_TRUE(test::waitUntil([&] { return h.find(QStringLiteral("playerScreenError")) != nullptr; }))
            << log.text().toStdString();
        EXPECT_EQ(test::unnamedInteractive(h.find(QStringLiteral("playerScreenError"))), QStringList());

        // Each pause counts down whole seconds, and the retry comes at its end, not before.
        int attempts = catalogue.requests(vod, comedy);
        for (const int pause : {5, 10, 20, 30, 30}) {
            SCOPED_TRACE(pause);
            ASSERT_TRUE(test::waitUntil([&] {
                return text(h, QStringLiteral("autoRetryText")) == countdown(pause)
                       && h.find(QStringLiteral("retryButton")) && h.find(QStringLiteral("retryButton"))->hasActiveFocus();
            })) << text(h, QStringLiteral("autoRetryText")).toStdString() << "\n" << log.text().toStdString();
            EXPECT_EQ(st->browsing().errorMessage(), QStringLiteral("Erro ao carregar conteúdo: Exception: Falha ao carregar a lista: "
                                                         "o servidor respondeu com o status 500"));
            if (pause == 20) {
                // Enter retries at once; its failure leaves the ladder where it was.
                h.keyClick(Qt::Key_Return);
                ASSERT_TRUE(test::waitUntil([&] { return catalogue.requests(vod, comedy) == attempts + 1; }));
                ++attempts;
                ASSERT_TRUE(test::waitUntil([&] {
                    return text(h, QStringLiteral("autoRetryText")) == countdown(20)
                           && h.find(QStringLiteral("retryButton"))->hasActiveFocus();
                }));
            }
            for (int left = pause; left > 1; --left) {
                ASSERT_EQ(text(h, QStringLiteral("autoRetryText")), countdown(left));
                clock.advance(1'000);
                test::settle();
            }
            EXPECT_EQ(text(h, QStringLiteral("autoRetryText")), countdown(1));
            clock.advance(999);
            test::settle();
            EXPECT_EQ(catalogue.requests(vod, comedy), attempts);
            clock.advance(1);
            ASSERT_TRUE(test::waitUntil([&] { return catalogue.requests(vod, comedy) == attempts + 1; }));
            ++attempts;
        }

        // The server answers again: the next automatic retry (30 s) shows
        // "Filmes" and "Comédia" again, and no countdown is left.
        ASSERT_TRUE(test::waitUntil([&] { return text(h, QStringLiteral("autoRetryText")) == countdown(30); }));
        catalogue.fault.reset();
        test::advanceInSteps(clock, 30'000, 1'000);
        ASSERT_TRUE(test::waitUntil([&] {
            return h.find(QStringLiteral("layoutLandscape")) && settled(*st) && st->contentModel()->rowCount() == 2;
        })) << log.text().toStdString();
        EXPECT_TRUE(st->browsing().errorMessage().isEmpty());
        EXPECT_EQ(st->browsing().tabIndex(), 1);
        EXPECT_TRUE(h.find(QStringLiteral("tab_1"))->property("selected").toBool());
        EXPECT_EQ(st->browsing().selectedCategory(), comedy);
        EXPECT_TRUE(test::waitUntil([&] { return h.find(QStringLiteral("categoryMark_11")) && h.find(QStringLiteral("categoryMark_11"))->isVisible(); }));
        EXPECT_EQ(st->browsing().autoRetrySeconds(), 0);
        EXPECT_FALSE(h.find(QStringLiteral("autoRetryText")));
        const int afterSuccess = int(catalogue.server.requestsTo(QStringLiteral("/player_api.php")).size());
        test::advanceInSteps(clock, 120'000, 1'000);
        EXPECT_EQ(catalogue.server.requestsTo(QStringLiteral("/player_api.php")).size(), afterSuccess);

        // The success reset the ladder: the next failure waits 5 s again.
        catalogue.fault = {vod, comedy, [] { return FixtureResponse::reset(); }};
        ASSERT_TRUE(h.click(QStringLiteral("category_10")));
        ASSERT_TRUE(test::waitUntil([&] { return settled(*st) && st->browsing().selectedCategory() == QLatin1String("10"); }));
        ASSERT_TRUE(h.click(QStringLiteral("category_11")));
        ASSERT_TRUE(test::waitUntil([&] { return text(h, QStringLiteral("autoRetryText")) == countdown(5); }))
            << log.text().toStdString();
        EXPECT_FALSE(log.contains(kPassword));
        catalogue.fault.reset();
    }
    EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}

namespace {

// A category answer the screen must not take for the account's categories.
struct CategoryCase {
    const char *name;
    const char *action;
    std::function<FixtureResponse()> answer;
    bool fails; // false: a real account without categories of that kind
};

} // namespace

TEST(CatalogueRecoveryTest, CategoryAnswerThatFailsRaisesTheErrorViewWhichRecoversByItself)
{
    ScaledClock clock{0.1}; // the 15 s category limit is 1.5 s, the first automatic retry 500 ms
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::LogCapture log;
    CatalogueServer catalogue;
    const std::vector<CategoryCase> cases = {
        {"status 500", "get_vod_categories", [] { return FixtureResponse::text("Internal Server Error", "text/html", 500); }, true},
        // An expired account or a proxy's error page, answered with 200: the
        // connection test passes and the categories decode to nothing.
        {"HTML page with 200", "get_live_categories",
         [] { return FixtureResponse::text("<html><body><h1>Conta expirada</h1></body></html>", "text/html"); }, true},
        {"connection reset", "get_series_categories", [] { return FixtureResponse::reset(); }, true},
        {"no answer", "get_vod_categories", [] { return FixtureResponse::hang(); }, true},
        {"empty list", "get_live_categories", [] { return FixtureResponse::json(" [ ] "); }, false},
    };
    for (const CategoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        catalogue.fault = {QLatin1String(c.action), QString(), c.answer};
        PlayerScreenState state;
        state.setApprovalData(catalogue.approval());
        state.initState();
        ASSERT_TRUE(test::waitUntil([&] { return settled(state) && (state.browsing().isConnected() || !state.browsing().errorMessage().isEmpty()); }))
            << log.text().toStdString();
        if (!c.fails) {
            EXPECT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
            EXPECT_EQ(state.browsing().autoRetrySeconds(), 0);
            EXPECT_FALSE(state.browsing().hasCurrentCategories());
            EXPECT_EQ(state.contentModel()->rowCount(), 0);
            continue;
        }
        EXPECT_TRUE(state.browsing().errorMessage().startsWith(QStringLiteral("Erro ao carregar categorias: Exception: ")))
            << state.browsing().errorMessage().toStdString();
        EXPECT_GT(state.browsing().autoRetrySeconds(), 0);
        EXPECT_TRUE(log.hasLine(QStringLiteral("⏳ Nova tentativa automática em 5 s"))) << log.text().toStdString();
        EXPECT_EQ(state.contentModel()->rowCount(), 0);
        EXPECT_FALSE(log.contains(kPassword));

        // The plain category query still answers the failure with an empty list.
        XtreamService service(catalogue.server.baseUrl(), kUser, kPassword);
        std::vector<Category> plain;
        if (c.action == QLatin1String("get_live_categories"))
            plain = test::await(service.getLiveCategories());
        else if (c.action == QLatin1String("get_vod_categories"))
            plain = test::await(service.getMovieCategories());
        else
            plain = test::await(service.getSeriesCategories());
        EXPECT_TRUE(plain.empty());

        // The server answers again: the automatic retry loads the catalogue.
        catalogue.fault.reset();
        ASSERT_TRUE(test::waitUntil([&] {
            return settled(state) && state.browsing().errorMessage().isEmpty() && state.contentModel()->rowCount() == 3;
        })) << log.text().toStdString();
        EXPECT_TRUE(state.browsing().hasCurrentCategories());
        EXPECT_EQ(state.browsing().autoRetrySeconds(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("🔄 Nova tentativa automática")));
    }
    EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}
