// The catalogue browser on the main screen: the start-up chain, tabs,
// categories, search and late answers, against a loopback Xtream server.

#include "catalogue_screen_fixture.h"
#include "fake_playlist_service.h"
#include "services/playlist_factory.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;
using namespace content;

namespace {
// Gives these tests a suite name of their own; the server, the log and the helpers they share come
// from the base fixture.
struct CatalogueBrowserTest : test::CatalogueScreen {};
} // namespace

TEST_F(CatalogueBrowserTest, StartupChainLoadsCategoriesThenTheLiveTab)
{
    PlayerScreenState state;
    open(state, approval());

    EXPECT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
    EXPECT_TRUE(state.browsing().isConnected());
    EXPECT_EQ(state.browsing().getAppBarTitle(), QStringLiteral("Zelmora Player - XTREAM"));
    EXPECT_EQ(state.browsing().providerColor(), QColor(0xF4, 0x43, 0x36));
    // The comparison is exact in order and count, so an extra, missing or reordered request fails.
    // The live categories are asked for twice during a normal start.
    EXPECT_EQ(actions(), (QStringList{"get_live_categories", "get_live_categories", "get_vod_categories",
                                      "get_series_categories", "get_live_streams"}));
    EXPECT_EQ(names(state.browsing().getCurrentContent()),
              (QStringList{"Esporte Total HD", "Arena Futebol", "Jornal 24h"}));
    // The list in the browsing state and the rows of the model are read separately, because the
    // view shows the model: both must hold the same items in the same order.
    EXPECT_EQ(modelNames(state), (QStringList{"Esporte Total HD", "Arena Futebol", "Jornal 24h"}));
    // The other types are known but not loaded.
    EXPECT_TRUE(state.browsing().allContent(kMovie)->items.empty());
    // The value is optional: empty for an unknown category, false for a known one that is not
    // loading, true during a load. has_value() therefore checks only that category 10 is known.
    EXPECT_TRUE(state.browsing().categoryLoading(QStringLiteral("10")).has_value());
    // The password never reaches the log.
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh@")));
    // In a request address the @ is written as %40, so the password is looked for in that form
    // too.
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh%40")));
}

