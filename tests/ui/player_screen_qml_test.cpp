// The main screen's QML against a loopback Xtream server and a real store:
// layouts by window shape, chips, tiles and their pictures, a list still
// loading, search, keyboard, the error view and its retry.
#include "app/image_cache.h"
#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "qml_harness.h"
#include "qml_queries.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

// Encodes a plain picture in memory, so the fixture server can serve real PNG bytes without any
// file on disk. The buffer writes straight into bytes, which is why it has to be open for writing
// before save runs.
QByteArray png(const QColor &color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture shared by the tests below. The route handler set up in SetUp reads the status and delay
// fields afresh for every request, so a test steers the server by changing them, even while a
// screen is open. Member order matters: C++ builds members top down and destroys them bottom up,
// and some take the address or the path of an earlier one.
struct PlayerScreenQmlTest : ::testing::Test {
    // Product time moves only where a test moves it: the screen's limits (the
    // connection test's 10 s, a list's 30 s) never run out on a busy machine
    // while its answers are on their way.
    ManualClock clock{1'700'000'000'000};
    // Holds a pointer to clock, so it must be declared after it. Being near the top it also goes
    // late, after the store, the server and the cache have been destroyed.
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    QTemporaryDir cacheDir;
    // Its path comes from cacheDir, which therefore has to be declared first. The directory is a
    // temporary one, so no picture cached by an earlier test can satisfy a later one.
    ImageCacheFactory imageCache{cacheDir.filePath(QStringLiteral("images"))};
    int liveCategoriesStatus = 200; // the connection test asks for the live categories
    QHash<QString, int> listStatus;     // action -> status of its list answers
    QHash<QString, qint64> listDelayMs; // action -> delay of its list answers (product ms, see clock)

    // The checks in the handler run from special to general: the account question, the refused
    // connection test, a failing list, then the catalogue. The lambda captures this, so the
    // fixture has to outlive any request still being answered.
    void SetUp() override
    {
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            // A request without an action is the account question and gets the same answer as
            // get_user_info. It stays good even when liveCategoriesStatus is an error, so a
            // refused start comes from the live categories alone.
            if (action.isEmpty() || action == QLatin1String("get_user_info"))
                return FixtureResponse::json(R"({"user_info":{"username":"demo","auth":1,"status":"Active"},"server_info":{}})");
            // Both the HTTP status and the body refuse the account here. With the default of 200
            // the branch is skipped and the normal categories are served.
            if (action == QLatin1String("get_live_categories") && liveCategoriesStatus != 200)
                return FixtureResponse::json(R"({"user_info":{"auth":0}})", liveCategoriesStatus);
            // The test is for presence in the map, so clearing the map brings back normal answers.
            // The body is HTML rather than JSON, so it cannot be mistaken for an empty list.
            if (listStatus.contains(action))
                return FixtureResponse::text("Internal Server Error", "text/html", listStatus.value(action));
            const std::optional<QByteArray> body =
                test::screenCatalogueAnswer(action, r.queryValue(QStringLiteral("category_id")), server.baseUrl());
            // An action without a catalogue answer gets an empty JSON array: to the screen that is
            // a successful, empty list and not a failure.
            FixtureResponse answer = FixtureResponse::json(body ? *body : QByteArray("[]"));
            // An action missing from listDelayMs gets a delay of 0. A delayed answer stays pending
            // until the test moves the clock far enough.
            return answer.delayed(listDelayMs.value(action, 0));
        });
        // The two pictures differ in colour and shape: a square logo of 64 by 64 and an upright
        // poster of 80 by 120, which is 2:3.
        server.route(QStringLiteral("/img/logo.png"), FixtureResponse{200, "image/png", {}, png(QColor(0x1565C0), {64, 64})});
        server.route(QStringLiteral("/img/poster.png"), FixtureResponse{200, "image/png", {}, png(QColor(0xAD1457), {80, 120})});
    }
    // Runs after the test body, whose local harness is gone by then, but before the fixture's
    // members are destroyed, so the server and the clock still exist while the last requests end.
    void TearDown() override
    {
        // Lists and guides the screen was still loading when it closed end
        // while the server still answers, so their coroutines finish.
        EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
    }

    // The approval the screen is started with. It is built on each call because the server address
    // is known only once the fixture server exists. The password is a distinctive string, so the
    // first test can look for it in the log.
    QString approvalJson() const
    {
        // nlohmann's JSON type reads a braced list whose entries are all pairs starting with a
        // string as an object, so the nested braces become nested objects and not arrays.
        Json a{{"success", true},
               {"is_approved", true},
               {"xtream_config",
                {{"server", server.baseUrl().toStdString()}, {"username", "demo"}, {"password", "s3cr3t-pw"}, {"playlist_type", "xtream"}}},
               {"provider", {{"provider_name", "Demo TV"}, {"primary_color", "#1E88E5"}}}};
        return QString::fromStdString(a.dump());
    }

    // Opens the screen in a window of the given size and waits for its layout.
    std::unique_ptr<test::QmlHarness> open(QSize size)
    {
        auto h = std::make_unique<test::QmlHarness>();
        // Installed before any QML is loaded, so that the first pictures already go through the
        // disk cache. The factory belongs to the fixture and outlives the harness, which is local
        // to a test.
        imageCache.install(h->engine());
        // EXPECT and not ASSERT: a googletest ASSERT returns without a value, which does not
        // compile in a function that returns the harness.
        EXPECT_TRUE(h->loadInline("import Zelmora\nPlayerScreen {}", {{QStringLiteral("approvalJson"), approvalJson()}}))
            << h->errors().join('\n').toStdString();
        resize(*h, size);
        // Three outcomes end the wait: either layout or the error view. A test with a refused
        // account can thus use open as well; a test that needs one particular layout follows up
        // with waitForLayout.
        EXPECT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("layoutPortrait")) || h->find(QStringLiteral("layoutLandscape")) || h->find(QStringLiteral("playerScreenError")); }))
            << log.text().toStdString();
        return h;
    }
    // Sets the window and the root item to the same size, so the layout choice does not depend on
    // the root following the window. Events are delivered once before returning, but a switch of
    // layouts may take longer, hence the waitForLayout after it in the tests.
    static void resize(test::QmlHarness &h, QSize size)
    {
        h.window()->resize(size);
        qobject_cast<QQuickItem *>(h.root())->setSize(size);
        test::processEvents();
    }
    // Waits until the layout shows and the other one is gone: the screen's
    // start-up over loopback has ended, or the resize has switched layouts.
    ::testing::AssertionResult waitForLayout(test::QmlHarness &h, bool landscape)
    {
        const QString shown = landscape ? QStringLiteral("layoutLandscape") : QStringLiteral("layoutPortrait");
        const QString gone = landscape ? QStringLiteral("layoutPortrait") : QStringLiteral("layoutLandscape");
        // Finding the wanted layout is not enough: while one replaces the other both could be
        // found, and a lookup by name could then return an item of the layout that is going away.
        if (test::waitUntil([&] { return h.find(shown) && !h.find(gone); }))
            return ::testing::AssertionSuccess();
        // The result carries the text of the error view and the captured log, because a missing
        // layout usually means that the start-up failed, and the timeout alone would not tell why.
        return ::testing::AssertionFailure() << "no " << shown.toStdString() << "; error view: "
                                             << text(h, QStringLiteral("errorMessage")).toStdString() << "\n"
                                             << log.text().toStdString();
    }
    // The playback start under way has its first frame: its 1 s settling pause passes.
    void passSettlingPause()
    {
        // The first frame must be logged before the clock moves. The pause is measured on the
        // manual clock, so time that passes before it has begun would not count towards it. A
        // failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("🎞️ Primeiro quadro")); }))
            << log.text().toStdString();
        // Moves the clock by exactly the product's own constant, so the tests keep working if the
        // length of the pause changes.
        test::advanceInSteps(clock, PlaybackUnit::kSettleMs);
    }
    static PlayerScreenState *stateOf(test::QmlHarness &h) { return test::screenStateOf(h); }
    static QString text(test::QmlHarness &h, const QString &name) { return test::itemText(h, name); }
    static bool visible(test::QmlHarness &h, const QString &name) { return test::itemVisible(h, name); }
    static bool hasFocus(test::QmlHarness &h, const QString &name) { return test::itemHasFocus(h, name); }
};

} // namespace

