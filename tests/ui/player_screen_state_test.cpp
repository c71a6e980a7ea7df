// The main screen's state against a loopback Xtream server and a real store.

#include "await.h"
#include "core/clock.h"
#include "fake_playlist_service.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "services/playlist_factory.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;
using namespace content;

namespace {

// Gives each test its own loopback server, temporary store, log and clock. The tests set the
// fields below, build the screen themselves and pass approval() to open(), then compare what
// browsing() holds, what the list model shows and which requests reached the server. The clock is
// declared before the override that points to it, so it outlives it.
struct PlayerScreenStateTest : ::testing::Test {
    // Product time moves only where a test moves it: the connection test's
    // 10 s and a list's 30 s never run out on a busy machine.
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    // A value other than 200 makes get_live_categories answer an empty list with that status, and
    // the start-up chain then ends at the connection test.
    int connectionStatus = 200;    // the first get_live_categories answers the connection test
    // Read when a request arrives, so a test can set a delay after the screen is open. A category
    // not listed here is answered with a delay of 0.
    QHash<QString, qint64> delays; // category id -> delay of its items (product ms, see clock)
    // An empty list gives the series tab no categories, so entering it loads nothing; the tab
    // change test relies on that.
    QByteArray seriesCategories = "[]";

    void SetUp() override
    {
        // The handler captures the fixture, not copies of its fields. Changing connectionStatus or
        // delays between two requests therefore changes the next answer, as the retry test does
        // with 500 and then 200.
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            const QString category = r.queryValue(QStringLiteral("category_id"));
            if (action == QLatin1String("get_live_categories")) {
                if (connectionStatus != 200)
                    return FixtureResponse::json("[]", connectionStatus);
                return FixtureResponse::json(*test::screenCatalogueAnswer(action, {}));
            }
            if (action == QLatin1String("get_series_categories"))
                return FixtureResponse::json(seriesCategories);
            const std::optional<QByteArray> answer = test::screenCatalogueAnswer(action, category);
            if (!answer)
                return FixtureResponse::json("[]");
            FixtureResponse response = FixtureResponse::json(*answer);
            return response.delayed(delays.value(category, 0));
        });
    }

    // Builds the approval answer the screen starts from. Keys in config replace the default of the
    // same name or are added: a username of 12345 replaces "joao", while playlist_type is a new
    // key. config must be an object or null, because it.key() needs object members; the null
    // default has none and changes nothing.
    Json approval(Json config = {}) const
    {
        Json xtream{{"server", server.baseUrl().toStdString()}, {"username", "joao"}, {"password", "s3nh@"}};
        for (auto it = config.begin(); it != config.end(); ++it)
            xtream[it.key()] = it.value();
        return Json{{"success", true}, {"is_approved", true}, {"xtream_config", xtream}};
    }

    // Opens the screen and waits until the start-up chain ended.
    void open(PlayerScreenState &state, Json approvalData)
    {
        state.setApprovalData(std::move(approvalData));
        state.initState();
        // The flag falls when the chain ends, on success and on failure, so the caller still has
        // to check errorMessage(). ASSERT_TRUE returns from this helper alone: after a timeout the
        // failure is recorded and the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading(); }));
    }
    // A delayed answer goes once its request (the nth of its kind) has
    // reached the server and its delay has passed.
    void answerLate(const QString &action, qint64 delayMs, int nth = 1)
    {
        // Moving the clock before the server has the request would start the delay after the step,
        // and the answer would stay held, since the clock does not run by itself. nth counts the
        // requests since the last clearRequests(), so a second load of the same category needs 2.
        ASSERT_TRUE(test::waitUntil([&] { return actions().count(action) >= nth; })) << actions().join(' ').toStdString();
        test::advanceInSteps(clock, delayMs);
    }
    // Lists the recorded requests in order, as the action alone or as action:category. A request
    // for category 2 reads get_live_streams:2 and the unfiltered one get_live_streams, so count()
    // on one form does not include the other.
    QStringList actions() const
    {
        QStringList out;
        for (const auto &r : server.requestsTo(QStringLiteral("/player_api.php"))) {
            const QString category = r.queryValue(QStringLiteral("category_id"));
            out << r.queryValue(QStringLiteral("action")) + (category.isEmpty() ? QString() : QLatin1Char(':') + category);
        }
        return out;
    }
    static QStringList names(const std::vector<ContentItem> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out << getContentName(item);
        return out;
    }
    static QStringList modelNames(const PlayerScreenState &state)
    {
        QStringList out;
        for (int i = 0; i < state.contentModel()->rowCount(); ++i)
            out << state.contentModel()->data(state.contentModel()->index(i), ContentListModel::NameRole).toString();
        return out;
    }
};

} // namespace

