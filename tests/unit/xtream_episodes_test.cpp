/*
 * Checks how a server's answer about a series becomes a list of Episode records, whichever layout
 * the answer uses. A shared fixture gives the tests a clock that stands still, a log capture and a
 * reader built for one fixed server and login, so that generated ids, stream addresses and log
 * lines can be compared as exact text. The tests go from whole answers through the fallback and
 * deep searches down to the lookups on a single item and the final sort. Several check log lines
 * next to the results, since those show which branch read the answer.
 */
#include "core/clock.h"
#include "log_capture.h"
#include "services/xtream_episodes.h"

#include <QFile>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A null pointer means that no value is expected, which is not the same as an empty text.
OptText opt(const char *s)
{
    return s ? OptText(QString::fromUtf8(s)) : std::nullopt;
}

// Object keys stay in file order, on which the expected episode order rests. A missing file
// throws, so the test ends there instead of going on with an empty answer.
ordered_json fixture(const char *name)
{
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/xtream/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return ordered_json::parse(f.readAll().toStdString());
}

// Start of the addresses built from an episode id. It has to agree with the server, user and
// password given to the fixture below, or the expected addresses no longer match.
const char *const kSeries = "http://tv.example.test:8080/series/alice/s3cret/";

// The order of the members counts: useClock takes the address of clock, so clock must be built
// before it and destroyed after it.
struct EpisodesTest : ::testing::Test {
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::LogCapture log;
    XtreamEpisodes episodes{XtreamStreamUrls(q("http://tv.example.test:8080"), q("alice"), q("s3cret"))};
};

// id, title, stream address, plot, duration, season, episode
struct Expected {
    // Null here skips the comparison of the id, whereas null in plot, duration, season or episode
    // demands that the episode has no value there.
    const char *id;
    const char *title;
    QString streamId;
    const char *plot;
    const char *duration;
    const char *season;
    const char *episode;
};

void expectEpisodes(const std::vector<Episode> &got, const std::vector<Expected> &want, const char *name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const Episode &e = got[i];
        const Expected &w = want[i];
        if (w.id) {
            EXPECT_EQ(e.id, q(w.id)) << name << " #" << i;
        }
        EXPECT_EQ(e.title, q(w.title)) << name << " #" << i;
        EXPECT_EQ(e.streamId, w.streamId) << name << " #" << i;
        EXPECT_EQ(e.plot, opt(w.plot)) << name << " #" << i;
        EXPECT_EQ(e.duration, opt(w.duration)) << name << " #" << i;
        EXPECT_EQ(e.season, opt(w.season)) << name << " #" << i;
        EXPECT_EQ(e.episode, opt(w.episode)) << name << " #" << i;
    }
}

} // namespace