TEST_F(PlayerScreenQmlTest, SquareWindowIsPortraitWithLiveChipsTilesPicturesAndHearts)
{
    // The border case between the shapes: 800 is not greater than 800, so a square window counts
    // as portrait. Landscape needs a window that is wider than tall.
    auto h = open({800, 800});
    ASSERT_TRUE(waitForLayout(*h, false));
    EXPECT_TRUE(visible(*h, QStringLiteral("titleBar")));
    EXPECT_EQ(text(*h, QStringLiteral("appBarTitle")), QStringLiteral("Demo TV - XTREAM"));
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    // The layout can be there before the channel list has arrived, so the three rows are waited
    // for separately.
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));

    // Live chips: Todos, Favoritos, then the categories; no "Continuar".
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("chip_2")) != nullptr; }));
    EXPECT_FALSE(h->find(QStringLiteral("chip_continue_special")));
    const QStringList order{QStringLiteral("chip_all"), QStringLiteral("chip_favorites_special"), QStringLiteral("chip_1"),
                            QStringLiteral("chip_2")};
    // Compares each chip with its left neighbour, so the four chips need three comparisons, and a
    // failure names the chip that is out of place.
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(h->find(order[i - 1])->x(), h->find(order[i])->x()) << order[i].toStdString();
    EXPECT_EQ(text(*h, QStringLiteral("chipCount_all")), QStringLiteral("3"));

    // Tiles: a served logo shows; a logo that fails and a missing one show the stand-by icon.
    EXPECT_EQ(text(*h, QStringLiteral("tileTitle_0")), QStringLiteral("Esporte Total HD"));
    // Pictures load on their own time, so both outcomes are awaited together before the stand-by
    // icons are checked. Tile 2 has no picture to load and needs no wait.
    ASSERT_TRUE(test::waitUntil([&] {
        return h->find(QStringLiteral("tileImage_0"))->property("pictureStatus").toInt() == 1 // Image.Ready
            && h->find(QStringLiteral("tileImage_1"))->property("pictureStatus").toInt() == 3; // Image.Error
    }));
    EXPECT_FALSE(h->find(QStringLiteral("tileImage_0"))->property("standingBy").toBool());
    EXPECT_TRUE(h->find(QStringLiteral("tileImage_1"))->property("standingBy").toBool());
    EXPECT_TRUE(h->find(QStringLiteral("tileImage_2"))->property("standingBy").toBool());

    // The heart adds a favourite without playing it.
    QSignalSpy activated(st, &PlayerScreenState::contentActivated);
    EXPECT_FALSE(h->find(QStringLiteral("favoriteButton_2"))->property("favorite").toBool());
    ASSERT_TRUE(h->click(QStringLiteral("favoriteButton_2")));
    // The heart follows the saved favourite and may change a little after the click, so it is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("favoriteButton_2"))->property("favorite").toBool(); }));
    // Checked after the heart has changed: had the click also reached the tile underneath, its
    // signal would have been recorded by now.
    EXPECT_TRUE(activated.isEmpty());
    EXPECT_TRUE(visible(*h, QStringLiteral("snackBar")));
    EXPECT_EQ(text(*h, QStringLiteral("snackBarText")), QStringLiteral("Adicionado aos favoritos! 💖"));
    EXPECT_EQ(text(*h, QStringLiteral("chipCount_favorites_special")), QStringLiteral("1"));
    // Reads the store itself, which shows that the favourite was saved and not just drawn. Live
    // favourites have a list of their own.
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value.size(), 1);

    // Tapping the tile elsewhere plays it.
    ASSERT_TRUE(h->click(QStringLiteral("tileTitle_1")));
    // The spy has been recording since before the heart was clicked, so exactly one signal means
    // that this click alone caused it. It must be an ASSERT, since at(0) on an empty spy is out of
    // range.
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);

    // Wider than tall: landscape, without the title bar, with the same state.
    resize(*h, {1280, 720});
    ASSERT_TRUE(waitForLayout(*h, true));
    EXPECT_FALSE(visible(*h, QStringLiteral("titleBar")));
    EXPECT_EQ(text(*h, QStringLiteral("contentCount")), QStringLiteral("3 itens"));
    // The heart is now drawn by the other layout, so it can be set only if the favourite is kept
    // in the shared state and not in the tile.
    EXPECT_TRUE(h->find(QStringLiteral("favoriteButton_2"))->property("favorite").toBool());
    // Left to the end so that the check covers everything logged so far: start-up, pictures,
    // favourite, playback request and layout change.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-pw")));
}

