// Series, resume positions and continue watching on the main screen's state:
// episodes come from a loopback Xtream server, positions and lists live in a
// real SQLite store, the player is scripted and time moves by hand.

#include "await.h"
#include "core/clock.h"
#include "core/preferences_store.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "main_screen_fixture.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace content;
using test::FakeMediaPlayer;
using test::FakeScript;
using test::FixtureResponse;
using Json = nlohmann::ordered_json;

namespace {

// Literals here hold accents and emoji, so they must be decoded as UTF-8 for comparisons to hold.
QString q(const char *s) { return QString::fromUtf8(s); }

// One item of a series answer; an empty season or number leaves the key out.
struct Ep {
    const char *id;
    const char *season;
    const char *number;
    const char *title;
    const char *url = nullptr; // default: http://cdn.test/{id}.mp4
};

// Builds the flat list the server returns, with seasons mixed as given; grouping and sorting are
// left to the code under test. The fixed duration of "42" is what later shows up as "42min".
QByteArray seriesAnswer(const std::vector<Ep> &episodes)
{
    Json list = Json::array();
    for (const Ep &e : episodes) {
        Json item = Json::object();
        item["id"] = e.id;
        // Tests the first character, so an empty string skips the key; a null pointer is not
        // allowed here.
        if (*e.season)
            item["season"] = e.season;
        if (*e.number)
            item["episode_num"] = e.number;
        item["title"] = e.title;
        item["direct_source"] = e.url ? std::string(e.url) : std::string("http://cdn.test/") + e.id + ".mp4";
        item["plot"] = std::string("Sobre ") + e.title;
        item["duration"] = "42";
        list.push_back(item);
    }
    Json answer = Json::object();
    answer["episodes"] = list;
    return QByteArray::fromStdString(answer.dump());
}

SeriesItem series(const QString &seriesId = q("77"), const QString &name = q("Casa Verde"))
{
    return test::seriesItem(seriesId, name, q("http://img.test/casa.jpg"));
}

// The id is 500 plus n, so movie(1) is "501", the id that the stored position keys and the
// expected lists use.
VodItem movie(int n) { return test::vodMovie(QString::number(500 + n), q("Filme %1").arg(n), q("Enredo %1").arg(n)); }

// Makes an episode directly, without the server. An empty season or number leaves that field
// unset, which is how the tests reach the fallbacks for absent values.
Episode episode(const char *season, const char *number, const char *title = "Piloto")
{
    Episode e;
    e.id = q("e") + q(number);
    e.title = q(title);
    e.streamId = q("http://cdn.test/e") + q(number) + q(".mp4");
    if (*season)
        e.season = q(season);
    if (*number)
        e.episode = q(number);
    return e;
}

// Joins the main screen fixture with a server whose series answer is a plain member. A test sets
// answer, opens the series through state, and then looks at the chooser, the snacks, the dialogs
// and the player lists that the screen fixture collects. TearDown closes the screen while the
// server still exists.
struct SeriesResumeTest : ::testing::Test, test::MainScreen {
    test::FixtureServer server;
    QByteArray answer = seriesAnswer({});

    void SetUp() override
    {
        // Reads answer at request time, so assigning the member before open() is all a test needs
        // to change the episodes.
        server.route(q("/player_api.php"), [this](const test::RecordedRequest &r) {
            if (r.queryValue(q("action")) == q("get_series_info"))
                return FixtureResponse::json(answer);
            return FixtureResponse::json("[]");
        });
        useAccount(server.baseUrl());
        state.initializePreferences();
        // Stored entries are resolved against this list: ids 77 and 88 can be found, while 999 in
        // a later test cannot.
        state.browsing().setAllContent(kSeries, ContentList::from(std::vector<SeriesItem>{series(), series(q("88"), q("Outra Série"))}));
    }
    void TearDown() override { close(); }