TEST_F(PlayerScreenStateTest, StartupChainLoadsCategoriesThenTheLiveTab)
{
    PlayerScreenState state;
    open(state, approval());

    EXPECT_TRUE(state.browsing().errorMessage().isEmpty()) << state.browsing().errorMessage().toStdString();
    EXPECT_TRUE(state.browsing().isConnected());
    EXPECT_EQ(state.browsing().getAppBarTitle(), QStringLiteral("Zelmora Player - XTREAM"));
    EXPECT_EQ(state.browsing().providerColor(), QColor(0xF4, 0x43, 0x36));
    // The first get_live_categories is the connection test and the second reads the live
    // categories. The movie and series categories follow, and then one unfiltered list for the
    // live tab, which is open at the start.
    EXPECT_EQ(actions(), (QStringList{"get_live_categories", "get_live_categories", "get_vod_categories",
                                      "get_series_categories", "get_live_streams"}));
    EXPECT_EQ(names(state.browsing().getCurrentContent()),
              (QStringList{"Esporte Total HD", "Arena Futebol", "Jornal 24h"}));
    EXPECT_EQ(modelNames(state), (QStringList{"Esporte Total HD", "Arena Futebol", "Jornal 24h"}));
    // The other types are known but not loaded.
    EXPECT_TRUE(state.browsing().allContent(kMovie)->items.empty());
    EXPECT_TRUE(state.browsing().categoryLoading(QStringLiteral("10")).has_value());
    // The password never reaches the log.
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh@")));
    // In a URL the @ may be written as %40, so both spellings of the password are looked for.
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh%40")));
}

// Covers two failing steps. An account that is missing, incomplete or of an unsupported type ends
// with "Erro ao carregar conteúdo"; a complete account whose connection test gets status 500 ends
// with "Erro ao conectar". In both the title shows the type NONE, since no connection was made.
TEST_F(PlayerScreenStateTest, StartupFailuresShowTheirMessage)
{
    struct Case {
        const char *name;
        Json approval;
        int connectionStatus;
        QString error;
        QString title;
    };
    const QString incomplete = QStringLiteral("Erro ao carregar conteúdo: Exception: ❌ Credenciais Xtream incompletas");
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
        // Has to be set before open(), which sends the connection test. The new screen per case
        // keeps one case's message from showing in the next.
        connectionStatus = c.connectionStatus;
        server.clearRequests();
        PlayerScreenState state;
        open(state, c.approval);
        EXPECT_EQ(state.browsing().errorMessage(), c.error);
        EXPECT_EQ(state.browsing().getAppBarTitle(), c.title);
        EXPECT_FALSE(state.browsing().isConnected());
    }
}

TEST_F(PlayerScreenStateTest, ASourceThatRaisesShowsTheLoadingStepsMessage)
{
    // The Xtream client answers every failure with an empty value; a source
    // that raises reaches the screen's own error branches.
    struct Case {
        const char *name;
        // The text the fake raises in that step; nullopt lets the step succeed. A case sets one of
        // the two, so the expected message can come from one step only.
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
        // Puts the fake in place of the Xtream client while this object lives. It is declared
        // before the screen, so it is still there when the screen is destroyed. It holds c by
        // reference, which stays valid for this pass of the loop.
        PlaylistFactory::Override fake([&c](const PlaylistFactory::ServiceConfig &) {
            auto source = std::make_unique<test::FakePlaylistService>();
            Category category;
            category.id = QStringLiteral("1");
            category.name = QStringLiteral("Esportes");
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
        EXPECT_FALSE(state.browsing().isLoading());
        EXPECT_FALSE(state.browsing().isLoadingContent());
        EXPECT_EQ(state.contentModel()->rowCount(), 0);
    }
    EXPECT_TRUE(server.requests().isEmpty()); // the fake answered everything
}

TEST_F(PlayerScreenStateTest, RetryRunsTheWholeChainAgainKeepingTabAndSelection)
{
    connectionStatus = 500;
    PlayerScreenState state;
    open(state, approval());
    ASSERT_FALSE(state.browsing().errorMessage().isEmpty());

    connectionStatus = 200;
    state.browsing().retry();
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading(); }));
    EXPECT_TRUE(state.browsing().errorMessage().isEmpty());
    EXPECT_TRUE(state.browsing().isConnected());
    // Three rows without a further wait: isLoading() also covers the unfiltered live list, not
    // just the categories.
    EXPECT_EQ(state.contentModel()->rowCount(), 3);

    // A retry with a category selected keeps the selection and reads its list again.
    state.browsing().select(QStringLiteral("2"));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    server.clearRequests();
    state.browsing().retry();
    // The chain ends with isLoading(), but the list of the selected category is a further load
    // under isLoadingContent(), so both have to be down.
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading() && !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("2"));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    // Six requests: the connection test, three category lists, the unfiltered live list and last
    // the list of category 2. The kept selection does not replace the unfiltered load, it adds one
    // to it.
    EXPECT_EQ(actions(), (QStringList{"get_live_categories", "get_live_categories", "get_vod_categories",
                                      "get_series_categories", "get_live_streams", "get_live_streams:2"}));
}