TEST_F(PlayerScreenQmlTest, MovieChipsHaveContinueThirdAndPostersGoToTheDiskCache)
{
    auto h = open({720, 1000});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(h->click(QStringLiteral("tab_1")));
    // Both conditions are needed: the type tells which tab is current, the four rows tell that its
    // list has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return st->browsing().getCurrentType() == QLatin1String("movie") && st->contentModel()->rowCount() == 4; }));
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("chip_11")) != nullptr; }));
    const QStringList order{QStringLiteral("chip_all"), QStringLiteral("chip_favorites_special"),
                            QStringLiteral("chip_continue_special"), QStringLiteral("chip_10"), QStringLiteral("chip_11")};
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(h->find(order[i - 1])->x(), h->find(order[i])->x()) << order[i].toStdString();
    // The store starts empty for each test and nothing has been played, so there is nothing to
    // continue.
    EXPECT_EQ(text(*h, QStringLiteral("chipCount_continue_special")), QStringLiteral("0"));

    // One category: its movies only, the poster loaded through the disk cache.
    ASSERT_TRUE(h->click(QStringLiteral("chip_10")));
    // Category 10 holds two of the four movies. Waiting for the selection, the row count and the
    // end of loading together keeps the tile checks below from reading the old list.
    ASSERT_TRUE(test::waitUntil([&] { return st->browsing().selectedCategory() == QLatin1String("10") && st->contentModel()->rowCount() == 2 && !st->browsing().isLoadingContent(); }));
    EXPECT_EQ(text(*h, QStringLiteral("tileTitle_0")), QStringLiteral("AÇÃO NA CIDADE"));
    EXPECT_TRUE(h->find(QStringLiteral("chip_10"))->property("selected").toBool());
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("tileImage_0"))->property("pictureStatus").toInt() == 1; }));
    // A second cache object over the same directory sees what the screen's own cache has written
    // to disk, without access to the engine's network objects.
    QNetworkDiskCache cache;
    cache.setCacheDirectory(imageCache.directory());
    // Metadata is valid only for an address that is in the cache. The entry may be completed
    // slightly after the picture shows, so this waits too.
    EXPECT_TRUE(test::waitUntil([&] { return cache.metaData(server.url(QStringLiteral("/img/poster.png"))).isValid(); }));

    // Series: the cover and the accent "Série • {year}" line.
    ASSERT_TRUE(h->click(QStringLiteral("tab_2")));
    ASSERT_TRUE(test::waitUntil([&] { return st->browsing().getCurrentType() == QLatin1String("series") && st->contentModel()->rowCount() == 2; }))
        << st->browsing().getCurrentType().toStdString() << " " << st->contentModel()->rowCount() << "\n" << log.text().toStdString();
    EXPECT_EQ(text(*h, QStringLiteral("tileSubtitle_0")), QStringLiteral("Série • 2020"));
    // Compared with the state's colour instead of a fixed one, so the check is that the line
    // follows the provider, whatever colour the approval sets.
    EXPECT_EQ(h->find(QStringLiteral("tileSubtitle_0"))->property("color").value<QColor>(), st->browsing().providerColor());
}

TEST_F(PlayerScreenQmlTest, LandscapeCountFollowsTheSearchAndTheFieldSurvivesALayoutChange)
{
    auto h = open({1280, 720});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(h->click(QStringLiteral("tab_1")));
    // Waiting for the count text covers two things at once: the landscape layout, where this test
    // reads the count, and the arrival of all four movies.
    ASSERT_TRUE(test::waitUntil([&] { return text(*h, QStringLiteral("contentCount")) == QLatin1String("4 itens"); }));

    ASSERT_TRUE(h->click(QStringLiteral("searchField")));
    // The filter works on the rows already loaded: "20" leaves three of the four, and the count is
    // right immediately, without a wait or a new list.
    h->typeText(QStringLiteral("20"));
    EXPECT_EQ(text(*h, QStringLiteral("contentCount")), QStringLiteral("3 itens"));
    EXPECT_TRUE(visible(*h, QStringLiteral("searchClear")));
    // Typed after the text already there, so the query is now "20x" and matches nothing.
    h->typeText(QStringLiteral("x"));
    EXPECT_EQ(text(*h, QStringLiteral("contentCount")), QStringLiteral("0 itens"));
    EXPECT_TRUE(visible(*h, QStringLiteral("emptyState")));
    EXPECT_EQ(text(*h, QStringLiteral("emptyStateMessage")), QStringLiteral("Nenhum resultado\npara \"20x\""));
    EXPECT_FALSE(visible(*h, QStringLiteral("clearSearchButton"))); // landscape shows only the message

    // Portrait keeps the text and offers "Limpar pesquisa".
    resize(*h, {700, 1000});
    ASSERT_TRUE(waitForLayout(*h, false));
    // The text was typed in the landscape field and is read from the portrait one, so it has to be
    // kept outside the layouts.
    EXPECT_EQ(text(*h, QStringLiteral("searchField")), QStringLiteral("20x"));
    ASSERT_TRUE(visible(*h, QStringLiteral("clearSearchButton")));
    ASSERT_TRUE(h->click(QStringLiteral("clearSearchButton")));
    EXPECT_EQ(text(*h, QStringLiteral("searchField")), QString());
    // Emptying the field lifts the filter, and the four movies are back without loading them
    // again.
    EXPECT_EQ(st->contentModel()->rowCount(), 4);
    EXPECT_FALSE(visible(*h, QStringLiteral("emptyState")));
}