TEST_F(EpisodesTest, ReadsEveryLayoutOfASeriesAnswer)
{
    const QString series = q(kSeries);
    struct Case {
        const char *file;
        const char *layoutLine;
        std::vector<Expected> episodes;
    };
    // The last case expects a generated id. It ends in the time of the fixture's clock, which
    // stands still, so the whole text can be compared.
    const Case cases[] = {
        {"series_info_episode_list.json",
         "📋 Estrutura: Lista direta de episódios",
         {{"101", "Piloto", series + "101", nullptr, "00:42:00", "1", "1"},
          {"102", "Segundo", series + "102", "Depois do piloto.", nullptr, "1", "2"}}},
        // Seasons keyed by number; the key overrides an episode's own season.
        {"series_info_seasons_object.json",
         "📚 Estrutura: Temporadas organizadas",
         {{"101", "Início", q("http://cdn.example.test/s1e1.mkv"), nullptr, nullptr, "1", "1"},
          {"201", "Recomeço", series + "201", nullptr, nullptr, "2", "1"},
          {"202", "Volta", series + "202", nullptr, nullptr, "2", "2"}}},
        // The layout real panels send: seasons as a list of descriptions and
        // episodes keyed by season. The deep search reads both; synopses come
        // from each episode's info object.
        {"series_info_seasons_list.json",
         "🔍 Estrutura: Buscando episódios em campos alternativos...",
         {{"1", "Season 1", series + "1", nullptr, nullptr, "1", nullptr},
          {"9101", "S01E01", series + "9101", nullptr, nullptr, "1", "1"},
          {"9102", "S01E02", series + "9102", "O segundo.", nullptr, "1", "2"},
          {"2", "Season 2", series + "2", nullptr, nullptr, "2", nullptr},
          {"9302", "S02E01", series + "9302", "Segunda temporada começa.", nullptr, "2", "1"}}},
        {"series_info_single_episode.json",
         "🔍 Estrutura: Campos diretos (episódio único)",
         {{"episode_S1E1_1700000000000", "Especial", q("http://tv.example.test:8080/series/u/p/555.mp4"), "Um só.",
           nullptr, "1", "1"}}},
    };
    for (const auto &c : cases) {
        log.clear();
        expectEpisodes(episodes.episodesFromAnswer(fixture(c.file), q("77")), c.episodes, c.file);
        EXPECT_TRUE(log.hasLine(q(c.layoutLine))) << c.file;
        EXPECT_TRUE(log.hasLine(QStringLiteral("✅ %1 episódios encontrados para série 77").arg(c.episodes.size())))
            << c.file;
        // The composed addresses carry the password, so the log is searched for it after each
        // file.
        EXPECT_FALSE(log.contains(q("s3cret"))) << c.file;
    }
}

TEST_F(EpisodesTest, ObjectsWithoutAnAddressAreSkipped)
{
    episodes.extractAllEpisodesFromSeasons(fixture("series_info_episode_list.json"));
    // The same file gives two episodes in the layout test, yet the total logged below is 4, so
    // that line does not count the usable ones. The missing address is reported exactly once.
    EXPECT_EQ(log.lines().count(q("❌ EPISÓDIO IGNORADO: Sem URL de stream válido")), 1);
    EXPECT_TRUE(log.hasLine(q("   📊 Total: 4 episódios em lista direta")));
}

TEST_F(EpisodesTest, AnswerWithoutEpisodesFallsBackToTheTopLevelLists)
{
    EXPECT_TRUE(episodes.episodesFromAnswer(fixture("series_info_no_episodes.json"), q("5")).empty());
    EXPECT_TRUE(log.hasLine(q("⚠️ Nenhum episódio encontrado na estrutura de temporadas")));
    EXPECT_TRUE(log.hasLine(q("🔄 Usando fallback para extrair episódios...")));
    EXPECT_TRUE(log.hasLine(q("🔧 0 episódios encontrados via fallback")));
}

TEST_F(EpisodesTest, FallbackReadsTopLevelListsInOrderWithoutSorting)
{
    // Only b gives episodes. The list under a is empty, the one under c sits inside an object, and
    // d holds a list, a text and an object with no address. Episode 2 stays ahead of 1 because
    // nothing sorts the result.
    const auto data = ordered_json::parse(R"({
        "b":[{"id":"2","season":"2"},{"id":"1","season":"1"}],
        "a":[],
        "c":{"inner":[{"id":"3"}]},
        "d":[[{"id":"4"}],"x",{"name":"none"}]})");
    const auto got = episodes.extractEpisodesFallback(data);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, q("2"));
    EXPECT_EQ(got[1].id, q("1"));
}

TEST_F(EpisodesTest, DeepSearchFollowsDocumentOrderAndSkipsListsInLists)
{
    // Sorted keys would give 5, 3, 4, 1, 2, so the expected order depends on ordered_json. Id 99
    // is in a list directly within a list, and 98 lies inside an object already taken as an
    // episode; neither is followed.
    const auto data = ordered_json::parse(R"({
        "x":{"y":[{"id":"1"}],"z":{"w":[{"id":"2"}]}},
        "v":[{"id":"3"},[{"id":"99"}],{"id":"4","nested":[{"id":"98"}]}],
        "u":[{"id":"5"}]})");
    std::vector<QString> ids;
    for (const auto &e : episodes.findEpisodesInDeepStructure(data))
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<QString>{q("1"), q("2"), q("3"), q("4"), q("5")}));
    EXPECT_TRUE(log.hasLine(q("   🔍 Encontrados 5 episódios em estrutura profunda")));
}