TEST_F(PlayerScreenStateTest, AccountValuesAreReadInTheirTextForm)
{
    PlayerScreenState state;
    // The username is a JSON number here and must be sent as the text 12345. The type is written
    // in capitals, and the connection must still be made.
    open(state, approval({{"username", 12345}, {"playlist_type", "XTREAM"}}));
    EXPECT_TRUE(state.browsing().isConnected());
    const auto requests = server.requestsTo(QStringLiteral("/player_api.php"));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("username")), QStringLiteral("12345"));
    EXPECT_EQ(requests.first().queryValue(QStringLiteral("password")), QStringLiteral("s3nh@"));
}

TEST_F(PlayerScreenStateTest, ProviderNameAndColour)
{
    struct Case {
        const char *name;
        // nullopt leaves the provider key out, while an empty object is a provider without a name.
        // The titles differ: "Zelmora Player" for the first and plain "Player" for the second.
        std::optional<Json> provider;
        QString title;
        QColor color;
        bool colourLine;
    };
    const QColor red(0xF4, 0x43, 0x36);
    // Eight hex digits start with the alpha: #80FF0000 is red with alpha 0x80, while #1E88E5 gets
    // alpha 0xFF. The decimal 4278255360 is 0xFF00FF00, so alpha 0xFF and full green. The word
    // cannot be read as a colour and falls back to red with a log line; a missing colour gives red
    // without one.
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
        EXPECT_EQ(log.hasLine(QStringLiteral("❌ Erro ao parsear cor primária: azul")), c.colourLine);
    }
}

TEST_F(PlayerScreenStateTest, TabChangeClearsSearchAndSelectionAndLoadsOnce)
{
    PlayerScreenState state;
    open(state, approval());
    state.browsing().search(QStringLiteral("Arena"));
    state.browsing().select(QStringLiteral("favorites_special"));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("favorites_special"));

    state.browsing().selectTab(1);
    EXPECT_EQ(state.browsing().getCurrentType(), kMovie);
    EXPECT_TRUE(state.browsing().searchText().isEmpty());
    EXPECT_TRUE(state.browsing().searchQuery().isEmpty());
    EXPECT_TRUE(state.browsing().selectedCategory().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.contentModel()->rowCount(), 4);

    // Series have no categories: nothing loads until "Todos" is chosen, and
    // then that choice is the only fetch of the series.
    state.browsing().selectTab(2);
    // There is no event to wait for when nothing should happen, so pending work gets a chance to
    // run before the empty list is checked.
    test::settle();
    EXPECT_EQ(state.contentModel()->rowCount(), 0);
    EXPECT_FALSE(state.browsing().hasCurrentCategories());
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum conteúdo\ndisponível"));
    state.browsing().select(QStringLiteral("all"));
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 2; }));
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

