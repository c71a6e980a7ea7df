// Hidden and locked categories on the main screen, and the PIN that opens the
// locked ones: against a loopback Xtream server whose catalogue has a category
// named adult, one whose channels the panel marks adult, and ordinary ones;
// product time on a ManualClock and a real store file.

#include "catalogue/pin_hash.h"
#include "catalogue_screen_fixture.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "library/stored_entry.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sqlite3.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;
using namespace content;

namespace {

// Runs the screen against a small panel with two kinds of locked category: 3 and 11 lock by their
// names, 4 by the adult mark on one of its channels. Categories 1, 2 and 10 stay free, so a list
// can show what is left out next to what remains.
struct CategoryLocksTest : test::CatalogueScreen {
    QByteArray liveCategories = R"([{"category_id":"1","category_name":"Esportes"},
        {"category_id":"2","category_name":"Notícias"},
        {"category_id":"3","category_name":"Canais XXX"},
        {"category_id":"4","category_name":"Variedades"}])";
    // 104 is marked adult, so its whole category 4 is locked, 105 with it.
    QByteArray liveStreams = R"([
        {"num":1,"name":"Canal Esporte","stream_id":101,"category_id":"1","is_adult":0},
        {"num":2,"name":"Jornal 24h","stream_id":102,"category_id":"2"},
        {"num":3,"name":"Canal Quente","stream_id":103,"category_id":"3"},
        {"num":4,"name":"Canal Noturno","stream_id":104,"category_id":"4","is_adult":"1"},
        {"num":5,"name":"Canal Família","stream_id":105,"category_id":"4","is_adult":"0"}])";
    // One free and one locked movie category, so the movie tab can be checked in the same way as
    // the live one.
    QByteArray vodCategories = R"([{"category_id":"10","category_name":"Filmes"},
        {"category_id":"11","category_name":"Filmes +18"}])";
    QByteArray vodStreams = R"([
        {"name":"Filme Canal","stream_id":201,"category_id":"10"},
        {"name":"Filme Canal Privado","stream_id":202,"category_id":"11"}])";

    void SetUp() override
    {
        test::CatalogueScreen::SetUp();
        // The handler reads the catalogue members when a request arrives. A test can therefore
        // assign new categories and the next screen that opens gets them, as the refresh test
        // does.
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            const QString category = r.queryValue(QStringLiteral("category_id"));
            // Without a category_id the whole list is returned. With one, just its items: category
            // 4 gives 104 and 105.
            const auto only = [&](const QByteArray &items) {
                if (category.isEmpty())
                    return FixtureResponse::json(items);
                Json kept = Json::array();
                // The ids must be JSON strings in the fixtures: value() with a text default throws
                // on a number.
                for (const auto &item : Json::parse(items.toStdString()))
                    if (item.value("category_id", "") == category.toStdString())
                        kept.push_back(item);
                return FixtureResponse::json(QByteArray::fromStdString(kept.dump()));
            };
            if (action == QLatin1String("get_live_categories"))
                return FixtureResponse::json(liveCategories);
            if (action == QLatin1String("get_vod_categories"))
                return FixtureResponse::json(vodCategories);
            if (action == QLatin1String("get_live_streams"))
                return only(liveStreams);
            if (action == QLatin1String("get_vod_streams"))
                return only(vodStreams);
            // Other actions get an empty list, so whatever else the screen asks for succeeds with
            // no items.
            return FixtureResponse::json("[]");
        });
    }

    // The names carry their lock and hidden marks, so one comparison checks the order, the
    // visibility and the state of the categories.
    static QStringList selectorNames(PlayerScreenState &state)
    {
        QStringList out;
        for (const Selector &s : state.browsing().selectors())
            out << s.listName;
        return out;
    }
    // Selecting a category and waiting for its list (or for the PIN dialog).
    void choose(PlayerScreenState &state, const QString &id)
    {
        state.browsing().select(id);
        // When a PIN is asked for instead, nothing loads and the wait ends at once. The assertion
        // returns from this helper, not from the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    }
    // Needs the dialog at its "create" step. The same PIN goes in twice because the first entry is
    // just held until the second one matches it.
    void giveNewPin(PlayerScreenState &state, const QString &pin)
    {
        ASSERT_EQ(state.locks().pinStep(), QStringLiteral("create"));
        state.locks().submitPin(pin);
        ASSERT_EQ(state.locks().pinStep(), QStringLiteral("confirm"));
        state.locks().submitPin(pin);
    }
    // Every value the store file holds, read with SQLite itself.
    QStringList storedValues()
    {
        // Goes round the store class on purpose: the check is about what is in the file, not what
        // the store's own getters return.
        sqlite3 *db = nullptr;
        QStringList out;
        if (sqlite3_open_v2(store->path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, so it is closed here too.
            // ADD_FAILURE is used because a fatal assertion cannot return from a function with a
            // result.
            sqlite3_close(db);
            ADD_FAILURE() << "the store does not open";
            return out;
        }
        sqlite3_stmt *st = nullptr;
        // The cast makes values of other types readable as text as well, so none escapes the
        // search for the digits.
        sqlite3_prepare_v2(db, "SELECT key, CAST(value AS TEXT) FROM kv", -1, &st, nullptr);
        // If the statement could not be prepared, the loop does not run and the list stays empty.
        // The caller asserts that it is not empty for this reason.
        while (sqlite3_step(st) == SQLITE_ROW) {
            // A NULL value comes back as a null pointer and is listed as an empty text.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + QLatin1Char('=')
                       + QString::fromUtf8(text ? text : "");
        }
        // The statement goes before the connection, since sqlite3_close refuses to close while one
        // is still open.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

} // namespace

TEST(CategoryLockNames, AdultNamesLock)
{
    // The words count only when they stand alone, in any case: "Canais XXX" locks and "Maxxx" does
    // not, "Adulto" does and "Adultério" does not. The number 18 needs a plus on one side, with or
    // without a space, so "Série 18" and "Copa 2018" stay open.
    const std::pair<const char *, bool> cases[] = {
        {"XXX", true},           {"Canais XXX", true},   {"xxx filmes", true},  {"Adult", true},
        {"ADULTOS", true},       {"Adulto", true},       {"Filmes +18", true},  {"18+ Only", true},
        {"+ 18", true},          {"Esportes", false},    {"Adultério", false},  {"Maxxx", false},
        {"Copa 2018", false},    {"Top 180", false},     {"Série 18", false},   {"", false},
    };
    for (const auto &[name, adult] : cases)
        EXPECT_EQ(CategoryLocks::nameLooksAdult(QString::fromUtf8(name)), adult) << name;
}

TEST(PinHash, SaltedHashVerifiesOnlyItsPin)
{
    // A leading zero counts, so a PIN has to be handled as text and never as a number.
    EXPECT_TRUE(pin_hash::isValidPin(QStringLiteral("0420")));
    // The last two have four characters each and still fail: one starts with a space, the other
    // uses Arabic-Indic digits, which Unicode counts as digits. Only 0 to 9 are accepted.
    for (const char *bad : {"", "123", "12345", "12a4", " 123", "١٢٣٤"})
        EXPECT_FALSE(pin_hash::isValidPin(QString::fromUtf8(bad))) << bad;

    const QString one = pin_hash::hash(QStringLiteral("0420"));
    const QString two = pin_hash::hash(QStringLiteral("0420"));
    EXPECT_TRUE(one.startsWith(QStringLiteral("pbkdf2-sha256$120000$"))) << one.toStdString();
    // Since equal PINs give different texts, a PIN is checked with verify and not by hashing it
    // again and comparing.
    EXPECT_NE(one, two); // a salt of its own each time
    EXPECT_FALSE(one.contains(QStringLiteral("0420")));
    EXPECT_TRUE(pin_hash::verify(QStringLiteral("0420"), one));
    EXPECT_TRUE(pin_hash::verify(QStringLiteral("0420"), two));
    EXPECT_FALSE(pin_hash::verify(QStringLiteral("0421"), one));
    // Forms that do not read match nothing.
    QString cut = one;
    // The start of the text stays whole and only its end is short, so looking at the prefix alone
    // would not reject it.
    cut.chop(4);
    // Also the bare PIN, another scheme name, and a number field of zero or far too large. Each
    // copy is made with QString(one) because replace changes the string it is called on.
    for (const QString &bad : {QString(), QStringLiteral("0420"), cut, QString(one).replace("sha256", "md5"),
                               QString(one).replace("$120000$", "$0$"), QString(one).replace("$120000$", "$99999999$")})
        EXPECT_FALSE(pin_hash::verify(QStringLiteral("0420"), bad)) << bad.toStdString();
}

TEST_F(CategoryLocksTest, FirstUseSetsThePinAndTheStoreKeepsOnlyItsHash)
{
    PlayerScreenState state;
    open(state, approval());
    // "Variedades" has an ordinary name; its lock comes from channel 104 alone.
    EXPECT_EQ(selectorNames(state), (QStringList{"📺 Todos", "❤️ Favoritos", "Esportes", "Notícias", "🔒 Canais XXX",
                                                 "🔒 Variedades"}));

    choose(state, QStringLiteral("3"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("create"));
    EXPECT_EQ(state.locks().pinTitle(), QStringLiteral("Criar PIN"));
    // The entries of actions() are the action and its category. A locked list is not even
    // requested before the PIN, rather than fetched and then held back.
    EXPECT_FALSE(actions().contains(QStringLiteral("get_live_streams:3")));
    EXPECT_EQ(state.browsing().selectedCategory(), QString());

    // A malformed entry shows an error and does not use up the step: the next valid PIN moves on
    // to "confirm".
    state.locks().submitPin(QStringLiteral("12a"));
    EXPECT_EQ(state.locks().pinError(), QStringLiteral("O PIN tem 4 dígitos."));
    state.locks().submitPin(QStringLiteral("2468"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("confirm"));
    // A mismatch drops the first entry as well, so both have to be typed again. Nothing is written
    // until the two agree.
    state.locks().submitPin(QStringLiteral("2469"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("create"));
    EXPECT_EQ(state.locks().pinError(), QStringLiteral("Os PINs não conferem. Tente novamente."));
    EXPECT_FALSE(state.locks().isUnlocked());
    EXPECT_FALSE(store->contains(CategoryLocks::kPinKey));

    giveNewPin(state, QStringLiteral("2468"));
    EXPECT_TRUE(state.locks().isUnlocked());
    EXPECT_EQ(state.locks().pinStep(), QString());
    // The category chosen before the dialog is remembered and opens by itself once the PIN is set.
    // The request is awaited first, because the loading flag alone could still be down from before
    // it began.
    ASSERT_TRUE(test::waitUntil([&] { return actions().contains(QStringLiteral("get_live_streams:3")); }));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("3"));
    EXPECT_EQ(modelNames(state), QStringList{"Canal Quente"});

    // The file holds a salted hash and never the digits; the log neither.
    const QStringList values = storedValues();
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(values.isEmpty());
    for (const QString &row : values)
        EXPECT_FALSE(row.contains(QStringLiteral("2468"))) << row.toStdString();
    const QString stored = store->getString(CategoryLocks::kPinKey).value;
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$"))) << stored.toStdString();
    EXPECT_TRUE(pin_hash::verify(QStringLiteral("2468"), stored));
    EXPECT_FALSE(log.contains(QStringLiteral("2468")));
    EXPECT_FALSE(log.contains(QStringLiteral("2469")));

    // The next start is locked again and asks for that PIN, not a new one.
    PlayerScreenState next;
    // Both screens share one store while the first is still unlocked: the PIN is stored, being
    // unlocked is not.
    open(next, approval());
    EXPECT_FALSE(next.locks().isUnlocked());
    choose(next, QStringLiteral("4"));
    EXPECT_EQ(next.locks().pinStep(), QStringLiteral("enter"));
}

TEST_F(CategoryLocksTest, AWrongPinKeepsTheCategoryLocked)
{
    // With a hash already stored, the dialog starts at "enter" instead of "create".
    store->setString(CategoryLocks::kPinKey, pin_hash::hash(QStringLiteral("4321")));
    PlayerScreenState state;
    open(state, approval());

    choose(state, QStringLiteral("4"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("enter"));
    EXPECT_EQ(state.locks().pinTitle(), QStringLiteral("Categoria Bloqueada"));
    // A different PIN, one that is too short, and one that differs in its last digit. None of them
    // closes the dialog or unlocks.
    for (const char *wrong : {"1111", "432", "4320"}) {
        state.locks().submitPin(QString::fromLatin1(wrong));
        EXPECT_EQ(state.locks().pinStep(), QStringLiteral("enter")) << wrong;
        EXPECT_FALSE(state.locks().isUnlocked()) << wrong;
    }
    EXPECT_EQ(state.locks().pinError(), QStringLiteral("PIN incorreto. Tente novamente."));
    state.locks().cancelPin();
    EXPECT_EQ(state.locks().pinStep(), QString());
    EXPECT_FALSE(actions().contains(QStringLiteral("get_live_streams:4")));
    EXPECT_EQ(state.browsing().selectedCategory(), QString());
    // The stored hash is unchanged by the attempts.
    EXPECT_TRUE(pin_hash::verify(QStringLiteral("4321"), store->getString(CategoryLocks::kPinKey).value));

    // A cancelled request does not open the category when the PIN comes later for another.
    choose(state, QStringLiteral("3"));
    state.locks().submitPin(QStringLiteral("4321"));
    ASSERT_TRUE(test::waitUntil([&] { return actions().contains(QStringLiteral("get_live_streams:3")); }));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    EXPECT_EQ(state.browsing().selectedCategory(), QStringLiteral("3"));
    // Checked after category 3 has loaded, so a leftover request for 4 would have had its chance
    // to show up.
    EXPECT_FALSE(actions().contains(QStringLiteral("get_live_streams:4")));
}

TEST_F(CategoryLocksTest, LocksCloseAgainAfterFifteenMinutesWithoutInput)
{
    store->setString(CategoryLocks::kPinKey, pin_hash::hash(QStringLiteral("4321")));
    PlayerScreenState state;
    open(state, approval());
    choose(state, QStringLiteral("3"));
    state.locks().submitPin(QStringLiteral("4321"));
    ASSERT_TRUE(test::waitUntil([&] { return state.browsing().selectedCategory() == QStringLiteral("3")
                                             && !state.browsing().isLoadingContent(); }));

    // A key 14 minutes on starts the idle time again.
    test::advanceInSteps(clock, 14 * 60'000, 60'000);
    EXPECT_TRUE(state.locks().isUnlocked());
    QObject target;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The target has nothing to do with the screen, so this passes only if input is noticed across
    // the whole application.
    QCoreApplication::sendEvent(&target, &key);
    // Now 28 minutes after the PIN but 14 after the key: still open only because the key restarted
    // the count.
    test::advanceInSteps(clock, 14 * 60'000, 60'000);
    EXPECT_TRUE(state.locks().isUnlocked());
    EXPECT_EQ(modelNames(state), QStringList{"Canal Quente"});

    QSignalSpy relocked(&state.locks(), &CategoryLocks::relocked);
    // 14 minutes and 61 seconds after the key, one second past the limit. The count below shows
    // that the signal is sent once and not again at later ticks.
    test::advanceInSteps(clock, 61'000, 1'000);
    EXPECT_FALSE(state.locks().isUnlocked());
    EXPECT_EQ(relocked.count(), 1);
    // The locked category on screen gives way to "Todos", without its items.
    EXPECT_EQ(state.browsing().selectedCategory(), QString());
    EXPECT_EQ(modelNames(state), (QStringList{"Canal Esporte", "Jornal 24h"}));
    choose(state, QStringLiteral("3"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("enter"));
}

TEST_F(CategoryLocksTest, LockedItemsStayOutOfTheListsSearchFavouritesAndContinueWatching)
{
    // The library entries are written before the screen opens, so they stand for what an earlier
    // session left.
    store->setString(CategoryLocks::kPinKey, pin_hash::hash(QStringLiteral("4321")));
    // Stored before: favourites of a locked and a free channel, and movies started.
    const Channel quente = Channel::fromJson(Json{{"name", "Canal Quente"}, {"stream_id", 103}});
    // These entries carry a name and a stream id but no category. Whether they are locked has to
    // be found from the catalogue, not from the entry.
    const Channel esporte = Channel::fromJson(Json{{"name", "Canal Esporte"}, {"stream_id", 101}});
    store->setStringList(QStringLiteral("favorites_live"), {StoredEntry::favorite(quente, 1).toText(),
                                                            StoredEntry::favorite(esporte, 2).toText()});
    const VodItem privado = VodItem::fromJson(Json{{"name", "Filme Canal Privado"}, {"stream_id", 202}});
    const VodItem livre = VodItem::fromJson(Json{{"name", "Filme Canal"}, {"stream_id", 201}});
    store->setStringList(QStringLiteral("continue_watching_movie"),
                         {StoredEntry::movieStart(privado, QStringLiteral("10m"), 3).toText(),
                          StoredEntry::movieStart(livre, QStringLiteral("5m"), 4).toText()});
    store->setStringList(QStringLiteral("favorites_movie"), {StoredEntry::favorite(privado, 5).toText()});

    PlayerScreenState state;
    open(state, approval());
    const auto shown = [&] { return names(state.browsing().getCurrentContent()); };

    // One view of the lists: its tab (0 live, 1 movies), category and search text, with the names
    // expected while locked and after the PIN.
    struct Step {
        int tab;
        QString selector, search;
        QStringList locked, unlocked;
    };
    const std::vector<Step> steps = {
        {0, "all", "", {"Canal Esporte", "Jornal 24h"},
         {"Canal Esporte", "Jornal 24h", "Canal Quente", "Canal Noturno", "Canal Família"}},
        // A live channel's description is "Canal ao vivo": every channel matches.
        {0, "all", "canal", {"Canal Esporte", "Jornal 24h"},
         {"Canal Esporte", "Jornal 24h", "Canal Quente", "Canal Noturno", "Canal Família"}},
        {0, "all", "família", {}, {"Canal Família"}},
        {0, "all", "canal q", {}, {"Canal Quente"}},
        {0, BrowsingUnit::kFavoritesCategoryId, "", {"Canal Esporte"}, {"Canal Quente", "Canal Esporte"}},
        {0, BrowsingUnit::kFavoritesCategoryId, "quente", {}, {"Canal Quente"}},
        {1, "all", "canal", {"Filme Canal"}, {"Filme Canal", "Filme Canal Privado"}},
        {1, BrowsingUnit::kContinueCategoryId, "", {"Filme Canal"}, {"Filme Canal", "Filme Canal Privado"}},
        {1, BrowsingUnit::kFavoritesCategoryId, "", {}, {"Filme Canal Privado"}},
    };
    // Locked comes first, because the unlock then holds for the rest of the test on the same
    // screen.
    for (bool unlocked : {false, true}) {
        if (unlocked) {
            // The last locked step leaves the movie tab selected, while category 3 belongs to the
            // live one.
            state.browsing().selectTab(0);
            choose(state, QStringLiteral("3"));
            state.locks().submitPin(QStringLiteral("4321"));
            ASSERT_TRUE(state.locks().isUnlocked());
            ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
        }
        // The badges count what the lists show: Todos, Favoritos (and Continuar).
        const auto counts = [&](int tab) {
            // Leaves the tab it counted selected. The steps below each select their own, so
            // nothing depends on it.
            state.browsing().selectTab(tab);
            EXPECT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
            QList<int> out;
            for (const Selector &sel : state.browsing().selectors())
                if (sel.id == QLatin1String("all") || sel.id == BrowsingUnit::kFavoritesCategoryId
                    || sel.id == BrowsingUnit::kContinueCategoryId)
                    out << sel.count;
            return out;
        };
        // Unlocked, five channels and both favourites; locked, channels 101 and 102 and the one
        // free favourite.
        EXPECT_EQ(counts(0), unlocked ? (QList<int>{5, 2}) : (QList<int>{2, 1}));
        // In the order all, favourites, continue. The only favourite movie is the locked one, so
        // its badge drops to 0 while continue keeps one of two.
        EXPECT_EQ(counts(1), unlocked ? (QList<int>{2, 1, 2}) : (QList<int>{1, 0, 1}));
        for (const Step &s : steps) {
            const std::string where = (unlocked ? "unlocked " : "locked ") + s.selector.toStdString() + " "
                                      + s.search.toStdString() + " tab " + std::to_string(s.tab);
            state.browsing().selectTab(s.tab);
            ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); })) << where;
            // The category comes before the search, since the text filters the list that is
            // selected.
            choose(state, s.selector);
            state.browsing().search(s.search);
            EXPECT_EQ(shown(), unlocked ? s.unlocked : s.locked) << where;
            // The content list and the model behind the view are compared separately, so a locked
            // item left in either one fails.
            EXPECT_EQ(modelNames(state), unlocked ? s.unlocked : s.locked) << where;
            // Otherwise the text would carry over into the next step's list.
            state.browsing().clearSearch();
        }
    }
}

TEST_F(CategoryLocksTest, HiddenCategoriesSurviveARefreshByIdAndByName)
{
    {
        // Each screen lives in a block of its own, so the next one can know only what the store
        // kept.
        PlayerScreenState state;
        open(state, approval());
        choose(state, QStringLiteral("2"));
        state.browsing().toggleHidden(QStringLiteral("2"));
        // The category shown went out of sight: "Todos" is shown instead.
        EXPECT_EQ(state.browsing().selectedCategory(), QString());
        EXPECT_EQ(selectorNames(state), (QStringList{"📺 Todos", "❤️ Favoritos", "Esportes", "🔒 Canais XXX",
                                                     "🔒 Variedades", "Categorias ocultas"}));
        // The entry's count is the number of hidden categories.
        EXPECT_EQ(state.browsing().selectors().back().count, 1);
        // "Categorias ocultas" shows them after it, and again hides them.
        state.browsing().select(BrowsingUnit::kHiddenCategoryId);
        // Selecting this entry unfolds or folds the hidden ones instead of opening a list. The
        // five entries before it stay as they are.
        EXPECT_EQ(selectorNames(state).mid(5), (QStringList{"Categorias ocultas", "🙈 Notícias"}));
        state.browsing().select(BrowsingUnit::kHiddenCategoryId);
        EXPECT_EQ(selectorNames(state).size(), 6);
        state.browsing().toggleHidden(QStringLiteral("1"));
        EXPECT_EQ(state.browsing().selectors().back().count, 2);
    }
    struct Refresh {
        const char *name;
        QByteArray categories;
        QStringList shown;
    };
    // In the first refresh only the names still match the hidden ones, in the second only the ids.
    // "Filmes" matches neither way and has to stay visible, so hiding does not spread to new
    // categories.
    const Refresh refreshes[] = {
        {"new ids", R"([{"category_id":"71","category_name":"Esportes"},{"category_id":"72","category_name":"Notícias"},
                       {"category_id":"73","category_name":"Filmes"}])",
         {"📺 Todos", "❤️ Favoritos", "Filmes", "Categorias ocultas"}},
        {"new names", R"([{"category_id":"1","category_name":"Esporte Clube"},{"category_id":"2","category_name":"Jornalismo"},
                         {"category_id":"5","category_name":"Filmes"}])",
         {"📺 Todos", "❤️ Favoritos", "Filmes", "Categorias ocultas"}},
    };
    for (const Refresh &r : refreshes) {
        // Has to be set before open, which fetches the categories.
        liveCategories = r.categories;
        PlayerScreenState state;
        open(state, approval());
        EXPECT_EQ(selectorNames(state), r.shown) << r.name;
    }
    // Shown again, it stays shown after the next start.
    {
        PlayerScreenState state;
        open(state, approval());
        // The catalogue is still the one from the second refresh, so id 2 is now "Jornalismo".
        // "Esporte Clube" was not brought back and remains hidden.
        state.browsing().toggleHidden(QStringLiteral("2"));
    }
    PlayerScreenState state;
    open(state, approval());
    EXPECT_EQ(selectorNames(state), (QStringList{"📺 Todos", "❤️ Favoritos", "Jornalismo", "Filmes", "Categorias ocultas"}));
}