    static void settle() { test::settle(); }
    // Product time and the playing position move together.
    void watch(qint64 ms)
    {
        // The player moves before the clock, so a timer that fires in a step sees the position of
        // that step. Time goes in steps of 500 ms and rounds up: 1'200 would give three steps,
        // 1'500 ms in all.
        for (qint64 done = 0; done < ms; done += 500) {
            if (!players.empty() && players.back())
                players.back()->advancePosition(500);
            clock.advance(500);
            settle();
        }
    }
    SeriesChooser *chooser() { return state.seriesChooser(); }
    // Opens the series and waits for the chooser or an error.
    void open(const SeriesItem &s = series())
    {
        state.series().playSeriesContent(s);
        // The wait also ends on any snack, even an old one, so callers clear snacks before opening
        // again. A failed ASSERT leaves only this helper, not the test, which is why callers check
        // the chooser themselves.
        ASSERT_TRUE(test::waitUntil([&] { return chooser()->isOpen() || !snacks.isEmpty(); }));
    }
    // No value means nothing is stored under the key. Text that is not JSON throws from parse, so
    // use this only for records written by the code under test.
    std::optional<Json> positionRecord(const QString &id)
    {
        const auto text = store->getString(q("video_position_") + id);
        if (!text.ok())
            return std::nullopt;
        return Json::parse(text.value.toStdString());
    }
    // Returns the raw texts in stored order, oldest first; an absent list reads as empty.
    QStringList storedList(const QString &type) { return store->getStringList(q("continue_watching_") + type).valueOr({}); }
    QStringList titles(int season)
    {
        // The argument is an index into seasons(), not a season number: with seasons 2 and S1,
        // index 0 is season 2. The selection stays where this leaves it.
        chooser()->selectSeason(season);
        QStringList out;
        for (const QVariant &row : chooser()->episodes())
            out << row.toMap().value(q("title")).toString();
        return out;
    }
    // Plays a movie until its controls exist.
    void playMovie(const VodItem &m)
    {
        // When a position worth resuming is stored, this ends at the question instead and no
        // player starts until it is answered.
        state.playback().playContent(m);
        advance(1'000);
    }
};

} // namespace

TEST_F(SeriesResumeTest, OpeningCleansGroupsAndOrdersEpisodes)
{
    struct Case {
        const char *name;
        std::vector<Ep> episodes;
        QStringList seasons;
        std::vector<QStringList> titles; // per season, as the chooser shows them
    };
    // In the second case, id 11 falls because its address is the one id 10 gets by default, and id
    // 12 because season, number and title repeat. Id 13 stays since its title differs, and id 14
    // since its season does. In the third case a sort by text would put season 10 before season 2.
    const std::vector<Case> cases{
        {"season words, zero and missing numbers are left out; no season is season 1",
         {{"1", "1", "2", "Dois"},
          {"2", "1", "1", "Um"},
          {"3", "1", "3", "Temporada 2"},
          {"4", "1", "4", "Season 3 Complete"},
          {"5", "1", "0", "Extra"},
          {"6", "1", "00", "Bastidores"},
          {"7", "1", "", "Sem número"},
          {"8", "", "3", "Três"}},
         {q("1")},
         {{q("Ep. 1 - Um"), q("Ep. 2 - Dois"), q("Ep. 3 - Três")}}},
        {"repeats by id, by address and by number with title are left out",
         {{"10", "1", "1", "Um"},
          {"10", "1", "2", "Mesmo id"},
          {"11", "1", "3", "Mesmo endereço", "http://cdn.test/10.mp4"},
          {"12", "1", "1", "Um"},
          {"13", "1", "1", "Um, outra versão"},
          {"14", "2", "1", "Um"}},
         {q("1"), q("2")},
         {{q("Ep. 1 - Um"), q("Ep. 1 - Um, outra versão")}, {q("Ep. 1 - Um")}}},
        {"seasons sort by number",
         {{"20", "10", "1", "Dez"}, {"21", "2", "1", "Dois"}, {"22", "1", "1", "Um"}},
         {q("1"), q("2"), q("10")},
         {{q("Ep. 1 - Um")}, {q("Ep. 1 - Dois")}, {q("Ep. 1 - Dez")}}},
        {"a season that is not a number follows the numbered ones",
         {{"30", "S1", "1", "Especial"}, {"31", "2", "1", "Segunda"}},
         {q("2"), q("S1")},
         {{q("Ep. 1 - Segunda")}, {q("Ep. 1 - Especial")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer = seriesAnswer(c.episodes);
        // A snack left from an earlier round would end the wait in open() before the chooser
        // appears.
        snacks.clear();
        open();
        ASSERT_TRUE(chooser()->isOpen()) << snacks.join(q("; ")).toStdString();
        // The list keeps its loading state while the chooser is open, and gives it up only on a
        // choice or a close.
        EXPECT_TRUE(state.browsing().isLoadingContent());
        EXPECT_EQ(chooser()->seriesName(), q("Casa Verde"));
        EXPECT_EQ(chooser()->seasons(), c.seasons);
        // The previous round may have left a later season selected; opening again must start from
        // the first one.
        EXPECT_EQ(chooser()->selectedSeason(), 0);
        for (size_t i = 0; i < c.titles.size(); ++i)
            EXPECT_EQ(titles(int(i)), c.titles[i]) << "season " << i;

        // Closed without a choice: the list stops loading and nothing plays.
        chooser()->close();
        settle();
        EXPECT_FALSE(state.browsing().isLoadingContent());
        EXPECT_TRUE(players.empty());
    }
}

TEST_F(SeriesResumeTest, SeriesWithoutAValidEpisodeShowsAnErrorAndNoChooser)
{
    // Each item breaks a different rule, number zero and a title with a season word, so the
    // cleaned list is empty although the server did send episodes.
    answer = seriesAnswer({{"1", "1", "0", "Extra"}, {"2", "1", "1", "Temporada 1 completa"}});
    open();
    EXPECT_FALSE(chooser()->isOpen());
    EXPECT_EQ(snacks, QStringList{q("Nenhum episódio válido encontrado para esta série")});
    EXPECT_FALSE(state.browsing().isLoadingContent());

    // A server error reads as no episodes.
    snacks.clear();
    // Replaces the handler set in SetUp for the rest of this test, so answer has no effect from
    // here on.
    server.route(q("/player_api.php"), FixtureResponse::json("{}", 500));
    open();
    EXPECT_EQ(snacks, QStringList{q("Nenhum episódio válido encontrado para esta série")});

    // No service: the series error, and the list stops loading.
    snacks.clear();
    state.browsing().setPlaylistService(nullptr);
    open();
    EXPECT_EQ(snacks, QStringList{q("Erro ao carregar série: Exception: Serviço de playlist indisponível")});
    EXPECT_FALSE(state.browsing().isLoadingContent());
}

TEST_F(SeriesResumeTest, EpisodeTitlesAndUniqueIds)
{
    // A title stays as it is when it holds the word for episode or starts with "E" or "Ep" and its
    // own number. Anything else gets the prefix: "e3" fails on letter case, and "E4" because the
    // episode is number 3.
    const std::vector<std::tuple<const char *, const char *, const char *>> titles{
        {"Pilot", "3", "Ep. 3 - Pilot"},
        {"O Episódio Perdido", "3", "O Episódio Perdido"},
        {"Final Episode", "9", "Final Episode"},
        {"E3 - O Começo", "3", "E3 - O Começo"},
        {"Ep 3 O Começo", "3", "Ep 3 O Começo"},
        {"e3 minúsculo", "3", "Ep. 3 - e3 minúsculo"},
        {"E4 errado", "3", "Ep. 3 - E4 errado"},
    };
    for (const auto &[title, number, shown] : titles)
        EXPECT_EQ(SeriesUnit::formatEpisodeTitle(episode("1", number, title)), q(shown)) << title;

    // This id names the episode in the continue list and is also the key of its stored position. A
    // change of format would orphan what users have already saved; absent parts are written as
    // "null".
    EXPECT_EQ(SeriesUnit::getEpisodeUniqueId(series(), episode("2", "5")), q("series_77_season_2_episode_5"));
    EXPECT_EQ(SeriesUnit::getEpisodeUniqueId(series(), episode("", "")), q("series_77_season_null_episode_null"));
}

TEST_F(SeriesResumeTest, ChosenEpisodePlaysWithItsInfoAndIsRecorded)
{
    answer = seriesAnswer({{"101", "1", "1", "Um"}, {"102", "1", "2", "Dois"}, {"201", "2", "1", "Volta"}});
    open();
    // Index 1 is the second season, number 2, and choose(0) takes its first row, so episode 201
    // must play and not 101.
    chooser()->selectSeason(1);
    chooser()->choose(0);
    settle();
    EXPECT_FALSE(chooser()->isOpen());
    EXPECT_FALSE(state.browsing().isLoadingContent());
    advance(1'000);
    ASSERT_EQ(urls, QStringList{q("http://cdn.test/201.mp4")});
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().currentTitle(), q("Casa Verde - Volta"));
    EXPECT_EQ(state.playback().currentDescription(), q("Temporada 2 • Episódio 1 • 42min"));

    const QStringList stored = storedList(kSeries);
    ASSERT_EQ(stored.size(), 1);
    const Json entry = Json::parse(stored[0].toStdString());
    std::vector<std::string> keys;
    for (const auto &member : entry.items())
        keys.push_back(member.key());
    // ordered_json keeps keys in the order they were written, so this pins the order of the stored
    // text as well as the names.
    EXPECT_EQ(keys, (std::vector<std::string>{"contentId", "contentType", "contentName", "contentDescription", "cover",
                                              "timestamp", "hasProgress", "progressText", "isEpisode", "seriesId",
                                              "seriesName", "episodeId", "episodeTitle", "season", "episodeNumber",
                                              "seasonNumber", "savedPosition"}));
    EXPECT_EQ(entry["contentId"], "series_77_season_2_episode_1");
    EXPECT_EQ(entry["contentDescription"], "Volta • Temp 2");
    EXPECT_EQ(entry["progressText"], "0s");
    EXPECT_EQ(entry["savedPosition"], 0);
    EXPECT_EQ(entry["cover"], "http://img.test/casa.jpg");
    // Takes the stored entry back to a card: the description is built from contentDescription and
    // progressText, with the play sign in front.
    const ContentRecord shown = state.continueWatching().createContentFromContinue(StoredEntry::fromJson(entry));
    EXPECT_EQ(shown["description"], "▶️ Volta • Temp 2 • 0s");

    // An episode without season, number or running time.
    EXPECT_EQ(SeriesUnit::episodeDescription(series(), episode("", "", "Especial")), q("Série • Casa Verde"));
}

TEST_F(SeriesResumeTest, SamplingKeepsOnlyPositionsWorthResuming)
{
    const qint64 hundredMinutes = 100 * 60'000;
    // Given in milliseconds; the record stores whole seconds, hence the 6000 expected below.
    scripts = {FakeScript::open(hundredMinutes)};

    // 25 s of play leave nothing.
    playMovie(movie(1));
    watch(25'000);
    EXPECT_FALSE(positionRecord(q("501")));

    // About 40 s leave the last sample.
    watch(15'000);
    state.playback().stopPlayer();
    settle();
    const auto record = positionRecord(q("501"));
    ASSERT_TRUE(record);
    std::vector<std::string> keys;
    for (const auto &member : record->items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"contentId", "position", "duration", "progress", "timestamp"}));
    EXPECT_EQ((*record)["contentId"], "501");
    // watch() moved the position by 40 s in all, but the last sample can be a little older than
    // the stop, so a range is checked. Positions up to 30 s are not worth keeping.
    EXPECT_GT((*record)["position"].get<int>(), 30);
    EXPECT_LE((*record)["position"].get<int>(), 40);
    EXPECT_EQ((*record)["duration"], 6000);
    EXPECT_TRUE((*record)["progress"].is_number_float());

    // The next start asks, and "Continuar" seeks there.
    const int saved = (*record)["position"].get<int>();
    playMovie(movie(1));
    ASSERT_EQ(continueDialogs.size(), 1);
    EXPECT_EQ(continueDialogs[0], q("Filme 1 | %1s").arg(saved));
    state.continueWithSavedPosition();
    advance(1'500);
    ASSERT_FALSE(seeks.empty());
    // The record holds seconds and the player takes milliseconds. Comparing the whole list also
    // proves that the player was asked to seek exactly once.
    EXPECT_EQ(*seeks.back(), std::vector<qint64>{saved * 1000LL});

    // Watching into the last 10 % keeps the last sample below 90 %.
    players.back()->advancePosition(5'390'000 - saved * 1000LL); // 89.8 %
    // Six seconds bring the position to about 5'396'000 of 6'000'000 ms, or 89.9 %, time enough
    // for one more sample. The jump then lands near 95 %, where ten seconds of play must not
    // overwrite that sample.
    watch(6'000);
    players.back()->advancePosition(300'000);
    watch(10'000);
    const auto late = positionRecord(q("501"));
    ASSERT_TRUE(late);
    EXPECT_LT((*late)["progress"].get<double>(), 0.9);
    EXPECT_GE((*late)["position"].get<int>(), 5390);
    // Loading converts the stored seconds back to milliseconds.
    EXPECT_EQ(state.resume().loadVideoPosition(q("501")), (*late)["position"].get<qint64>() * 1000);

    // A damaged record counts as none.
    store->setString(q("video_position_501"), q("{\"position\": \"muito\""));
    EXPECT_FALSE(state.resume().loadVideoPosition(q("501")));
    // This text is valid JSON, but its position is a string. It is not converted to a number; the
    // whole record is ignored.
    store->setString(q("video_position_501"), q("{\"position\": \"40\", \"duration\": 6000}"));
    EXPECT_FALSE(state.resume().loadVideoPosition(q("501")));
}

TEST_F(SeriesResumeTest, ResumeDialogAnswers)
{
    // 3725 s is 3600 + 120 + 5, shown as "1h 2m 5s", and becomes a seek to 3'725'000 ms.
    store->setString(q("video_position_502"),
                     q("{\"contentId\":\"502\",\"position\":3725,\"duration\":7200,\"progress\":0.5,\"timestamp\":1}"));
    struct Case {
        const char *name;
        std::function<void()> answer;
        std::vector<qint64> seeks; // none: nothing started
    };
    // For "restart" the empty list is compared: a player starts and gets no seek. For "dismiss" no
    // player starts and the list is not looked at.
    const std::vector<Case> cases{
        {"continue", [this] { state.continueWithSavedPosition(); }, {3'725'000}},
        {"restart", [this] { state.restartFromBeginning(); }, {}},
        {"dismiss", [this] { state.dismissContinueDialog(); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        continueDialogs.clear();
        // players keeps growing from case to case, so new ones are counted against this size.
        const size_t before = players.size();
        state.playback().playContent(movie(2));
        settle();
        ASSERT_EQ(continueDialogs, QStringList{q("Filme 2 | 1h 2m 5s")});
        // The question comes first: no player may be created until it is answered.
        EXPECT_EQ(players.size(), before);
        c.answer();
        advance(1'500);
        // Must leave before the seek check, because seeks.back() would belong to the player of an
        // earlier case.
        if (std::string(c.name) == "dismiss") {
            EXPECT_EQ(players.size(), before);
            continue;
        }
        ASSERT_EQ(players.size(), before + 1);
        EXPECT_EQ(*seeks.back(), c.seeks);
    }
    // Units appear from the largest one in use, and smaller ones stay even at zero. Milliseconds
    // are cut, not rounded: 3'600'999 is still "1h 0m 0s".
    EXPECT_EQ(ResumeUnit::formatDuration(65'000), q("1m 5s"));
    EXPECT_EQ(ResumeUnit::formatDuration(0), q("0s"));
    EXPECT_EQ(ResumeUnit::formatDuration(3'600'999), q("1h 0m 0s"));
}

TEST_F(SeriesResumeTest, ContinueListsReplaceCapAndKeepDamagedEntries)
{
    store->setStringList(q("continue_watching_movie"), {q("{não é json")});
    // The damaged text and nine movies fill the ten places. Movie 10 then pushes out the damaged
    // text and movie 11 pushes out 501.
    for (int n = 1; n <= 11; ++n) {
        clock.advance(1'000);
        state.continueWatching().saveToContinueWatching(movie(n), n == 3 ? 65'000 : 0);
    }
    // The same movie again: one entry, now last.
    clock.advance(1'000);
    state.continueWatching().saveToContinueWatching(movie(5), 0);

    QStringList ids;
    for (const QString &text : storedList(kMovie)) {
        // The stored damaged text makes parse throw; marking it by name would show its place in
        // the list if it were still there.
        try {
            ids << QString::fromStdString(Json::parse(text.toStdString())["contentId"].get<std::string>());
        } catch (const std::exception &) {
            ids << q("damaged");
        }
    }
    // The eleventh start pushed out the oldest (the damaged text first).
    EXPECT_EQ(ids, (QStringList{q("502"), q("503"), q("504"), q("506"), q("507"), q("508"), q("509"), q("510"),
                                q("511"), q("505")}));

    // Index 1 is movie 503, the one saved at 65'000 ms, so its text reads "1m 5s" and not "0s".
    const Json first = Json::parse(storedList(kMovie)[1].toStdString());
    std::vector<std::string> keys;
    for (const auto &member : first.items())
        keys.push_back(member.key());
    // A movie has just these eight keys; an episode entry starts with the same eight and adds its
    // series data after them.
    EXPECT_EQ(keys, (std::vector<std::string>{"contentId", "contentType", "contentName", "contentDescription", "cover",
                                              "timestamp", "hasProgress", "progressText"}));
    EXPECT_EQ(first["progressText"], "1m 5s");

    // On screen: newest first.
    const auto &shown = state.continueWatching().entries(kMovie);
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.front().contentId, QStringLiteral("505"));
    EXPECT_EQ(shown.back().contentId, QStringLiteral("502"));

    // A damaged entry is kept by a save.
    store->setStringList(q("continue_watching_movie"), {q("{não é json"), storedList(kMovie).last()});
    state.continueWatching().saveToContinueWatching(movie(20), 0);
    EXPECT_EQ(storedList(kMovie).first(), q("{não é json"));
    EXPECT_EQ(storedList(kMovie).size(), 3);

    // Live is never recorded.
    Channel live;
    live.id = q("ch1");
    live.name = q("Canal");
    state.continueWatching().saveToContinueWatching(live, 0);
    EXPECT_TRUE(storedList(kLive).isEmpty());
}

TEST_F(SeriesResumeTest, EpisodeEntryReopensItsSeries)
{
    answer = seriesAnswer({{"101", "1", "1", "Um"}, {"102", "1", "2", "Dois"}});
    // Builds the kind of record a continue card hands to playContent. The saved position is in
    // seconds, so 120 is shown as "2m 0s" and sought as 120'000 ms.
    const auto entry = [](const char *seriesId, const char *number, int saved) {
        Json info = {{"episodeTitle", "Dois"}, {"season", "1"}, {"episodeNumber", number}, {"savedPosition", saved}};
        return createGenericContent(q("series_%1_season_1_episode_%2").arg(q(seriesId), q(number)), q("Casa Verde"),
                                    q("▶️ Dois"), QString(), kSeries, false, EpisodeOptions(true, q(seriesId), info));
    };

    // Saved at 0: straight to the episode.
    state.playback().playContent(entry("77", "2", 0));
    ASSERT_TRUE(test::waitUntil([&] { return !players.empty(); }));
    EXPECT_EQ(urls.last(), q("http://cdn.test/102.mp4"));
    EXPECT_TRUE(continueDialogs.isEmpty());

    // Saved past 30 s: asked once, then played from there.
    state.playback().playContent(entry("77", "2", 120));
    ASSERT_TRUE(test::waitUntil([&] { return !continueDialogs.isEmpty(); }));
    EXPECT_EQ(continueDialogs, QStringList{q("Casa Verde - Dois | 2m 0s")});
    state.continueWithSavedPosition();
    advance(1'500);
    EXPECT_EQ(continueDialogs.size(), 1);
    EXPECT_EQ(urls.last(), q("http://cdn.test/102.mp4"));
    EXPECT_EQ(*seeks.back(), std::vector<qint64>{120'000});
    EXPECT_EQ(state.playback().currentTitle(), q("Casa Verde - Dois"));

    // The saved episode is gone: the chooser.
    state.playback().playContent(entry("77", "9", 0));
    ASSERT_TRUE(test::waitUntil([&] { return chooser()->isOpen(); }));
    chooser()->close();

    // The series is gone.
    state.playback().playContent(entry("999", "1", 0));
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList{q("Série não encontrada")});
}

TEST_F(SeriesResumeTest, NextEpisodePromptNearTheEnd)
{
    answer = seriesAnswer({{"101", "1", "1", "Um"}, {"102", "1", "2", "Dois"}, {"201", "2", "3", "Outra temporada"}});
    // The first attempt fails: the retried episode keeps its watch and its position key.
    scripts = {FakeScript::fail(), FakeScript::open(600'000)};
    open();
    chooser()->choose(0);
    settle();
    advance(3'000 + 1'000);
    // One player for the failed attempt and one for the retry, which is the one that plays.
    ASSERT_EQ(players.size(), 2u);
    ASSERT_TRUE(state.playback().hasActivePlayer());

    watch(40'000);
    ASSERT_TRUE(positionRecord(q("series_77_season_1_episode_1")));

    // 30.9 s remaining counts as 30: the prompt comes 2 s later.
    players.back()->advancePosition(600'000 - 30'900 - players.back()->positionMs());
    // Stops just short of the 2 s delay to show that the prompt does not come at once; the next
    // 300 ms pass it.
    advance(1'900);
    EXPECT_TRUE(nextDialogs.isEmpty());
    advance(300);
    EXPECT_EQ(nextDialogs, QStringList{q("Casa Verde | Dois")});

    // "Continuar Atual": the next change inside the window asks again.
    state.answerNextEpisode(false);
    // The move of one second is needed: the prompt is tied to a change of position, not to time
    // alone.
    players.back()->advancePosition(1'000);
    advance(2'200);
    EXPECT_EQ(nextDialogs.size(), 2);

    // "Próximo Episódio": the finished episode's position goes, the next one starts.
    state.answerNextEpisode(true);
    advance(1'500);
    // A record left behind would make the next start of this finished episode ask to resume near
    // its end.
    EXPECT_FALSE(positionRecord(q("series_77_season_1_episode_1")));
    EXPECT_EQ(urls.last(), q("http://cdn.test/102.mp4"));
    EXPECT_TRUE(snacks.contains(q("Próximo episódio: Dois")));
    EXPECT_EQ(state.playback().currentTitle(), q("Casa Verde - Dois"));

    // The last episode of its season: no prompt, another season is never offered.
    nextDialogs.clear();
    // Ten seconds from the end is well inside the window, and 5 s of waiting is more than the
    // delay, so an empty list here really means no prompt. Episode 201 exists but belongs to
    // season 2.
    players.back()->advancePosition(600'000 - 10'000 - players.back()->positionMs());
    advance(5'000);
    EXPECT_TRUE(nextDialogs.isEmpty());
}

TEST_F(SeriesResumeTest, FindOriginalContentByIdEpisodeIdAndName)
{
    state.browsing().setAllContent(kMovie, ContentList::from(std::vector<VodItem>{movie(1), movie(2)}));
    struct Case {
        const char *id;
        QString type;
        QString found; // name, empty for none
    };
    // An id match comes first, then the series id inside an episode id, then the name.
    // "series_88_season_1" has no episode part, so it is not read as series 88. Names match in
    // part, in either direction and without regard to case: "casa" is inside "Casa Verde", and
    // "Filme 1" is inside "Filme 1 (2020)".
    const std::vector<Case> cases{
        {"502", kMovie, q("Filme 2")},
        {"series_88_season_1_episode_4", kSeries, q("Outra Série")},
        {"series_88_season_1", kSeries, QString()},
        {"casa", kSeries, q("Casa Verde")},
        {"Filme 1 (2020)", kMovie, q("Filme 1")},
        {"nada", kMovie, QString()},
    };
    for (const Case &c : cases) {
        const std::optional<ContentItem> item = state.series().findOriginalContent(q(c.id), c.type);
        EXPECT_EQ(item ? getContentName(*item) : QString(), c.found) << c.id;
    }
}

TEST(PositionMemoryCrash, SampledPositionSurvivesSigkill)
{
    // Declared first so that it is destroyed last: the directory goes only after the store opened
    // below has let go of the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    QProcess sampler;
    // Sampling runs in a child process because SIGKILL cannot be caught: the child gets no chance
    // to close the database or write anything late.
    sampler.start(QStringLiteral(ZELMORA_POSITION_SAMPLER), {path});
    ASSERT_TRUE(sampler.waitForStarted());
    // Lines "position N": the stored position after each 5 s step has returned.
    QByteArray pending;
    // The highest position the child has reported as stored; the database must not hold less than
    // this after the kill.
    long long last = 0;
    QElapsedTimer guard;
    guard.start();
    // Ends once 60 s of play are reported, after 20 s in total, or after 10 s without output. The
    // last two also end the loop quietly, so the check after the kill decides whether enough was
    // sampled.
    while (last < 60 && guard.elapsed() < 20'000 && sampler.waitForReadyRead(10'000)) {
        pending += sampler.readAllStandardOutput();
        // Output can arrive cut in the middle of a line. Only text up to the last newline is
        // parsed: from "position 55\nposi" the 55 is taken and "posi" waits for the next read.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        for (const QByteArray &line : pending.left(end).split('\n')) {
            // "position " is nine characters long, so mid(9) starts at the number.
            if (line.startsWith("position "))
                last = line.mid(9).toLongLong();
        }
        pending.remove(0, end + 1);
    }
    ::kill(pid_t(sampler.processId()), SIGKILL);
    // The child must be gone before the database is opened here, so that no other process is still
    // writing to it.
    sampler.waitForFinished();
    ASSERT_GE(last, 60);

    PreferencesStore store(path);
    const auto text = store.getString(QStringLiteral("video_position_501"));
    ASSERT_TRUE(text.ok());
    // At least, not equal: the child may have stored one more sample between the last line read
    // and the kill.
    EXPECT_GE(Json::parse(text.value.toStdString())["position"].get<long long>(), last);
}