TEST_F(PlayerScreenQmlTest, KeyboardMovesBetweenPanesPlaysTogglesAndSearches)
{
    auto h = open({1280, 720});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    QSignalSpy activated(st, &PlayerScreenState::contentActivated);
    // Focus is set directly because a click on a tile would also play it and add a signal to the
    // spy.
    h->find(QStringLiteral("contentList"))->forceActiveFocus();

    h->keyClick(Qt::Key_Down);
    h->keyClick(Qt::Key_Return);
    // Down went from row 0 to row 1 before Enter, so one signal with row 1 is expected.
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    h->keyClick(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("favoriteButton_1"))->property("favorite").toBool(); }));
    // Still the one signal from Enter: the shortcut changed the favourite of the current row
    // without playing it.
    EXPECT_EQ(activated.size(), 1);

    // Left to the categories; Down and Enter choose the favourites.
    h->keyClick(Qt::Key_Left);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("categoryList")));
    h->keyClick(Qt::Key_Down);
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return st->browsing().selectedCategory() == QLatin1String("favorites_special"); }));
    // The channel marked above was row 1 of the full list; as the only favourite it is now row 0.
    EXPECT_EQ(text(*h, QStringLiteral("tileTitle_0")), QStringLiteral("Arena Futebol"));
    EXPECT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("tileImage_0"))->property("standingBy").toBool(); }));
    EXPECT_FALSE(h->find(QStringLiteral("favoriteButton_0"))); // favourite records have no heart
    h->keyClick(Qt::Key_Right);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("contentList")));
    h->keyClick(Qt::Key_D, Qt::ControlModifier); // nothing to toggle on a record
    // The size is still 1, so the shortcut neither removed the record nor added it a second time.
    EXPECT_EQ(store->getStringList(QStringLiteral("favorites_live")).value.size(), 1);

    // Ctrl+F and "/" reach the search; Esc empties it, then leaves it.
    h->keyClick(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("searchField")));
    h->typeText(QStringLiteral("jor"));
    EXPECT_EQ(st->browsing().searchQuery(), QStringLiteral("jor"));
    h->keyClick(Qt::Key_Escape);
    EXPECT_EQ(st->browsing().searchQuery(), QString());
    // The first Esc has emptied the text but keeps the focus, so the user can type a new search at
    // once. The second Esc, with nothing left to clear, goes back to the list.
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("searchField")));
    h->keyClick(Qt::Key_Escape);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("contentList")));
    h->keyClick(Qt::Key_Slash);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("searchField")));
    h->keyClick(Qt::Key_Slash); // typed into the field, not a shortcut
    EXPECT_EQ(st->browsing().searchText(), QStringLiteral("/"));

    // Up from the categories reaches the tabs; Right changes the tab.
    h->find(QStringLiteral("categoryList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Up);
    h->keyClick(Qt::Key_Up);
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("tabBar")));
    h->keyClick(Qt::Key_Right);
    // Tabs count from 0, so one Right from the live channels gives 1, the movies.
    EXPECT_EQ(st->browsing().tabIndex(), 1);
}

TEST_F(PlayerScreenQmlTest, RefusedAccountShowsTheErrorViewAndRetryStartsAgain)
{
    // Set before the screen opens, so that its very first connection test is the one refused.
    liveCategoriesStatus = 401;
    auto h = open({1280, 720});
    // No wait is needed, since open also returns once the error view is there.
    ASSERT_TRUE(h->find(QStringLiteral("playerScreenError")));
    // Only the fixed beginning is compared; what follows describes the failure and may vary.
    EXPECT_TRUE(text(*h, QStringLiteral("errorMessage")).startsWith(QStringLiteral("Erro ao conectar: ")))
        << text(*h, QStringLiteral("errorMessage")).toStdString();

    // The server must accept again before the button is clicked, because the retry sends its
    // requests right away.
    liveCategoriesStatus = 200;
    ASSERT_TRUE(h->click(QStringLiteral("retryButton")));
    // The layout can return only if the whole start-up runs again, since the first attempt ended
    // before any content was shown.
    ASSERT_TRUE(waitForLayout(*h, true));
    EXPECT_FALSE(h->find(QStringLiteral("playerScreenError")));
    EXPECT_EQ(h->find(QStringLiteral("connectionMark"))->property("name").toString(), QStringLiteral("cloud_done"));
}

namespace {

// The window shapes of the two layouts.
struct Shape {
    // Used to label failures and also as part of a screenshot's file name, so it has to be usable
    // in one.
    const char *name;
    QSize size;
    // The layout expected for size. It is written out rather than computed, so the two have to be
    // kept in step when a shape is added.
    bool landscape;
};
const Shape kShapes[] = {{"landscape", {1280, 720}, true}, {"portrait", {700, 1000}, false}};

} // namespace