TEST_F(PlayerScreenStateTest, ALateCategoryAnswerNeverReplacesTheSelectedOne)
{
    PlayerScreenState state;
    open(state, approval());
    // Category 1 is held for 2000 ms of product time while category 2 answers at once, so the
    // answer for 1 arrives when 2 is already selected. Set after open(), which needs no delay.
    delays[QStringLiteral("1")] = 2000;

    state.browsing().select(QStringLiteral("1"));
    state.browsing().select(QStringLiteral("1")); // already loading: no second request
    state.browsing().select(QStringLiteral("2"));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("2"));
    answerLate(QStringLiteral("get_live_streams:1"), 2000);
    // Both loads have to be over before the list is checked, or the late answer might still be on
    // its way. An optional equals false only when it holds false, so an id without a value keeps
    // the wait going.
    ASSERT_TRUE(test::waitUntil([&] {
        return state.browsing().categoryLoading(QStringLiteral("1")) == false
               && state.browsing().categoryLoading(QStringLiteral("2")) == false;
    }));
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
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
            // -1 stands for no count. Category 2 was loaded earlier in this test and still has
            // none, as category 1 is now the selected one.
            EXPECT_EQ(s.count, -1);
        }
    }
}

TEST_F(PlayerScreenStateTest, SearchMatchesNameOrDescriptionWithoutFoldingAccents)
{
    PlayerScreenState state;
    open(state, approval());
    state.browsing().selectTab(1);
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));

    struct Case {
        QString text;
        QStringList names;
    };
    // Case is ignored for accented letters too: AÇÃO and ação find the same two titles. The
    // description is searched as well, so the year, the star of the rating and the word filme can
    // be found. Hits keep the order of the full list, which the empty text brings back.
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
        EXPECT_EQ(state.browsing().searchQuery(), c.text.toLower());
        EXPECT_EQ(modelNames(state), c.names);
        EXPECT_EQ(names(state.browsing().getCurrentContent()), c.names);
        EXPECT_EQ(state.contentModel()->rowCount(), c.names.size());
    }
    // The message quotes the query in its lower-case form, so XYZ shows as xyz.
    state.browsing().search(QStringLiteral("XYZ"));
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum resultado\npara \"xyz\""));
    state.browsing().select(QStringLiteral("favorites_special"));
    EXPECT_EQ(state.browsing().getEmptyStateMessage(), QStringLiteral("Nenhum favorito\nadicione conteúdos\nclicando no ❤️"));
    state.browsing().select(QStringLiteral("continue_special"));
    EXPECT_EQ(state.browsing().getEmptyStateMessage(),
              QStringLiteral("Nada para continuar\nos conteúdos que você\nassistir aparecerão aqui"));
}

TEST_F(PlayerScreenStateTest, FavouritesAreStoredToggledAndReloaded)
{
    PlayerScreenState state;
    open(state, approval());
    QSignalSpy snacks(&state, &PlayerScreenState::snackBar);
    // The manual clock is not moved between the two readings, so both bounds are the same instant
    // and the stamp has to equal it.
    const qint64 before = clock.nowMs();
    state.toggleFavoriteAt(1); // Arena Futebol
    const qint64 after = clock.nowMs();
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("Adicionado aos favoritos! 💖"));
    EXPECT_EQ(snacks[0][1].toString(), QStringLiteral("green"));
    EXPECT_EQ(snacks[0][2].toInt(), 3000);
    const QStringList stored = store->getStringList(QStringLiteral("favorites_live")).value;
    ASSERT_EQ(stored.size(), 1);
    // The record is compared as text up to the timestamp, so the order of its keys counts as well
    // as their values.
    const QString prefix = QStringLiteral(R"({"contentId":"102","contentType":"live","contentName":"Arena Futebol",)"
                                          R"("contentDescription":"Canal ao vivo","cover":"http://127.0.0.1:1/img/missing.png",)"
                                          R"("timestamp":)");
    ASSERT_TRUE(stored[0].startsWith(prefix)) << stored[0].toStdString();
    ASSERT_TRUE(stored[0].endsWith(QLatin1Char('}')));
    // Takes the digits between the prefix and the closing brace: a text ending in
    // "timestamp":1700000000000} gives 1700000000000.
    const qint64 stamp = stored[0].mid(prefix.size()).chopped(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_TRUE(state.contentModel()->data(state.contentModel()->index(1), ContentListModel::FavoriteRole).toBool());
    EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool());

    // The favourites list shows the stored record, and survives a new screen.
    state.browsing().select(QStringLiteral("favorites_special"));
    EXPECT_EQ(modelNames(state), QStringList{"Arena Futebol"});
    EXPECT_EQ(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::KindRole),
              QStringLiteral("special"));
    {
        // A second screen on the same store knows nothing of the first one's memory, so its count
        // of one must come from what was written there.
        PlayerScreenState reopened;
        open(reopened, approval());
        EXPECT_EQ(reopened.favorites().count(kLive), 1u);
    }

    // Toggling from the list of all items again removes it.
    state.browsing().select(QStringLiteral("all"));
    // Row 1 is Arena Futebol again once the full list is back. Toggling an item that is already
    // stored removes it, and the stored list ends up empty.
    state.toggleFavoriteAt(1);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Removido dos favoritos! 💔"));
    EXPECT_TRUE(store->getStringList(QStringLiteral("favorites_live")).value.isEmpty());
    EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(1), ContentListModel::FavoriteRole).toBool());
}