TEST_F(CatalogueBrowserTest, StartupFailuresShowTheirMessage)
{
    struct Case {
        const char *name;
        Json approval;
        int connectionStatus;
        QString error;
        QString title;
    };
    const QString incomplete = QStringLiteral("Erro ao carregar conteúdo: Exception: ❌ Credenciais Xtream incompletas");
    // Each row stops the start at a different condition. An empty password or server counts as
    // missing, just like no account at all; the last row has a complete account and fails only
    // through the server's status 500. The prefix of the message tells the two stages apart: "Erro
    // ao carregar conteúdo" before a connection is tried, "Erro ao conectar" during it.
    const std::vector<Case> cases = {
        {"no account", Json{{"success", true}}, 200, incomplete, "Zelmora Player - NONE"},
        {"empty password", approval({{"password", ""}}), 200, incomplete, "Zelmora Player - NONE"},
        {"empty server", approval({{"server", ""}}), 200, incomplete, "Zelmora Player - NONE"},
        {"unsupported type", approval({{"playlist_type", "m3u"}}), 200,
         "Erro ao carregar conteúdo: Exception: Tipo de playlist não suportado: m3u", "Zelmora Player - NONE"},
        {"connection refused by status", approval(), 500,
         "Erro ao conectar: Exception: Falha na conexão com o servidor", "Zelmora Player - NONE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connectionStatus = c.connectionStatus;
        server.clearRequests();
        // A new state for each row, so no message or connection from the row before can satisfy
        // the checks.
        PlayerScreenState state;
        open(state, c.approval);
        EXPECT_EQ(state.browsing().errorMessage(), c.error);
        EXPECT_EQ(state.browsing().getAppBarTitle(), c.title);
        EXPECT_FALSE(state.browsing().isConnected());
    }
}

TEST_F(CatalogueBrowserTest, ASourceThatRaisesShowsTheLoadingStepsMessage)
{
    // The Xtream client answers every failure with an empty value; a source
    // that raises reaches the screen's own error branches.
    struct Case {
        const char *name;
        // The text of the exception the fake source raises in that step; empty means the step
        // succeeds. Each row sets one of the two, so the message can come only from that step.
        std::optional<QString> categoriesRaise;
        std::optional<QString> itemsRaise;
        QString error;
        QString logLine;
    };
    const std::vector<Case> cases = {
        {"category load raising", QStringLiteral("categorias quebradas"), std::nullopt,
         QStringLiteral("Erro ao carregar categorias: Exception: categorias quebradas"),
         QStringLiteral("❌ Erro ao carregar categorias: Exception: categorias quebradas")},
        {"items load raising", std::nullopt, QStringLiteral("lista quebrada"),
         QStringLiteral("Erro ao carregar conteúdo: Exception: lista quebrada"),
         QStringLiteral("❌ Erro ao carregar conteúdo (live): Exception: lista quebrada")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Must be in place before open() asks the factory for a source. It is declared before the
        // state, so it is also destroyed after it, and the row captured by reference outlives
        // both.
        PlaylistFactory::Override fake([&c](const PlaylistFactory::ServiceConfig &) {
            auto source = std::make_unique<test::FakePlaylistService>();
            Category category;
            category.id = QStringLiteral("1");
            category.name = QStringLiteral("Esportes");
            // One live category, because a tab without categories loads nothing by itself, as the
            // series tab shows further down; the items step would then have nothing to raise from.
            source->liveCategories = {category};
            source->categoriesRaise = c.categoriesRaise;
            source->itemsRaise = c.itemsRaise;
            return source;
        });
        PlayerScreenState state;
        open(state, approval());
        ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().errorMessage().isEmpty(); }));
        EXPECT_EQ(state.browsing().errorMessage(), c.error);
        EXPECT_TRUE(log.hasLine(c.logLine)) << log.text().toStdString();
        // The error path has to clear both flags as the normal path does, or the screen would show
        // its message and still count as loading.
        EXPECT_FALSE(state.browsing().isLoading());
        EXPECT_FALSE(state.browsing().isLoadingContent());
        EXPECT_EQ(state.contentModel()->rowCount(), 0);
    }
    EXPECT_TRUE(server.requests().isEmpty()); // the fake answered everything
}

TEST_F(CatalogueBrowserTest, RetryRunsTheWholeChainAgainKeepingTabAndSelection)
{
    // The first start fails on purpose, so the retry has to clear the old message as well as
    // connect.
    connectionStatus = 500;
    PlayerScreenState state;
    open(state, approval());
    ASSERT_FALSE(state.browsing().errorMessage().isEmpty());

    connectionStatus = 200;
    state.browsing().retry();
    // A retry runs through the event loop, so its outcome is read only once the loading flag has
    // dropped.
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading(); }));
    EXPECT_TRUE(state.browsing().errorMessage().isEmpty());
    EXPECT_TRUE(state.browsing().isConnected());
    EXPECT_EQ(state.contentModel()->rowCount(), 3);

    // A retry with a category selected keeps the selection and reads its list again.
    state.browsing().select(QStringLiteral("2"));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    server.clearRequests();
    state.browsing().retry();
    // Two loads follow each other here, the chain and then the selected category's list, so both
    // flags must be down before the rows are compared.
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading() && !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("2"));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    // The five requests of a normal start, then the list of category 2; the part after the colon
    // is the category id. The selected list must come last, or the full live list would replace
    // its rows.
    EXPECT_EQ(actions(), (QStringList{"get_live_categories", "get_live_categories", "get_vod_categories",
                                      "get_series_categories", "get_live_streams", "get_live_streams:2"}));
}