TEST_F(PlayerScreenQmlTest, AnEmptyListStillLoadingSaysSoInsteadOfNoContent)
{
    // The macro is a string literal that the compiler joins to the folder name. mkpath also
    // creates missing parents and succeeds when the folder exists.
    const QString shots = QStringLiteral(ZELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // Both shapes run in one test with the same fixture, so the delay set in the first round
        // would otherwise still hold back movies in the second.
        listDelayMs.clear();
        auto h = open(shape.size);
        ASSERT_TRUE(waitForLayout(*h, shape.landscape));
        PlayerScreenState *st = stateOf(*h);
        ASSERT_TRUE(st);
        ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3 && !st->browsing().isLoadingContent(); }));
        EXPECT_FALSE(visible(*h, QStringLiteral("contentListLoading")));

        // The movies answer late: the empty list says it is loading, in the provider's colour.
        listDelayMs[QStringLiteral("get_vod_streams")] = 25'000; // under the 30 s list limit
        // Remembers how many requests came before the click. In the second round the server's
        // record already holds the movie request of the first, and finding that one would end the
        // wait below too early.
        const qsizetype requestsBefore = server.requests().size();
        ASSERT_TRUE(h->click(QStringLiteral("tab_1")));
        ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("contentListLoading")); }));
        // The manual clock stands still, so the delayed answer cannot arrive by itself and the
        // loading state can be examined without haste.
        EXPECT_TRUE(st->browsing().isLoadingContent());
        EXPECT_EQ(st->contentModel()->rowCount(), 0);
        EXPECT_FALSE(visible(*h, QStringLiteral("emptyState")));
        EXPECT_EQ(text(*h, QStringLiteral("contentListLoadingText")), QStringLiteral("Carregando conteúdo..."));
        QQuickItem *spinner = h->find(QStringLiteral("contentListSpinner"));
        ASSERT_TRUE(spinner && spinner->isVisible());
        EXPECT_TRUE(spinner->property("running").toBool());
        // The spinner's colour is not read from the control but from the item that draws it, which
        // Qt Quick Controls exposes as contentItem.
        auto *indicator = spinner->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(indicator);
        EXPECT_EQ(indicator->property("color").value<QColor>(), st->browsing().providerColor());
        EXPECT_FALSE(visible(*h, QStringLiteral("contentLoadingBar"))); // portrait: not said twice
        // The result is ignored on purpose: the fade matters for the screenshot alone, and a slow
        // one must not fail the test.
        test::waitUntil([&] { return indicator->opacity() >= 1.0; }); // the indicator has faded in
        h->grab(shots + QStringLiteral("/ui-list-loading-%1.png").arg(QLatin1String(shape.name)));

        // The list arrives once its 25 s have passed: its tiles, neither the
        // loading line nor the empty view.
        ASSERT_TRUE(test::waitUntil([&] {
            // Works on one copy of the list, so that both iterators belong to the same container.
            // The request must have reached the server before the clock moves; otherwise its 25 s
            // would start later than the advance and the answer would still be pending.
            const QList<test::RecordedRequest> requests = server.requests();
            return std::any_of(requests.begin() + requestsBefore, requests.end(), [](const test::RecordedRequest &r) {
                return r.queryValue(QStringLiteral("action")) == QLatin1String("get_vod_streams");
            });
        }));
        // Five steps of 5 s make the 25 s of the delay. The total stays below the 30 s limit, so
        // the list arrives instead of timing out.
        test::advanceInSteps(clock, 25'000, 5'000);
        ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 4 && !st->browsing().isLoadingContent(); }));
        EXPECT_FALSE(visible(*h, QStringLiteral("contentListLoading")));
        EXPECT_FALSE(visible(*h, QStringLiteral("emptyState")));
        EXPECT_TRUE(visible(*h, QStringLiteral("tileTitle_0")));

        // A list that is really empty still says so once loaded.
        st->browsing().select(BrowsingUnit::kContinueCategoryId);
        // Nothing has been played, so the list of started movies is truly empty; this tells
        // "loaded and empty" apart from "still loading".
        ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("emptyState")); }));
        EXPECT_FALSE(visible(*h, QStringLiteral("contentListLoading")));
    }
}

TEST_F(PlayerScreenQmlTest, SearchFieldUpReachesTheTabsAndDownTheListBelow)
{
    // Each round opens a fresh screen, and the harness of the previous one is destroyed at the end
    // of its round, so no focus carries over.
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.name);
        auto h = open(shape.size);
        ASSERT_TRUE(waitForLayout(*h, shape.landscape));
        PlayerScreenState *st = stateOf(*h);
        ASSERT_TRUE(st);
        // The categories are awaited as well as the channels, because the moves below end in the
        // category list or the chip row, which need entries to be reached.
        ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3 && st->browsing().hasCurrentCategories(); }));

        h->keyClick(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(hasFocus(*h, QStringLiteral("searchField")));
        h->keyClick(Qt::Key_Up);
        EXPECT_TRUE(hasFocus(*h, QStringLiteral("tabBar")));
        h->keyClick(Qt::Key_Down); // and back down: the categories, or the search in portrait
        EXPECT_TRUE(hasFocus(*h, shape.landscape ? QStringLiteral("categoryList") : QStringLiteral("searchField")));

        // Down: the list under the field (the content in landscape, the chips in portrait).
        h->keyClick(Qt::Key_F, Qt::ControlModifier);
        h->keyClick(Qt::Key_Down);
        EXPECT_TRUE(hasFocus(*h, shape.landscape ? QStringLiteral("contentList") : QStringLiteral("chipRow")));
        h->keyClick(Qt::Key_Up); // and back up
        EXPECT_TRUE(hasFocus(*h, QStringLiteral("searchField")));
    }
}