TEST_F(PlayerScreenStateTest, TheSameIdUnderTwoTypesGivesTwoFavourites)
{
    PlayerScreenState state;
    open(state, approval());
    state.browsing().selectTab(1);
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));
    // Movie and series share the id 501, so a match by id alone would turn the second toggle into
    // a removal.
    state.toggleFavoriteAt(0); // movie 501
    state.browsing().selectTab(2);
    state.browsing().select(QStringLiteral("all"));
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 2; }));
    state.toggleFavoriteAt(0); // series 501

    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_movie")).value.size(), 1);
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_series")).value.size(), 1);
    // Built from an id and a made-up name: a favourite is recognised by its type and id, not by
    // its name. The record further down has the id but no type, so it matches neither list.
    const VodItem movie = VodItem::fromJson(Json{{"stream_id", "501"}, {"name", "x"}});
    const SeriesItem series = SeriesItem::fromJson(Json{{"series_id", "501"}, {"name", "x"}});
    const ContentItem movieItem = movie, seriesItem = series;
    EXPECT_TRUE(state.favorites().isFavorite(&movieItem));
    EXPECT_TRUE(state.favorites().isFavorite(&seriesItem));
    const ContentItem unknown = Json{{"id", "501"}};
    EXPECT_FALSE(state.favorites().isFavorite(&unknown));
    EXPECT_FALSE(state.favorites().isFavorite(nullptr));
}

TEST_F(PlayerScreenStateTest, AnUnreadableStoredFavouriteStaysButMatchesNothing)
{
    const QString entry = QStringLiteral(
        R"({"contentId":"101","contentType":"live","contentName":"Esporte Total HD","contentDescription":"","cover":"","timestamp":1})");
    const QString duplicate = QStringLiteral(R"({"contentId":"101","contentName":"de novo"})");
    // Four entries: plain text, a full record, a JSON array and a second record for the same id
    // 101. The two objects are read, giving a count of 2. The text and the array, which is valid
    // JSON but not an object, give one decode error line each.
    store->setStringList(QStringLiteral("favorites_live"), {QStringLiteral("não é json"), entry, QStringLiteral("[1]"), duplicate});
    // A plain string where a list of strings is expected, so the movie favourites cannot be read
    // as a whole and the error names the type.
    store->setString(QStringLiteral("favorites_movie"), QStringLiteral("quebrado"));

    PlayerScreenState state;
    QSignalSpy snacks(&state, &PlayerScreenState::snackBar);
    open(state, approval());
    EXPECT_EQ(state.favorites().count(kLive), 2u);
    EXPECT_EQ(log.lines().filter(QStringLiteral("❌ Erro ao decodificar favorito: ")).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Erro ao carregar favoritos (movie): ")));

    // Both entries of 101 go in one toggle; the unreadable texts stay.
    state.toggleFavoriteAt(0);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Removido dos favoritos! 💔"));
    // Removal goes by id and leaves the entries that cannot be read in their old order.
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value,
              (QStringList{QStringLiteral("não é json"), QStringLiteral("[1]")}));
    state.toggleFavoriteAt(2);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Adicionado aos favoritos! 💖"));
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value.size(), 3);

    // A stored value that is not a list cannot be toggled.
    state.browsing().selectTab(1);
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));
    state.toggleFavoriteAt(0);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Erro ao gerenciar favoritos"));
    EXPECT_EQ(snacks.last()[1].toString(), QStringLiteral("red"));
    EXPECT_EQ(snacks.last()[2].toInt(), 5000);
    // A failed toggle must not write, or the stored value would be lost.
    EXPECT_EQ(store->getString(QStringLiteral("favorites_movie")).value, QStringLiteral("quebrado"));
}

