// Favourites and continue watching: stored per type as JSON texts, shown on
// the main screen's lists and tiles.

#include "catalogue_screen_fixture.h"
#include "library/favorites.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace content;

namespace {
// Checks favourites and continue-watching entries from both ends: the JSON texts kept in the store
// under one key per content type, and the rows the main screen builds from them. The fixture tests
// either seed the store or toggle a row, then compare the stored texts with the content model.
// Seeding comes before open(), since the screen state has to find the texts when it starts. Rows
// are addressed by their index in the list selected at that moment, so a toggle depends on the tab
// and selector chosen before it. The first test drives the favourites unit alone, with no screen.
struct LibraryTest : test::CatalogueScreen {};
} // namespace

// Favourites alone, on a real store: the same id under two types is two
// favourites, each found only under its own type.
TEST(FavoritesTest, TheSameIdUnderTwoTypesGivesTwoFavourites)
{
    // The clock is declared before the override that points at it; locals are destroyed in reverse
    // order, so the pointer stays valid for the override's whole life.
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::LogCapture log;
    // The unit reaches the store through this callable, which captures it by reference, so the
    // store must outlive the unit.
    FavoritesUnit favorites([&] { return &*store; });
    favorites.loadAllFavorites();
    // Connected after the load, so the count of two below covers the toggles alone.
    QSignalSpy changed(&favorites, &FavoritesUnit::favoritesChanged);

    // Both items share id and name; the type is what is left to tell them apart.
    const VodItem movie = VodItem::fromJson(Json{{"stream_id", "501"}, {"name", "x"}});
    const SeriesItem series = SeriesItem::fromJson(Json{{"series_id", "501"}, {"name", "x"}});
    const ContentItem movieItem = movie, seriesItem = series;
    favorites.toggleFavorite(movieItem);
    favorites.toggleFavorite(seriesItem);

    // If the second toggle matched on the id alone, it would find the movie and remove it instead
    // of adding the series.
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_movie")).value.size(), 1);
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_series")).value.size(), 1);
    // Fatal on a mismatch, because the next lines index into the recorded signals.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].toString(), kMovie);
    EXPECT_EQ(changed[1][0].toString(), kSeries);
    EXPECT_TRUE(favorites.isFavorite(&movieItem));
    EXPECT_TRUE(favorites.isFavorite(&seriesItem));
    // This item has the matching id but no type, and so must not pass for either favourite.
    const ContentItem unknown = Json{{"id", "501"}};
    EXPECT_FALSE(favorites.isFavorite(&unknown));
    EXPECT_FALSE(favorites.isFavorite(nullptr));
}

TEST_F(LibraryTest, FavouritesAreStoredToggledAndReloaded)
{
    PlayerScreenState state;
    open(state, approval());
    QSignalSpy snacks(&state, &PlayerScreenState::snackBar);
    // The toggle is bracketed by two clock readings because its timestamp is taken inside the
    // call; the stored value is checked as a range, not as an exact number.
    const qint64 before = clock.nowMs();
    state.toggleFavoriteAt(1); // Arena Futebol
    const qint64 after = clock.nowMs();
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("Adicionado aos favoritos! 💖"));
    EXPECT_EQ(snacks[0][1].toString(), QStringLiteral("green"));
    EXPECT_EQ(snacks[0][2].toInt(), 3000);
    const QStringList stored = store->getStringList(QStringLiteral("favorites_live")).value;
    ASSERT_EQ(stored.size(), 1);
    // The record is compared as text, so the order of its keys counts too. The prefix stops right
    // after the timestamp key, the one value not known beforehand.
    const QString prefix = QStringLiteral(R"({"contentId":"102","contentType":"live","contentName":"Arena Futebol",)"
                                          R"("contentDescription":"Canal ao vivo","cover":"http://127.0.0.1:1/img/missing.png",)"
                                          R"("timestamp":)");
    ASSERT_TRUE(stored[0].startsWith(prefix)) << stored[0].toStdString();
    ASSERT_TRUE(stored[0].endsWith(QLatin1Char('}')));
    // Cuts off the known prefix and the closing brace, leaving the digits: a text ending in
    // "timestamp":42} gives 42.
    const qint64 stamp = stored[0].mid(prefix.size()).chopped(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_TRUE(state.contentModel()->data(state.contentModel()->index(1), ContentListModel::FavoriteRole).toBool());
    // The neighbouring row must stay unmarked, which shows that the flag belongs to the item and
    // not to the list.
    EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool());

    // The favourites list shows the stored record, and survives a new screen.
    state.browsing().select(QStringLiteral("favorites_special"));
    EXPECT_EQ(modelNames(state), QStringList{"Arena Futebol"});
    EXPECT_EQ(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::KindRole),
              QStringLiteral("special"));
    {
        // This state has toggled nothing itself, so its one favourite must come from the store.
        // The block ends it before the first state toggles again.
        PlayerScreenState reopened;
        open(reopened, approval());
        EXPECT_EQ(reopened.favorites().count(kLive), 1u);
    }

    // Toggling from the list of all items again removes it.
    state.browsing().select(QStringLiteral("all"));
    // Row 1 is Arena Futebol only in the list of all items; in the favourites list it was row 0.
    // That is why the selector is switched back first.
    state.toggleFavoriteAt(1);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Removido dos favoritos! 💔"));
    EXPECT_TRUE(store->getStringList(QStringLiteral("favorites_live")).value.isEmpty());
    EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(1), ContentListModel::FavoriteRole).toBool());
}