TEST_F(CategoryLocksTest, TheViewerLocksACategoryAndTakesTheLockOffWithThePin)
{
    PlayerScreenState state;
    open(state, approval());
    // The first lock asks for a PIN to be chosen.
    state.browsing().toggleLock(QStringLiteral("1"));
    // Confirming the PIN also completes the lock that was asked for; no second toggle is needed.
    giveNewPin(state, QStringLiteral("1357"));
    EXPECT_EQ(selectorNames(state).at(2), QStringLiteral("🔒 Esportes"));
    EXPECT_EQ(state.locks().isUnlocked(), true);
    // Locks set by the panel's marks or names stay.
    state.browsing().toggleLock(QStringLiteral("4"));
    // Even with the PIN given, the toggle does nothing to a category that locks by its name or its
    // channels.
    state.browsing().toggleLock(QStringLiteral("3"));
    EXPECT_EQ(selectorNames(state).mid(4), (QStringList{"🔒 Canais XXX", "🔒 Variedades"}));

    state.locks().relock();
    // "Canal Esporte" is gone as well: a lock set by the viewer empties the lists just like the
    // panel's own.
    EXPECT_EQ(modelNames(state), QStringList{"Jornal 24h"});
    // Taking the lock off needs the PIN.
    state.browsing().toggleLock(QStringLiteral("1"));
    EXPECT_EQ(state.locks().pinStep(), QStringLiteral("enter"));
    // A wrong PIN leaves the request waiting, so the right one after it still takes the lock off.
    state.locks().submitPin(QStringLiteral("0000"));
    EXPECT_EQ(selectorNames(state).at(2), QStringLiteral("🔒 Esportes"));
    state.locks().submitPin(QStringLiteral("1357"));
    EXPECT_EQ(selectorNames(state).at(2), QStringLiteral("Esportes"));

    // Kept by the next start.
    state.browsing().toggleLock(QStringLiteral("2"));
    PlayerScreenState next;
    open(next, approval());
    EXPECT_EQ(selectorNames(next).mid(2), (QStringList{"Esportes", "🔒 Notícias", "🔒 Canais XXX", "🔒 Variedades"}));
    // The new screen starts locked, so the lock just put on "Notícias" already keeps its channel
    // out.
    EXPECT_EQ(modelNames(next), QStringList{"Canal Esporte"});
}