TEST_F(EpisodesTest, DeepSearchSurvivesAVeryDeeplyNestedAnswer)
{
    // One call per level would need 100,000 nested frames and could exhaust the stack, so the
    // search must not recurse with the depth of the answer. The only list sits in the innermost
    // object, and its episode shows that the bottom was reached.
    const int depth = 100'000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += R"({"a":)";
    text += R"([{"id":"7"}])";
    text.append(depth, '}');
    const auto data = ordered_json::parse(text);
    const auto got = episodes.findEpisodesInDeepStructure(data);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].streamId, q(kSeries) + q("7"));
}

TEST_F(EpisodesTest, KeyLists)
{
    struct Case {
        const char *item;
        const char *id;
        const char *title;
        const char *season;
        const char *episode;
        const char *plot;
        const char *duration;
    };
    // In the second item the text null and the empty episode_id are passed over, and stream_id
    // gives 8. The made-up title is less strict: an empty season or episode counts as given and
    // yields SE, though extractSeasonAndEpisode moves on to 5. A missing or null one becomes 1.
    // The info object supplies a plot, but not a duration.
    const Case cases[] = {
        {R"({"id":12,"title":"T","season":3,"episode":4,"plot":"P","duration":"45"})", "12", "T", "3", "4", "P", "45"},
        // The text null and empty texts move on to the next key.
        {R"({"id":"null","episode_id":"","stream_id":"8","title":"null","name":"Nome","season":"","season_num":5,
             "episode":null,"episode_num":"6","plot":"","description":"D","duration":null,"runtime":"50 min"})",
         "8", "Nome", "5", "6", "D", "50 min"},
        {R"({"movie_id":1,"episode_title":"ET","season_number":"2","episode_number":"3","overview":"O","length":7})", "1",
         "ET", "2", "3", "O", "7"},
        {R"({"video_id":"v","episodename":"EN","temporada":"1","episodio":"9","sinopse":"S","duracao":"1h"})", "v", "EN",
         "1", "9", "S", "1h"},
        {R"({"episode_name":"EName","desc":"d"})", nullptr, "EName", nullptr, nullptr, "d", nullptr},
        {R"({"label":"L","streamId":"5"})", nullptr, "L", nullptr, nullptr, nullptr, nullptr},
        // Without a title: the season and the episode (or episode_num) of the item.
        {R"({"season":2,"episode_num":5})", nullptr, "Episódio S2E5", "2", "5", nullptr, nullptr},
        {R"({"season":"","episode":"","episode_num":5})", nullptr, "Episódio SE", nullptr, "5", nullptr, nullptr},
        {R"({"season":null})", nullptr, "Episódio S1E1", nullptr, nullptr, nullptr, nullptr},
        // Numbers keep their JSON text form.
        {R"({"season":1.0,"episode":2.5})", nullptr, "Episódio S1.0E2.5", "1.0", "2.5", nullptr, nullptr},
        // Real servers keep the synopsis in the episode's info object.
        {R"({"info":{"plot":"From info","duration":"00:40:00"}})", nullptr, "Episódio S1E1", nullptr, nullptr, "From info",
         nullptr},
        {R"({"plot":"","info":{"plot":"","description":"Info desc"}})", nullptr, "Episódio S1E1", nullptr, nullptr,
         "Info desc", nullptr},
        {R"({"plot":"Own","info":{"plot":"Info"}})", nullptr, "Episódio S1E1", nullptr, nullptr, "Own", nullptr},
        {R"({"info":[]})", nullptr, "Episódio S1E1", nullptr, nullptr, nullptr, nullptr},
        {R"({"info":"plot"})", nullptr, "Episódio S1E1", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const auto item = ordered_json::parse(c.item);
        EXPECT_EQ(XtreamEpisodes::extractEpisodeId(item), opt(c.id)) << c.item;
        EXPECT_EQ(XtreamEpisodes::extractEpisodeTitle(item), q(c.title)) << c.item;
        const auto numbers = XtreamEpisodes::extractSeasonAndEpisode(item);
        EXPECT_EQ(numbers.season, opt(c.season)) << c.item;
        EXPECT_EQ(numbers.episode, opt(c.episode)) << c.item;
        EXPECT_EQ(XtreamEpisodes::extractPlot(item), opt(c.plot)) << c.item;
        EXPECT_EQ(XtreamEpisodes::extractDuration(item), opt(c.duration)) << c.item;
    }
}