TEST_F(PlayerScreenQmlTest, FailedListShowsTheErrorViewAndEnterAloneRetries)
{
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.name);
        listStatus.clear();
        auto h = open(shape.size);
        ASSERT_TRUE(waitForLayout(*h, shape.landscape));
        PlayerScreenState *st = stateOf(*h);
        ASSERT_TRUE(st);
        ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3 && !st->browsing().isLoadingContent(); }));

        // "Filmes" from the keyboard, while the movie list fails.
        listStatus[QStringLiteral("get_vod_streams")] = 500;
        // Goes to the tabs by way of the search field, a path that is the same in both shapes.
        h->keyClick(Qt::Key_F, Qt::ControlModifier);
        h->keyClick(Qt::Key_Up);
        ASSERT_TRUE(hasFocus(*h, QStringLiteral("tabBar")));
        // Moving to the next tab selects it at once, which requests the movie list and so meets
        // the 500 set above.
        h->keyClick(Qt::Key_Right);
        ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("playerScreenError")) != nullptr; }))
            << log.text().toStdString();
        EXPECT_TRUE(text(*h, QStringLiteral("errorMessage")).startsWith(QStringLiteral("Erro ao carregar conteúdo: ")))
            << text(*h, QStringLiteral("errorMessage")).toStdString();
        // The focus may move to the button only after the view has appeared. It must be there
        // before Enter is pressed, or the key would go elsewhere.
        ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("retryButton")); }));

        // The server answers again: Enter alone retries and the movies show.
        listStatus.clear();
        h->keyClick(Qt::Key_Return);
        ASSERT_TRUE(waitForLayout(*h, shape.landscape));
        ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 4 && !st->browsing().isLoadingContent(); }));
        EXPECT_TRUE(st->browsing().errorMessage().isEmpty());
        // The retry stays on the movies: it loads the tab that failed and does not fall back to
        // the live channels.
        EXPECT_EQ(st->browsing().getCurrentType(), QStringLiteral("movie"));
        EXPECT_FALSE(h->find(QStringLiteral("playerScreenError")));
        // The error view had replaced the layout and its focus, so the focus has to be given to
        // the new list for the keyboard to go on working.
        EXPECT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("contentList")); }));

        // The start-up chain failing shows the same view with the same keyboard.
        liveCategoriesStatus = 401;
        // Called on a screen that is showing content. That it ends in the error view shows that
        // retry runs the connection test again and not just the last list.
        st->browsing().retry();
        ASSERT_TRUE(test::waitUntil([&] { return h->find(QStringLiteral("playerScreenError")) != nullptr; }));
        ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("retryButton")); }));
        liveCategoriesStatus = 200;
        // Qt has two codes for this key: Key_Enter is the one on the numeric pad, Key_Return the
        // main one used above. The button has to accept both.
        h->keyClick(Qt::Key_Enter);
        ASSERT_TRUE(waitForLayout(*h, shape.landscape));
        EXPECT_TRUE(st->browsing().errorMessage().isEmpty());
    }
}

using test::unnamedInteractive;

TEST_F(PlayerScreenQmlTest, PlayerAreaFromTheKeyboard)
{
    auto h = open({1280, 720});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    // This script never opens, so the first start stays in its preparing state for as long as the
    // test needs.
    test::FakeScript script = test::FakeScript::hang();
    // The factory holds script by reference, so assigning a new script changes the players made
    // from then on and leaves existing ones alone.
    st->playback().setPlayerFactory([&](const QString &url) { return new test::FakeMediaPlayer(url, script); });
    EXPECT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("playerIdle")); }));

    // Enter on a channel: the preparing panel, then the video with its controls.
    h->find(QStringLiteral("contentList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("videoLoading")); }));
    EXPECT_EQ(text(*h, QStringLiteral("videoLoadingText")), QStringLiteral("Preparando vídeo..."));
    EXPECT_FALSE(visible(*h, QStringLiteral("playerIdle")));
    // Changed before the second start, so its player opens while the first one keeps hanging.
    script = test::FakeScript::open();
    h->keyClick(Qt::Key_Down);
    h->keyClick(Qt::Key_Return); // a newer start supersedes the waiting one
    passSettlingPause();
    ASSERT_TRUE(test::waitUntil([&] { return st->playback().hasActivePlayer(); })) << log.text().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("videoControls")); }));
    EXPECT_TRUE(visible(*h, QStringLiteral("closePlayerButton")));
    EXPECT_TRUE(visible(*h, QStringLiteral("liveMark")));
    EXPECT_FALSE(visible(*h, QStringLiteral("seekBar"))); // live: no seek bar
    EXPECT_FALSE(visible(*h, QStringLiteral("videoLoading")));
    // Row 1 was started last, so its title proves that the newer start won over the waiting one.
    EXPECT_EQ(text(*h, QStringLiteral("currentTitle")), QStringLiteral("Arena Futebol"));
    // An empty result means that the helper found no control in the player without a name.
    EXPECT_EQ(unnamedInteractive(h->find(QStringLiteral("playerArea"))), QStringList());

    // Right moves into the player; its keys drive the controls.
    h->keyClick(Qt::Key_Right);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    // The pointer is used only until Backspace closes the player further down.
    MediaPlayer *player = st->playback().videoController();
    ASSERT_TRUE(player);
    // Space and K are the same toggle: the first press pauses, the second resumes.
    h->keyClick(Qt::Key_Space);
    EXPECT_TRUE(player->isPaused());
    h->keyClick(Qt::Key_K);
    EXPECT_FALSE(player->isPaused());
    h->keyClick(Qt::Key_M);
    EXPECT_TRUE(player->isMuted());
    // One press does two things: it lifts the mute set by M and lowers the volume, which then
    // stands at 95.
    h->keyClick(Qt::Key_Down);
    EXPECT_FALSE(player->isMuted());
    EXPECT_EQ(player->volume(), 95);
    h->keyClick(Qt::Key_F);
    EXPECT_TRUE(st->playback().fullScreen());
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    // In full screen the player spans the whole root item, not just its own pane.
    EXPECT_EQ(h->find(QStringLiteral("playerArea"))->width(), qobject_cast<QQuickItem *>(h->root())->width());
    h->keyClick(Qt::Key_Escape); // leaves full screen
    EXPECT_FALSE(st->playback().fullScreen());
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    // Esc works in stages: the press before this one left full screen and kept the focus in the
    // player, this one gives the focus back to the list. The stream goes on, as the next step
    // returns to it.
    h->keyClick(Qt::Key_Escape); // back to the list
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("contentList")));

    // Ctrl+P comes back; Backspace closes the player.
    h->keyClick(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    h->keyClick(Qt::Key_Backspace);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("playerIdle")); }));
    EXPECT_FALSE(st->playback().hasActivePlayer());
    EXPECT_EQ(text(*h, QStringLiteral("currentTitle")), QStringLiteral("Nenhum conteúdo selecionado"));
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("contentList")));

    // The give-up dialog.
    emit st->playback().offline(QStringLiteral("Arena Futebol"));
    // The signal is sent by hand, since going through real failures would take long. It carries
    // just the title.
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("offlineDialogTitle")); }));
    EXPECT_EQ(text(*h, QStringLiteral("offlineDialogTitle")), QStringLiteral("📺 Arena Futebol"));
    EXPECT_EQ(text(*h, QStringLiteral("offlineDialogAttempts")), QStringLiteral("🔄 5 tentativas realizadas"));
    // A popup takes the focus once it has opened, so pressing Enter earlier could reach the list
    // behind it and start a channel.
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("offlineDialogOk")); }));
    h->keyClick(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return !visible(*h, QStringLiteral("offlineDialogTitle")); }));
}