TEST_F(LibraryTest, AnUnreadableStoredFavouriteStaysButMatchesNothing)
{
    const QString entry = QStringLiteral(
        R"({"contentId":"101","contentType":"live","contentName":"Esporte Total HD","contentDescription":"","cover":"","timestamp":1})");
    // This entry has no contentType, yet it counts as a live favourite below: the key it is stored
    // under is enough.
    const QString duplicate = QStringLiteral(R"({"contentId":"101","contentName":"de novo"})");
    // Two of the four texts are unreadable in different ways: the first is not JSON at all, while
    // "[1]" parses but is an array, not an object.
    store->setStringList(QStringLiteral("favorites_live"), {QStringLiteral("não é json"), entry, QStringLiteral("[1]"), duplicate});
    // A plain string sits where a list is expected, so the movie favourites fail as a whole and
    // not entry by entry.
    store->setString(QStringLiteral("favorites_movie"), QStringLiteral("quebrado"));

    PlayerScreenState state;
    QSignalSpy snacks(&state, &PlayerScreenState::snackBar);
    open(state, approval());
    // Four texts less two unreadable ones; the two entries of the same id are not merged on
    // loading.
    EXPECT_EQ(state.favorites().count(kLive), 2u);
    // One line for each unreadable entry, while the broken movie value below is reported once,
    // with a different text.
    EXPECT_EQ(log.lines().filter(QStringLiteral("❌ Erro ao decodificar favorito: ")).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Erro ao carregar favoritos (movie): ")));

    // Both entries of 101 go in one toggle; the unreadable texts stay.
    state.toggleFavoriteAt(0);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Removido dos favoritos! 💔"));
    // The list is rewritten without the entries of 101, and the remaining texts keep both their
    // wording and their order.
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value,
              (QStringList{QStringLiteral("não é json"), QStringLiteral("[1]")}));
    // Adding works beside unreadable texts: the two that stayed plus the new record make three.
    state.toggleFavoriteAt(2);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Adicionado aos favoritos! 💖"));
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value.size(), 3);

    // A stored value that is not a list cannot be toggled.
    state.browsing().selectTab(1);
    // The movie rows may not be there yet when selectTab returns, and row 0 must exist before it
    // is toggled.
    ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));
    state.toggleFavoriteAt(0);
    EXPECT_EQ(snacks.last()[0].toString(), QStringLiteral("Erro ao gerenciar favoritos"));
    EXPECT_EQ(snacks.last()[1].toString(), QStringLiteral("red"));
    EXPECT_EQ(snacks.last()[2].toInt(), 5000);
    // The failed toggle must leave the old value as it was, not replace it with a fresh list.
    EXPECT_EQ(store->getString(QStringLiteral("favorites_movie")).value, QStringLiteral("quebrado"));
}