TEST_F(EpisodesTest, GeneratedIdsCarryTheTimeOfTheCall)
{
    struct Case {
        const char *item;
        const char *id;
    };
    // The id joins title, season, episode and clock time. An empty title is used as it is, which
    // leaves the id starting with an underscore. A null title becomes the word episode, and name
    // is not tried, although extractEpisodeTitle would take it.
    const Case cases[] = {
        {R"({"title":"Piloto","season":2,"episode_num":5})", "Piloto_S2E5_1700000000000"},
        {R"({"title":"","season":"","episode":""})", "_SE_1700000000000"},
        {R"({"title":null,"name":"N","episode":3})", "episode_S1E3_1700000000000"},
        {R"({})", "episode_S1E1_1700000000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(episodes.generateEpisodeId(ordered_json::parse(c.item)), q(c.id)) << c.item;

    const auto item = ordered_json::parse(R"({"title":"T","direct_source":"http://h.test/t.mp4"})");
    const auto first = episodes.createEpisodeFromData(item);
    // Title, season and episode are equal in both calls, so the moved clock is all that makes the
    // ids differ.
    clock.advance(1);
    const auto second = episodes.createEpisodeFromData(item);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, q("T_S1E1_1700000000000"));
    EXPECT_NE(first->id, second->id);
}

TEST_F(EpisodesTest, SortsBySeasonThenEpisodeNumber)
{
    auto make = [](const char *season, const char *episode) {
        return Episode{q("id"), q("t"), q("http://h.test/x.mp4"), std::nullopt, std::nullopt, opt(season), opt(episode)};
    };
    std::vector<Episode> list = {make("10", "1"), make("02", "3"), make("2", "1"), make("x", "1"),
                                 make(nullptr, "2"), make("1", "10"), make("1", "9"), make("-1", "1"),
                                 make("99999999999999999999", "0")};
    // Numbers are compared, not texts: 2 comes before 10, and 02 equals 2, so their episodes 3 and
    // 1 decide. A missing season, x and a number too large for an integer all land between -1 and
    // 1, as season 0, and are ordered among themselves by episode 0, 1, 2.
    XtreamEpisodes::sortEpisodes(list);
    std::vector<std::pair<OptText, OptText>> order;
    for (const auto &e : list)
        order.emplace_back(e.season, e.episode);
    const std::vector<std::pair<OptText, OptText>> expected = {
        {opt("-1"), opt("1")}, {opt("99999999999999999999"), opt("0")}, {opt("x"), opt("1")},
        {std::nullopt, opt("2")}, {opt("1"), opt("9")}, {opt("1"), opt("10")},
        {opt("2"), opt("1")}, {opt("02"), opt("3")}, {opt("10"), opt("1")}};
    EXPECT_EQ(order, expected);
}

TEST_F(EpisodesTest, AFailingElementCostsOnlyThatElement)
{
    // Season keys are written into each element; the other elements of the
    // season and the other seasons still give their episodes.
    const auto data = ordered_json::parse(R"({"seasons":{"1":[{"id":"1"},5,{"id":"2"}],"2":{"episodes":[{"id":"3"}]}}})");
    // The number 5 cannot take a season key and is dropped, leaving ids 1, 2 and 3. Season 1 is a
    // plain list and season 2 an object holding episodes; both forms are read, and the last
    // episode gets its season from the key 2, having none itself.
    const auto got = episodes.extractAllEpisodesFromSeasons(data);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].season, opt("2"));
}