TEST_F(CategoryLocksTest, TheTvGuideAndChannelNumbersLeaveLockedChannelsOut)
{
    store->setString(CategoryLocks::kPinKey, pin_hash::hash(QStringLiteral("4321")));
    PlayerScreenState state;
    open(state, approval());
    QStringList played;
    // Records each address that playback opens, which is how the test tells a real start from a
    // mere log line.
    state.playback().setPlayerFactory([&](const QString &url) {
        played << url;
        return new test::FakeMediaPlayer(url, test::FakeScript::open());
    });
    const auto guideRows = [&] {
        QStringList out;
        for (int i = 0; i < state.guideGrid()->channels()->rowCount(); ++i)
            out << state.guideGrid()->channels()->rowAt(i)->name;
        return out;
    };
    const auto typeNumber = [&](int digit) {
        state.channelNumbers()->typeDigit(digit);
        // A typed number opens after a pause that leaves time for further digits. On the manual
        // clock it has to be advanced by hand.
        test::advanceInSteps(clock, ChannelNumberUnit::kOpenPauseMs);
    };

    state.guideGrid()->open();
    ASSERT_TRUE(test::waitUntil([&] { return !state.guideGrid()->busy(); }));
    EXPECT_EQ(state.guideGrid()->groups(), (QStringList{"Todos", "Esportes", "Notícias"}));
    EXPECT_EQ(guideRows(), (QStringList{"Canal Esporte", "Jornal 24h"}));
    state.guideGrid()->close();
    // Number 4 is "Canal Noturno", in the locked category 4. It is reported like a number that
    // does not exist, without giving its name away.
    typeNumber(4);
    EXPECT_TRUE(log.contains(QStringLiteral("🔢 Canal 4 não encontrado")));
    EXPECT_TRUE(played.isEmpty());

    choose(state, QStringLiteral("3"));
    state.locks().submitPin(QStringLiteral("4321"));
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent(); }));
    state.browsing().toggleHidden(QStringLiteral("2")); // a hidden category has no group either
    state.guideGrid()->open();
    ASSERT_TRUE(test::waitUntil([&] { return !state.guideGrid()->busy(); }));
    EXPECT_EQ(state.guideGrid()->groups(), (QStringList{"Todos", "Esportes", "Canais XXX", "Variedades"}));
    // All five, including "Jornal 24h": hiding a category takes away its group but not its
    // channels from the full guide.
    EXPECT_EQ(guideRows().size(), 5);
    // Locked again while it is open, the guide closes.
    state.locks().relock();
    EXPECT_FALSE(state.guideGrid()->isOpen());
    // Relocking also ended the earlier unlock, so the PIN has to be given again before the number
    // can work.
    choose(state, QStringLiteral("3"));
    state.locks().submitPin(QStringLiteral("4321"));
    ASSERT_TRUE(state.locks().isUnlocked());
    typeNumber(4);
    EXPECT_TRUE(log.contains(QStringLiteral("🔢 Canal 4: Canal Noturno")));
    EXPECT_EQ(played.size(), 1);
    // Locked again after another channel: the previous-channel key does not bring it back.
    typeNumber(1);
    ASSERT_EQ(played.size(), 2);
    state.locks().relock();
    state.zappingUnit()->previousChannel();
    // Gives a start that was wrongly accepted the time to reach the player factory.
    test::advanceInSteps(clock, 1'000);
    EXPECT_EQ(played.size(), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("↩️ Canal anterior")));
    // Closed as the viewer leaves: the start in its settle pause wakes and stops.
    state.dispose();
    // The factory refers to played, which is destroyed before state, so no start may still be
    // waiting when the test ends. The clock runs on to let it finish, and then the requests are
    // awaited.
    test::advanceInSteps(clock, 60'000, 1'000);
    ASSERT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}