TEST_F(LibraryTest, ContinueWatchingEntriesShowNewestFirst)
{
    // The timestamps 100, 300 and 200 are out of order on purpose, so neither stored nor reversed
    // order would pass for newest first. The third entry leaves out the progress, description and
    // cover, and the last one does not parse.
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
    // The episode goes under the movie key as well: the key decides which tab lists an entry,
    // while the record keeps its own type, "series".
    store->setStringList(QStringLiteral("continue_watching_movie"), entries);

    PlayerScreenState state;
    open(state, approval());
    state.browsing().selectTab(1);
    state.browsing().select(QStringLiteral("continue_special"));
    // Three of the four texts are readable; the broken one is dropped without taking the others
    // with it.
    ASSERT_EQ(state.contentModel()->rowCount(), 3);
    EXPECT_EQ(modelNames(state), (QStringList{"Cidade Sombria", "Novo", "Velho"}));
    // The list is kept in a local because the reference taken next points into it.
    const auto items = state.browsing().getCurrentContent();
    const ContentRecord &episode = std::get<ContentRecord>(items[0]);
    // Compared as dumped text, so key order matters. The flat episode fields of the stored entry
    // move into a nested episodeInfo, and the description joins the stored one with the progress
    // text.
    EXPECT_EQ(episode.dump(),
              R"({"id":"series_77_season_2_episode_3","name":"Cidade Sombria","description":"▶️ O Retorno • Temp 2 • 12m 0s",)"
              R"("cover":"http://x/c.jpg","type":"series","isFavorite":false,"isSpecial":true,"isEpisode":true,"seriesId":"77",)"
              R"("episodeInfo":{"episodeTitle":"O Retorno","season":"2","episodeNumber":"3","savedPosition":720}})");
    // With no description or progress stored, the text falls back to the name and keeps an empty
    // part after the bullet. The movie with progress puts the time first and its description,
    // 2019, after it.
    EXPECT_EQ(getContentDescription(items[1]), QStringLiteral("▶️ Novo • "));
    EXPECT_EQ(getContentDescription(items[2]), QStringLiteral("⏱️ 1m 5s • 2019"));
    const auto selectors = state.selectorModel()->selectors();
    ASSERT_GE(selectors.size(), 3u);
    EXPECT_EQ(selectors[2].id, QStringLiteral("continue_special"));
    // The selector's count agrees with the rows shown: the unreadable entry is not counted.
    EXPECT_EQ(selectors[2].count, 3);
}

// A continue-watching tile shows whether its item is a favourite: a movie by
// its own id, an episode by its series, also when the favourite changed
// after the list was first shown.
TEST_F(LibraryTest, ContinueTilesShowWhetherTheirItemIsAFavourite)
{
    const QString movie501 = QStringLiteral(R"({"contentId":"501","contentType":"movie","contentName":"Filme",)"
                                            R"("timestamp":1,"hasProgress":true,"progressText":"1m 5s"})");
    // The entry's own id differs from its seriesId, 77, so the cases can tell which of the two the
    // favourite is looked up by.
    const QString episode77 = QStringLiteral(R"({"contentId":"series_77_season_1_episode_1","contentType":"series",)"
                                             R"("timestamp":1,"isEpisode":true,"seriesId":"77","seriesName":"Cidade"})");
    // A template: arg() with two values fills the id and the type in one pass.
    const QString favorite = QStringLiteral(R"({"contentId":"%1","contentType":"%2","contentName":"x","timestamp":1})");
    struct Case {
        const char *name;
        // Passed to selectTab(); 1 stands for movies here, and the other value used, 2, for
        // series.
        int tab;
        QString entry;          // the one continue-watching entry of the tab's type
        std::map<QString, QStringList> favorites; // stored, per type
        bool toggleAfterShown;  // the first item of the tab becomes a favourite while the list is cached
        // The favourite flag of the single tile at the end of the case.
        bool expected;
    };
    // The negative cases stay close to the positive ones: another movie id, the right id under the
    // wrong type, and an episode whose own id is stored in place of its series' id.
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
        // The cases share one store, and a key that a case does not set would keep the texts of an
        // earlier one; the last case, for instance, sets no favourites.
        store->clear();
        store->setStringList(QStringLiteral("continue_watching_") + type, {c.entry});
        for (const auto &[favoriteType, texts] : c.favorites)
            store->setStringList(QStringLiteral("favorites_") + favoriteType, texts);

        // A new screen state for each case, made after the seeding, so that no list or favourite
        // is carried over in memory.
        PlayerScreenState state;
        open(state, approval());
        state.browsing().selectTab(c.tab);
        state.browsing().select(QStringLiteral("continue_special"));
        ASSERT_EQ(state.contentModel()->rowCount(), 1);
        if (c.toggleAfterShown) {
            // Showing the tile once as not a favourite is the point of this branch: it puts the
            // old answer into the list before the favourite changes.
            EXPECT_FALSE(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool());
            state.browsing().select(QStringLiteral("all"));
            ASSERT_TRUE(test::waitUntil([&] { return state.contentModel()->rowCount() == 4; }));
            state.toggleFavoriteAt(0); // movie 501
            state.browsing().select(QStringLiteral("continue_special"));
            ASSERT_EQ(state.contentModel()->rowCount(), 1);
        }
        // In the last case a flag remembered from the first showing would still be false here; it
        // has to be worked out again from the current favourites.
        EXPECT_EQ(state.contentModel()->data(state.contentModel()->index(0), ContentListModel::FavoriteRole).toBool(),
                  c.expected);
    }
}