TEST_F(PlayerScreenQmlTest, BackspaceClosesAPreparingStartAndAReconnectingStream)
{
    auto h = open({1280, 720});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    test::FakeScript script = test::FakeScript::hang();
    // Guarded pointers, which turn null when a player is deleted. The size of the vector therefore
    // counts the players ever made, including those already closed.
    std::vector<QPointer<test::FakeMediaPlayer>> made;
    st->playback().setPlayerFactory([&](const QString &url) {
        auto *p = new test::FakeMediaPlayer(url, script);
        // Reopening hangs too, so the reconnect neither succeeds nor fails at once and the overlay
        // stays up to be checked.
        p->reopenOutcomes = {test::FakeScript::Outcome::Hang};
        made.emplace_back(p);
        return p;
    });

    // A start still preparing: the close button shows, and Backspace in the player closes it.
    h->find(QStringLiteral("contentList"))->forceActiveFocus();
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("videoLoading")); }));
    EXPECT_TRUE(visible(*h, QStringLiteral("closePlayerButton")));
    h->keyClick(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    h->keyClick(Qt::Key_Backspace);
    // True right after the key, without a wait: closing cancels the pending start immediately.
    EXPECT_FALSE(st->playback().isVideoLoading());
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("playerIdle")); }));
    EXPECT_TRUE(hasFocus(*h, QStringLiteral("contentList")));
    // Five minutes of product time in steps of one second, so that each timer that falls due can
    // react before the next step. A retry left running by the closed start would have made a
    // second player by then.
    test::advanceInSteps(clock, 300'000, 1'000);
    EXPECT_EQ(made.size(), 1u); // no attempt after it

    // A stream that dropped: the overlay over its picture, and Backspace closes it too.
    script = test::FakeScript::open();
    h->keyClick(Qt::Key_Return);
    passSettlingPause();
    ASSERT_TRUE(test::waitUntil([&] { return st->playback().hasActivePlayer(); }));
    // Two players in all: the cancelled one and this one. It also makes the call to back() below
    // meet the right player.
    ASSERT_EQ(made.size(), 2u);
    made.back()->drop();
    // The reaction to the drop hangs on the product clock, so it needs a little time to pass
    // before the overlay can appear.
    test::advanceInSteps(clock, 100);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("reconnectOverlay")); }));
    EXPECT_EQ(text(*h, QStringLiteral("reconnectText")), QStringLiteral("Reconectando..."));
    EXPECT_EQ(text(*h, QStringLiteral("reconnectAttemptText")), QStringLiteral("Tentativa 1"));
    // The dropped player still exists while it reconnects, so its controls stay and the user can
    // close it.
    EXPECT_TRUE(visible(*h, QStringLiteral("videoControls")));
    // The channel was started from the list and the focus stayed there, so it is moved to the
    // player before Backspace.
    h->keyClick(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("playerArea")));
    h->keyClick(Qt::Key_Backspace);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("playerIdle")); }));
    EXPECT_FALSE(st->playback().isReconnecting());
    EXPECT_FALSE(visible(*h, QStringLiteral("reconnectOverlay")));
}

TEST_F(PlayerScreenQmlTest, PortraitShowsThePlayerBoxWhileAPlayerExists)
{
    auto h = open({600, 900});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    // Without a player the portrait layout keeps the room for the list; the box comes with the
    // first start.
    EXPECT_FALSE(visible(*h, QStringLiteral("portraitPlayer")));
    test::FakeScript script = test::FakeScript::hang();
    st->playback().setPlayerFactory([&](const QString &url) { return new test::FakeMediaPlayer(url, script); });
    st->activateAt(0);
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("portraitPlayer")); }));
    EXPECT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("videoLoading")); }));
    QQuickItem *area = h->find(QStringLiteral("playerArea"));
    QQuickItem *box = h->find(QStringLiteral("portraitPlayer"));
    ASSERT_TRUE(area && box);
    // The area takes its size from the box and may get it a moment later, so the wait asks for a
    // real height first. A difference below one pixel is accepted, as heights can be fractions.
    ASSERT_TRUE(test::waitUntil([&] { return area->height() > 0 && std::abs(area->height() - box->height()) < 1; }));
    EXPECT_EQ(area->width(), box->width());

    // Runs the stop to its end before the check, so that what is left to wait for is the screen
    // following the state.
    test::await(st->playback().stopPlayer());
    // The area is hidden but not destroyed, so the pointer taken above is still good here.
    EXPECT_TRUE(test::waitUntil([&] { return !visible(*h, QStringLiteral("portraitPlayer")) && !area->isVisible(); }));
}