TEST_F(CatalogueBrowserTest, AccountValuesAreReadInTheirTextForm)
{
    PlayerScreenState state;
    // The user name is a JSON number and the type is in capitals: 12345 must be sent as the text
    // "12345", and "XTREAM" must be accepted like the usual spelling.
    open(state, approval({{"username", 12345}, {"playlist_type", "XTREAM"}}));
    EXPECT_TRUE(state.browsing().isConnected());
    const auto requests = server.requestsTo(QStringLiteral("/player_api.php"));
    // first() on an empty list is not allowed, so the test stops here when no request came.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("username")), QStringLiteral("12345"));
    // The password was not overridden, so it checks that the @ survives the encoding of the
    // address.
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("password")), QStringLiteral("s3nh@"));
}

TEST_F(CatalogueBrowserTest, ProviderNameAndColour)
{
    struct Case {
        const char *name;
        // Empty leaves the "provider" key out altogether, which differs from an object without a
        // name: the first gives the title "Zelmora Player", the second just "Player".
        std::optional<Json> provider;
        QString title;
        QColor color;
        bool colourLine;
    };
    const QColor red(0xF4, 0x43, 0x36);
    // Colours in text carry alpha first, while QColor takes it last: "#80FF0000" is red with alpha
    // 0x80. The number 4278255360 is 0xFF00FF00, an opaque green. A word that is no colour falls
    // back to the default red.
    const std::vector<Case> cases = {
        {"no provider", std::nullopt, "Zelmora Player - XTREAM", red, false},
        {"no name", Json::object(), "Player - XTREAM", red, false},
        {"opaque", Json{{"provider_name", "TV Sol"}, {"primary_color", "#1E88E5"}}, "TV Sol - XTREAM",
         QColor(0x1E, 0x88, 0xE5, 0xFF), false},
        {"with alpha", Json{{"provider_name", "TV Sol"}, {"primary_color", "#80FF0000"}}, "TV Sol - XTREAM",
         QColor(0xFF, 0x00, 0x00, 0x80), false},
        {"decimal number", Json{{"primary_color", 4278255360}}, "Player - XTREAM", QColor(0x00, 0xFF, 0x00), false},
        {"a word", Json{{"provider_name", "TV Sol"}, {"primary_color", "azul"}}, "TV Sol - XTREAM", red, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Json a = approval();
        if (c.provider)
            a["provider"] = *c.provider;
        PlayerScreenState state;
        open(state, a);
        EXPECT_EQ(state.browsing().getAppBarTitle(), c.title);
        EXPECT_EQ(state.browsing().providerColor(), c.color);
        // Compared with the row's flag, so the line must appear for "azul" and must be absent from
        // the others: a missing colour falls back to red without a complaint.
        EXPECT_EQ(log.hasLine(QStringLiteral("❌ Erro ao parsear cor primária: azul")), c.colourLine);
    }
}

TEST_F(CatalogueBrowserTest, TabChangeClearsSearchAndSelectionAndLoadsOnce)
{
    PlayerScreenState state;
    open(state, approval());
    // Sets a search and a selection first, so that the tab change has something to clear.
    state.browsing().search(QStringLiteral("Arena"));
    state.browsing().select(QStringLiteral("favorites_special"));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("favorites_special"));

    state.browsing().selectTab(1);
    EXPECT_EQ(state.browsing().getCurrentType(), kMovie);
    // Read before any wait: the tab change must clear the text, the query and the selection at
    // once, not when the movies arrive.
    EXPECT_TRUE(state.browsing().searchText().isEmpty());
    EXPECT_TRUE(state.browsing().searchQuery().isEmpty());
    EXPECT_TRUE(state.browsing().selectedCategory().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.contentModel()->rowCount(), 4);

    // Series have no categories: nothing loads until "Todos" is chosen, and
    // then that choice is the only fetch of the series.
    state.browsing().selectTab(2);
    test::settle();
    EXPECT_EQ(state.contentModel()->rowCount(), 0);
    EXPECT_FALSE(state.browsing().hasCurrentCategories());
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum conteúdo\ndisponível"));
    state.browsing().select(QStringLiteral("all"));
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 2; }));
    // Exactly one request in all, so opening the series tab did not fetch the list by itself.
    EXPECT_EQ(actions().count(QStringLiteral("get_series")), 1);

    // Back to a tab seen before: its items show again without a new fetch;
    // the next request is the category chosen after it.
    const qsizetype before = actions().size();
    state.browsing().selectTab(0);
    test::settle();
    EXPECT_EQ(state.contentModel()->rowCount(), 3);
    state.browsing().select(QStringLiteral("2"));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(actions().mid(before), QStringList{QStringLiteral("get_live_streams:2")});
}