TEST_F(PlayerScreenStateTest, ContinueWatchingEntriesShowNewestFirst)
{
    // The timestamps are 100, 300 and 200, so the expected order is 300, 200, 100. The last text
    // is not valid JSON and is left out, which gives three rows from four entries.
    const QStringList entries{
        QStringLiteral(R"({"contentId":"501","contentType":"movie","contentName":"Velho","contentDescription":"2019",)"
                       R"("cover":"","timestamp":100,"hasProgress":true,"progressText":"1m 5s"})"),
        QStringLiteral(R"({"contentId":"series_77_season_2_episode_3","contentType":"series","contentName":"Cidade Sombria",)"
                       R"("contentDescription":"O Retorno • Temp 2","cover":"http://x/c.jpg","timestamp":300,"hasProgress":true,)"
                       R"("progressText":"12m 0s","isEpisode":true,"seriesId":"77","seriesName":"Cidade Sombria",)"
                       R"("episodeId":"9001","episodeTitle":"O Retorno","season":"2","episodeNumber":"3","seasonNumber":"2",)"
                       R"("savedPosition":720})"),
        QStringLiteral(R"({"contentId":"502","contentType":"movie","contentName":"Novo","timestamp":200})"),
        QStringLiteral("{quebrado"),
    };
    // The key decides the tab: the episode is stored under movie and shows in the movie tab
    // although its contentType is series.
    store->setStringList(QStringLiteral("continue_watching_movie"), entries);

    PlayerScreenState state;
    open(state, approval());
    state.browsing().selectTab(1);
    state.browsing().select(QStringLiteral("continue_special"));
    ASSERT_EQ(state.contentModel()->rowCount(), 3);
    EXPECT_EQ(modelNames(state), (QStringList{"Cidade Sombria", "Novo", "Velho"}));
    const auto items = state.browsing().getCurrentContent();
    const ContentRecord &episode = std::get<ContentRecord>(items[0]);
    // The whole record is compared as text, so key order counts. Its description joins the stored
    // one, "O Retorno • Temp 2", with the progress "12m 0s".
    EXPECT_EQ(episode.dump(),
              R"({"id":"series_77_season_2_episode_3","name":"Cidade Sombria","description":"▶️ O Retorno • Temp 2 • 12m 0s",)"
              R"("cover":"http://x/c.jpg","type":"series","isFavorite":false,"isSpecial":true,"isEpisode":true,"seriesId":"77",)"
              R"("episodeInfo":{"episodeTitle":"O Retorno","season":"2","episodeNumber":"3","savedPosition":720}})");
    // Without progress the text starts with the name, and the missing description leaves the
    // separator at the end. With progress, as for the next item, the progress comes first and the
    // description after it.
    EXPECT_EQ(getContentDescription(items[1]), QStringLiteral("▶️ Novo • "));
    EXPECT_EQ(getContentDescription(items[2]), QStringLiteral("⏱️ 1m 5s • 2019"));
    const auto selectors = state.selectorModel()->selectors();
    ASSERT_GE(selectors.size(), 3u);
    EXPECT_EQ(selectors[2].id, QStringLiteral("continue_special"));
    EXPECT_EQ(selectors[2].count, 3);
}