TEST_F(PlayerScreenQmlTest, SeriesChooserAndDialogsFromTheKeyboard)
{
    auto h = open({1280, 720});
    PlayerScreenState *st = stateOf(*h);
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 3; }));
    // Builds an episode from plain texts. Season and number are strings, as in the model, and the
    // title comes from the number: "2" gives "Capítulo 2", which the next-episode dialog shows
    // later.
    const auto episode = [](const char *id, const char *season, const char *number) {
        Episode e;
        e.id = QString::fromUtf8(id);
        e.title = QStringLiteral("Capítulo ") + QString::fromUtf8(number);
        e.streamId = QStringLiteral("http://cdn.test/") + e.id + QStringLiteral(".mp4");
        e.season = QString::fromUtf8(season);
        e.episode = QString::fromUtf8(number);
        e.duration = QStringLiteral("42");
        return e;
    };
    // The ids spell season and number, so "22" is the second episode of the second season.
    // Choosing it needs both moves, and a missed key would give another id.
    const SeasonGroups groups{{QStringLiteral("1"), {episode("11", "1", "1"), episode("12", "1", "2")}},
                              {QStringLiteral("2"), {episode("21", "2", "1"), episode("22", "2", "2")}}};

    // The wide form: Down picks the second season, Right the episodes, Down, Enter plays.
    SeriesChooser *chooser = st->seriesChooser();
    // The completion is done once the chooser closes, with or without a choice; which of the two
    // it was is told by choice.
    media::CompletionPtr closed = chooser->show(QStringLiteral("Casa Verde"), groups);
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("seasonColumn")); }));
    EXPECT_TRUE(visible(*h, QStringLiteral("seasonRow_1")));
    EXPECT_EQ(text(*h, QStringLiteral("episodesHeading")), QStringLiteral("Episódios - Temp. 1"));
    // A Qt Quick popup is a plain QObject and not an item, so it is looked up as an object and its
    // contentItem is what gets searched.
    QObject *chooserDialog = h->findObject(QStringLiteral("seriesChooser"));
    ASSERT_TRUE(chooserDialog);
    EXPECT_EQ(unnamedInteractive(chooserDialog->property("contentItem").value<QQuickItem *>()), QStringList());
    h->keyClick(Qt::Key_Down);
    // The selection is an index from 0, while the heading shows the season's own key: index 1 is
    // season "2".
    EXPECT_EQ(chooser->selectedSeason(), 1);
    EXPECT_EQ(text(*h, QStringLiteral("episodesHeading")), QStringLiteral("Episódios - Temp. 2"));
    h->keyClick(Qt::Key_Right);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("episodeList")));
    h->keyClick(Qt::Key_Down);
    EXPECT_EQ(h->find(QStringLiteral("episodeList"))->property("currentIndex").toInt(), 1);
    EXPECT_EQ(h->find(QStringLiteral("episodeList"))->property("count").toInt(), 2);
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(closed->isDone());
    // Must hold before the next line follows the pointer-like value.
    ASSERT_TRUE(chooser->choice());
    EXPECT_EQ(chooser->choice()->id, QStringLiteral("22"));
    EXPECT_TRUE(test::waitUntil([&] { return !visible(*h, QStringLiteral("episodeList")); }));

    // Esc closes without a choice.
    closed = chooser->show(QStringLiteral("Casa Verde"), groups);
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("seasonColumn")); }));
    h->keyClick(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return closed->isDone(); }));
    // The episode chosen in the first showing must not survive: a caller that reads choice after
    // Esc would play it.
    EXPECT_FALSE(chooser->choice());

    // The resume dialog: Enter continues, Esc chooses nothing.
    QStringList answers;
    // Each of the three callbacks notes its own word, so the list tells which one ran and in what
    // order. The position is in milliseconds: 65'000 is 65 s, shown as 1m 5s.
    const auto ask = [&] {
        st->resume().showContinueDialog(QStringLiteral("O Grande Filme"), 65'000, [&] { answers << QStringLiteral("continuar"); },
                                        [&] { answers << QStringLiteral("recomeçar"); }, [&] { answers << QStringLiteral("nada"); });
    };
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("resumeContinueButton")); }));
    EXPECT_EQ(text(*h, QStringLiteral("resumeDialogPosition")), QStringLiteral("Parou em: 1m 5s"));
    EXPECT_EQ(text(*h, QStringLiteral("resumeDialogTitle")), QStringLiteral("O Grande Filme"));
    h->keyClick(Qt::Key_Return);
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("resumeContinueButton")); }));
    // The dialog starts on the continue button, so a hurried Enter resumes; starting over takes a
    // deliberate Left first.
    h->keyClick(Qt::Key_Left);
    ASSERT_TRUE(hasFocus(*h, QStringLiteral("resumeRestartButton")));
    h->keyClick(Qt::Key_Return);
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("resumeContinueButton")); }));
    h->keyClick(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
    // Three questions with three different answers in order: each dialog called exactly one
    // callback, and Esc neither resumed nor restarted.
    EXPECT_EQ(answers, (QStringList{QStringLiteral("continuar"), QStringLiteral("recomeçar"), QStringLiteral("nada")}));

    // The next-episode dialog: a click outside leaves it open; Esc is "Continuar Atual".
    SeriesItem series;
    series.seriesId = QStringLiteral("77");
    series.name = QStringLiteral("Casa Verde");
    // The flag is raised by hand before the dialog shows, so that the check after Esc can tell
    // that closing lowers it again.
    st->series().setNextEpisodePromptShown(true);
    st->series().showNextEpisodeDialog(series, episode("12", "1", "2"));
    ASSERT_TRUE(test::waitUntil([&] { return hasFocus(*h, QStringLiteral("playNextEpisodeButton")); }));
    EXPECT_EQ(text(*h, QStringLiteral("nextEpisodeTitle")), QStringLiteral("Próximo: Capítulo 2"));
    // A point in the corner of the window, well outside the dialog.
    QTest::mouseClick(h->window(), Qt::LeftButton, {}, QPoint(4, 4));
    // What is checked next is that nothing happened, which cannot be awaited; a closing dialog
    // gets the time to begin first.
    test::settle(); // a popup closes on the press itself
    EXPECT_TRUE(h->findObject(QStringLiteral("nextEpisodeDialog"))->property("opened").toBool());
    EXPECT_TRUE(visible(*h, QStringLiteral("nextEpisodeTitle")));
    h->keyClick(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !visible(*h, QStringLiteral("nextEpisodeTitle")); }));
    EXPECT_FALSE(st->series().nextEpisodePromptShown());
    EXPECT_EQ(st->playback().videoController(), nullptr); // nothing started

    // Stopping the player closes an open prompt.
    st->series().showNextEpisodeDialog(series, episode("12", "1", "2"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(*h, QStringLiteral("nextEpisodeTitle")); }));
    // The stop is not awaited here, since its effect on the prompt is what the next wait looks
    // for.
    st->playback().stopPlayer();
    EXPECT_TRUE(test::waitUntil([&] { return !visible(*h, QStringLiteral("nextEpisodeTitle")); }));
}