TEST_F(CatalogueBrowserTest, ALateCategoryAnswerNeverReplacesTheSelectedOne)
{
    PlayerScreenState state;
    open(state, approval());
    // Set after open(), so the start runs at normal speed and only requests for category 1 are
    // slow.
    delays[QStringLiteral("1")] = 2000;

    state.browsing().select(QStringLiteral("1"));
    state.browsing().select(QStringLiteral("1")); // already loading: no second request
    // Category 2 is chosen while 1 is still on its way, so the answers arrive in the opposite
    // order to the choices.
    state.browsing().select(QStringLiteral("2"));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("2"));
    answerLate(QStringLiteral("get_live_streams:1"), 2000);
    ASSERT_TRUE(test::waitUntil([&] {
        // Comparing the optional with false also rejects an unknown category, so the wait ends
        // only when both are known and neither is loading. Checking sooner would miss the late
        // answer this test is about.
        return state.browsing().categoryLoading(QStringLiteral("1")) == false
               && state.browsing().categoryLoading(QStringLiteral("2")) == false;
    }));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    // One request for two choices of category 1: the second choice came during the load and must
    // join it.
    EXPECT_EQ(actions().count(QStringLiteral("get_live_streams:1")), 1);

    // Choosing it again after its load fetches again.
    state.browsing().select(QStringLiteral("1"));
    answerLate(QStringLiteral("get_live_streams:1"), 2000, 2);
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 2; }));
    EXPECT_EQ(actions().count(QStringLiteral("get_live_streams:1")), 2);
    // Only the loaded category's chip has a count.
    for (const Selector &s : state.selectorModel()->selectors()) {
        if (s.id == QLatin1String("1")) {
            EXPECT_EQ(s.count, 2);
        } else if (s.id == QLatin1String("2")) {
            // -1 is the value of a chip without a count. Category 2 was loaded earlier, but its
            // count must not stay once category 1 is shown.
            EXPECT_EQ(s.count, -1);
        }
    }
}