// A continue-watching tile shows whether its item is a favourite: a movie by
// its own id, an episode by its series, also when the favourite changed
// after the list was first shown.
TEST_F(PlayerScreenStateTest, ContinueTilesShowWhetherTheirItemIsAFavourite)
{
    const QString movie501 = QStringLiteral(R"({"contentId":"501","contentType":"movie","contentName":"Filme",)"
                                            R"("timestamp":1,"hasProgress":true,"progressText":"1m 5s"})");
    const QString episode77 = QStringLiteral(R"({"contentId":"series_77_season_1_episode_1","contentType":"series",)"
                                             R"("timestamp":1,"isEpisode":true,"seriesId":"77","seriesName":"Cidade"})");
    const QString favorite = QStringLiteral(R"({"contentId":"%1","contentType":"%2","contentName":"x","timestamp":1})");
    struct Case {
        const char *name;
        int tab;
        QString entry;          // the one continue-watching entry of the tab's type
        std::map<QString, QStringList> favorites; // stored, per type
        bool toggleAfterShown;  // the first item of the tab becomes a favourite while the list is cached
        bool expected;
    };
    // A favourite has to match in type and id: 501 stored as a series does not mark movie 501. An
    // episode is matched by its seriesId, so 77 marks it while a favourite with the episode's own
    // id does not. The last case starts without favourites and adds one.
    const Case cases[] = {
        {"movie that is a favourite", 1, movie501, {{kMovie, {favorite.arg("501", kMovie)}}}, false, true},
        {"movie that is not", 1, movie501, {{kMovie, {favorite.arg("502", kMovie)}}}, false, false},
        {"same id, other type", 1, movie501, {{kSeries, {favorite.arg("501", kSeries)}}}, false, false},
        {"episode of a favourite series", 2, episode77, {{kSeries, {favorite.arg("77", kSeries)}}}, false, true},
        {"episode whose own id is a favourite", 2, episode77,
         {{kSeries, {favorite.arg("series_77_season_1_episode_1", kSeries)}}}, false, false},
        {"favourite added after the list was shown", 1, movie501, {}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString type = c.tab == 1 ? kMovie : kSeries;
        // The cases share one store, so entries left from the case before would change the result.
        // It is filled before the screen opens, as the favourites are read then.
        store->clear();
        store->setStringList(QStringLiteral("continue_watching_") + type, {c.entry});
        for (const auto &[favoriteType, texts] : c.favorites)
            store->setStringList(QStringLiteral("favorites_") + favoriteType, texts);

        PlayerScreenState state;
        open(state, approval());
        state.browsing().selectTab(c.tab);
        state.browsing().select(QStringLiteral("continue_special"));
        ASSERT_EQ(state.contentModel()->rowCount(), 1);
        if (c.toggleAfterShown) {
            // The list is shown once without the mark, so the check at the end fails if the cached
            // tile is shown again unchanged.
            EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool());
            state.browsing().select(QStringLiteral("all"));
            ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));
            state.toggleFavoriteAt(0); // movie 501
            state.browsing().select(QStringLiteral("continue_special"));
            ASSERT_EQ(state.contentModel()->rowCount(), 1);
        }
        EXPECT_EQ(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool(),
                  c.expected);
    }
}

TEST_F(PlayerScreenStateTest, ALoadFinishingAfterTheScreenClosedChangesNothing)
{
    // Holds the answer for category 2 until the test moves the clock, so the screen can be closed
    // while its load is pending.
    delays[QStringLiteral("2")] = 2000;
    // Until the answer to category 2 has been received and decoded, and its
    // shown form built on the worker pool: by then a late load has resumed.
    const auto answeredAndDecoded = [&] {
        const QStringList lines = log.lines();
        // The line logged when category 2 is asked for. Looking for an answer only after it keeps
        // the answers of the start-up chain from counting.
        const qsizetype asked = lines.indexOf(QStringLiteral("   - Filtro categoria: 2"));
        if (asked < 0)
            return false;
        bool received = false;
        for (qsizetype i = asked + 1; i < lines.size() && !received; ++i)
            received = lines[i].startsWith(QStringLiteral("📥 Resposta recebida"));
        return received && QThreadPool::globalInstance()->activeThreadCount() == 0;
    };

    // Closed but still alive: the late answer reaches none of its lists.
    {
        PlayerScreenState state;
        open(state, approval());
        state.browsing().select(QStringLiteral("2"));
        state.dispose();
        const QStringList shown = modelNames(state);
        answerLate(QStringLiteral("get_live_streams:2"), 2000);
        ASSERT_TRUE(test::waitUntil(answeredAndDecoded));
        test::settle();
        EXPECT_EQ(modelNames(state), shown);
        // The flag is still up, because lowering it would already be a change made by the late
        // answer.
        EXPECT_TRUE(state.browsing().isLoadingContent());
        EXPECT_FALSE(log.contains(QStringLiteral("itens na categoria 2")));
    }

    // Destroyed: the late answer touches nothing that is gone (the sanitizer run watches).
    log.clear();
    // Held by pointer so that the test can destroy it in mid-load. The log was cleared first, or
    // the predicate would find the request and answer of the closed screen and end the wait too
    // early.
    auto state = std::make_unique<PlayerScreenState>();
    open(*state, approval());
    state->browsing().select(QStringLiteral("2"));
    state.reset();
    // The closed screen's request is still in the server's list, so this one is the second.
    answerLate(QStringLiteral("get_live_streams:2"), 2000, 2);
    ASSERT_TRUE(test::waitUntil(answeredAndDecoded));
    test::settle();
    EXPECT_FALSE(log.contains(QStringLiteral("itens na categoria 2")));
}