TEST_F(CatalogueBrowserTest, SearchMatchesNameOrDescriptionWithoutFoldingAccents)
{
    PlayerScreenState state;
    open(state, approval());
    // The movie tab is used because its descriptions carry year and rating, which the rows below
    // search for.
    state.browsing().selectTab(1);
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));

    struct Case {
        QString text;
        QStringList names;
    };
    // Case is ignored, so "AÇÃO" and "ação" find the same two movies, but "acao" finds none. The
    // names stand in the order of the full list, which a search must keep, and the empty text
    // brings all four back.
    const std::vector<Case> cases = {
        {"AÇÃO", {"AÇÃO NA CIDADE", "Ação Final"}},
        {"ação", {"AÇÃO NA CIDADE", "Ação Final"}},
        {"acao", {}},                        // accents are not folded
        {"2020", {"O Último Voo"}},          // the year, through the description
        {"⭐ 7.5", {"AÇÃO NA CIDADE"}},      // the rating part
        {"filme", {"Riso Solto"}},           // a movie without year, rating or duration
        {"", {"AÇÃO NA CIDADE", "O Último Voo", "Riso Solto", "Ação Final"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        state.browsing().search(c.text);
        // The query is kept in lower case, whatever was typed; the comparison with names and
        // descriptions has to allow for that.
        EXPECT_EQ(state.browsing().searchQuery(), c.text.toLower());
        EXPECT_EQ(modelNames(state), c.names);
        EXPECT_EQ(names(state.browsing().getCurrentContent()), c.names);
        EXPECT_EQ(state.contentModel()->rowCount(), c.names.size());
    }
    state.browsing().search(QStringLiteral("XYZ"));
    // The message quotes the lower-case query, so a search for "XYZ" is shown as "xyz".
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum resultado\npara \"xyz\""));
    state.browsing().select(QStringLiteral("favorites_special"));
    // The test never clears the search, yet the two special selections must show their own message
    // and not the one about search results.
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum favorito\nadicione conteúdos\nclicando no ❤️"));
    state.browsing().select(QStringLiteral("continue_special"));
    EXPECT_EQ(state.browsing().getEmptyStateMessage(),
              QStringLiteral("Nada para continuar\nos conteúdos que você\nassistir aparecerão aqui"));
}

TEST_F(CatalogueBrowserTest, ALoadFinishingAfterTheScreenClosedChangesNothing)
{
    // Holds for both parts below, so each one has time to close or destroy its state while
    // category 2 is still on its way.
    delays[QStringLiteral("2")] = 2000;
    // Until the answer to category 2 has been received and decoded, and its
    // shown form built on the worker pool: by then a late load has resumed.
    const auto answeredAndDecoded = [&] {
        const QStringList lines = log.lines();
        // Only an answer logged after this request counts; the start has already logged answers of
        // its own, which would end the wait too early.
        const qsizetype asked = lines.indexOf(QStringLiteral("   - Filtro categoria: 2"));
        if (asked < 0)
            return false;
        bool received = false;
        for (qsizetype i = asked + 1; i < lines.size() && !received; ++i)
            received = lines[i].startsWith(QStringLiteral("📥 Resposta recebida"));
        // The decoded list is worked on in the global thread pool, so an answer in the log is not
        // enough: the pool must be idle too.
        return received && QThreadPool::globalInstance()->activeThreadCount() == 0;
    };

    // Closed but still alive: the late answer reaches none of its lists.
    {
        PlayerScreenState state;
        open(state, approval());
        state.browsing().select(QStringLiteral("2"));
        state.dispose();
        // Taken after dispose(), so any later difference can come only from the late answer.
        const QStringList shown = modelNames(state);
        answerLate(QStringLiteral("get_live_streams:2"), 2000);
        ASSERT_TRUE(test::waitUntil(answeredAndDecoded));
        // Lets a continuation that was queued on this thread run; without these passes the checks
        // could come before a wrong change.
        test::settle();
        EXPECT_EQ(modelNames(state), shown);
        // The flag was raised by select() and is still up: a load that resumed and went on to its
        // end would have lowered it.
        EXPECT_TRUE(state.browsing().isLoadingContent());
        EXPECT_FALSE(log.contains(QStringLiteral("itens na categoria 2")));
    }

    // Destroyed: the late answer touches nothing that is gone (the sanitizer run watches).
    log.clear();
    // Held by pointer so the state can be destroyed in the middle of the load, while the fixture
    // and its server live on.
    auto state = std::make_unique<PlayerScreenState>();
    open(*state, approval());
    state->browsing().select(QStringLiteral("2"));
    state.reset();
    // This is the second request for category 2 in this test, as the first part already made one
    // and the requests were not cleared.
    answerLate(QStringLiteral("get_live_streams:2"), 2000, 2);
    ASSERT_TRUE(test::waitUntil(answeredAndDecoded));
    test::settle();
    EXPECT_FALSE(log.contains(QStringLiteral("itens na categoria 2")));
}
