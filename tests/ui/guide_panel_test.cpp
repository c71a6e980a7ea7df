// The live guide panel and zapping, on the main screen's state: guides served
// by a loopback Xtream server, players scripted behind the MediaPlayer
// interface, and time (refresh, pauses, the banner) moved by hand.

#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "main_screen_fixture.h"
#include "player_screen_state.h"
#include "services/catchup/catchup_address.h"
#include "services/i_playlist_service.h"
#include "services/xtream_service.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace content;
using Json = nlohmann::ordered_json;
using test::FakeMediaPlayer;
using test::FakeScript;
using test::FixtureResponse;

namespace {

// This instant is 22:13:20 UTC on 14 November 2023. Every programme offset is counted from it, and
// the catch-up address expected in the last test spells out a wall time derived from it, so
// changing the value means changing that address too.
constexpr qint64 kNowMs = 1'700'000'000'000;
constexpr qint64 kNow = kNowMs / 1000;

// The id is passed twice to test::liveChannel, after the name, so the arguments come in a
// different order there than here.
Channel channel(const QString &id, const QString &name) { return test::liveChannel(name, id, id); }

// One guide entry, times in seconds from the test's start.
Json programme(const char *title, qint64 from, qint64 to, const char *description = nullptr)
{
    Json p{{"title", title}, {"start_timestamp", kNow + from}, {"end_timestamp", kNow + to}};
    // Without a description the key is left out altogether, rather than sent as null or as an
    // empty text.
    if (description)
        p["description"] = description;
    return p;
}

// The entries are taken by value so that they can be moved into the array. Starting from
// Json::array() matters for an empty list: it is then written as [] and not as null, which a
// default-made Json would give.
FixtureResponse guideAnswer(std::vector<Json> entries)
{
    Json listings = Json::array();
    for (Json &e : entries)
        listings.push_back(std::move(e));
    return FixtureResponse::json(QByteArray::fromStdString(Json{{"epg_listings", listings}}.dump()));
}

// Couples the hand-driven main screen with a real loopback server. The server and the guides are
// members of this struct and so are destroyed before the MainScreen base; that is why TearDown
// closes the screen while both still exist. Network work is awaited with waitUntil, while pauses
// and timers pass through advance, and most tests need the two in the right order.
struct GuidePanelTest : ::testing::Test, test::MainScreen {
    test::FixtureServer server;
    // Read when a request comes in, so a test can change a channel's answer between two loads.
    std::map<QString, FixtureResponse> guides; // by channel id; others answer an empty guide
    // The order is the zapping order. The channel at index i has id 101 + i, and the banner
    // numbers it i + 1: index 3 is id 104, shown as number 4.
    const std::vector<Channel> channels{channel("101", "Esporte Total HD"), channel("102", "Arena Futebol"),
                                        channel("103", "Jornal 24h"), channel("104", "Cine Clássico"),
                                        channel("105", "Música Brasil")};

    void SetUp() override
    {
        // One handler answers every action on this path and looks at the channel id alone, so the
        // different guide actions get the same reply for a channel.
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            // The id may come under either parameter name, depending on the guide action;
            // stream_id is read when channel_id is missing or empty.
            QString id = r.queryValue(QStringLiteral("channel_id"));
            if (id.isEmpty())
                id = r.queryValue(QStringLiteral("stream_id"));
            // The reply is a copy of the map's entry. Changing that entry's delay afterwards
            // affects later requests, not an answer already handed out.
            const auto it = guides.find(id);
            return it != guides.end() ? it->second : FixtureResponse::json("[]");
        });
        useAccount(server.baseUrl());
        state.browsing().setAllContent(kLive, ContentList::from(channels));
    }
    // Guide requests still under way end too.
    void TearDown() override { close(); }

    static void settle() { test::settle(); }
    // Starts a channel as a tap does; the guide load runs beside it.
    void start(ContentItem item)
    {
        state.playback().playContent(std::move(item));
        settle();
    }
    // Starts a channel, waits for its guide load and lets the player open.
    void play(const Channel &c)
    {
        // The guide is awaited before the clock moves, so on return the clock stands kSettleMs
        // past the guide's arrival; expected progress values count on that. A failed ASSERT leaves
        // this helper but not the test that called it.
        start(c);
        ASSERT_TRUE(guideLoaded());
        advance(PlaybackUnit::kSettleMs);
        ASSERT_TRUE(state.playback().hasActivePlayer());
    }
    // True means that no load is running any more, not that a guide was received: a load that
    // failed ends here as well.
    bool guideLoaded() { return test::waitUntil([&] { return !state.guide().isLoadingEpg(); }); }
    const GuidePanelView &panel() const { return state.guidePanel()->view(); }
    int guideRequests() const
    {
        // The count covers the whole life of the server, so tests compare it with an earlier
        // reading. Requests on the same path with other actions, such as those for lists, are left
        // out; each match adds 1 through the conversion from bool.
        int n = 0;
        for (const auto &r : server.requests())
            n += r.queryValue(QStringLiteral("action")).contains(QStringLiteral("epg")) || r.queryValue(QStringLiteral("action")) == QLatin1String("get_simple_data_table");
        return n;
    }
    // The stream id a player was made for.
    static QString streamOf(const QString &url) { return url.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0); }
    QStringList openedStreams() const
    {
        // Ids are kept in the order the players were made, repeats included, so comparing the
        // whole list also catches a stream opened twice. A URL ending in /101.ts gives "101": the
        // text after the last slash, up to the first dot.
        QStringList ids;
        for (const QString &u : urls)
            ids << streamOf(u);
        return ids;
    }
};

} // namespace

// GoogleTest calls this when a comparison of two views fails, so the message shows named fields
// instead of raw bytes.
void PrintTo(const GuidePanelView &v, std::ostream *os)
{
    *os << "{shown " << v.shown << ", badge " << v.badge << ", loading " << v.loading << ", noProgram " << v.noProgram
        << ", current " << v.hasCurrent << " '" << v.currentTitle.toStdString() << "' " << v.currentStart.toStdString()
        << " now " << v.currentIsNow << " progress " << v.currentProgress << ", next " << v.hasNext << " '"
        << v.nextTitle.toStdString() << "' " << v.nextStart.toStdString() << "-" << v.nextEnd.toStdString() << " '"
        << v.nextDescription.toStdString() << "'}";
}

// ---- the guide panel

TEST_F(GuidePanelTest, PanelFollowsWhatTheGuideHolds)
{
    struct Case {
        const char *name;
        std::vector<Json> entries;
        GuidePanelView expected;
    };
    GuidePanelView onAirAndNext;
    onAirAndNext.shown = onAirAndNext.badge = onAirAndNext.hasCurrent = onAirAndNext.currentIsNow = onAirAndNext.hasNext = true;
    onAirAndNext.currentTitle = QStringLiteral("Jornal da Manhã");
    // fromSecsSinceEpoch gives local time. Forming the expected text with the same function keeps
    // the test independent of the machine's time zone; the format itself is checked with fixed
    // texts in a test of its own.
    onAirAndNext.currentStart = GuideUnit::formatTime(QDateTime::fromSecsSinceEpoch(kNow - 900));
    // The programme runs from -900 to 2700, which is 3600 s, and 900 s of it had passed at the
    // start. The settle pause is added in whole seconds.
    onAirAndNext.currentProgress = double(900 + PlaybackUnit::kSettleMs / 1000) / 3600; // read after the settle pause
    onAirAndNext.nextTitle = QStringLiteral("Futebol Ao Vivo");
    onAirAndNext.nextStart = GuideUnit::formatTime(QDateTime::fromSecsSinceEpoch(kNow + 2700));
    onAirAndNext.nextEnd = GuideUnit::formatTime(QDateTime::fromSecsSinceEpoch(kNow + 9900));
    onAirAndNext.nextDescription = QStringLiteral("Rodada final");

    // With nothing on air the badge stays off and the current fields stay empty, yet the panel is
    // shown because a next programme is known.
    GuidePanelView gap; // only past and coming programmes
    gap.shown = gap.noProgram = gap.hasNext = true;
    gap.nextTitle = QStringLiteral("Filme da Noite");
    gap.nextStart = GuideUnit::formatTime(QDateTime::fromSecsSinceEpoch(kNow + 600));
    gap.nextEnd = GuideUnit::formatTime(QDateTime::fromSecsSinceEpoch(kNow + 6000));

    // A guide with nothing left to show still counts as a guide: the panel appears with its "no
    // programme" state instead of hiding.
    GuidePanelView pastOnly;
    pastOnly.shown = pastOnly.noProgram = true;

    // An empty entry list stands for a failing server here, not for an empty guide. That case
    // comes last on purpose of order: the same channel has shown programmes by then, so a hidden
    // panel also proves that the earlier guide does not linger after a new start.
    const std::vector<Case> cases{
        {"on air and next",
         {programme("Jornal da Manhã", -900, 2700), programme("Futebol Ao Vivo", 2700, 9900, "Rodada final"),
          programme("Depois", 9900, 12000)},
         onAirAndNext},
        {"past and coming only",
         {programme("Já passou", -3600, -60), programme("Filme da Noite", 600, 6000), programme("Madrugada", 6000, 9000)},
         gap},
        {"past only", {programme("Ontem", -7200, -3600), programme("Há pouco", -3600, -10)}, pastOnly},
        {"every attempt fails", {}, GuidePanelView{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases play the same channel, so a message left from the case before would satisfy
        // the log checks below.
        log.clear();
        if (c.entries.empty())
            guides[QStringLiteral("101")] = FixtureResponse::text("Internal Server Error", "text/html", 500);
        else
            guides[QStringLiteral("101")] = guideAnswer(c.entries);
        play(channels[0]);
        EXPECT_EQ(panel(), c.expected);
        EXPECT_TRUE(log.hasLine(QStringLiteral("📡 Carregando EPG para: Esporte Total HD (ID: 101)")));
        if (c.entries.empty()) {
            EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ Nenhum dado EPG encontrado para: Esporte Total HD")));
            EXPECT_FALSE(state.guide().isRefreshing()); // no guide, no refresh
        } else {
            // The number logged is that of all entries received, past ones included: the "past
            // only" case expects 2.
            EXPECT_TRUE(log.contains(QStringLiteral("✅ EPG carregado: %1 programas para Esporte Total HD").arg(c.entries.size())));
        }
    }
}

TEST_F(GuidePanelTest, HiddenDuringTheFirstLoadAndLoadingOnlyWhenTheChannelStartsAgain)
{
    // The answer is held back so that the stream opens while the guide is still under way.
    guides[QStringLiteral("101")] = guideAnswer({programme("Jornal", -600, 600), programme("Novela", 600, 3600)}).delayed(5'000);
    start(channels[0]);
    ASSERT_TRUE(test::waitUntil([&] { return guideRequests() == 1; })); // its delay runs from here
    advance(PlaybackUnit::kSettleMs);
    ASSERT_TRUE(state.playback().hasActivePlayer());
    EXPECT_TRUE(state.guide().isLoadingEpg());
    EXPECT_FALSE(panel().shown); // nothing kept yet

    // The same channel again while its first load runs: the first load's
    // guide arrives while the second still runs.
    guides[QStringLiteral("101")].delayMs = 8'000;
    start(channels[0]);
    ASSERT_TRUE(test::waitUntil([&] { return guideRequests() == 2; }));
    advance(PlaybackUnit::kSettleMs);
    EXPECT_FALSE(panel().shown);
    // Counting the advances, the clock is now at 2 × kSettleMs + 4,000. The first answer was due
    // at 5,000 and the second is due at kSettleMs + 8,000, so the first has arrived and the second
    // has not. This holds for a settle pause from 500 up to just under 4,000 ms; a change of that
    // constant may call for new delays.
    advance(4'000);
    ASSERT_TRUE(test::waitUntil([&] { return panel().shown; }));
    // The guide kept from the first load makes the panel visible, but while the second load runs
    // it shows the loading state in place of the programmes.
    EXPECT_TRUE(panel().loading);
    EXPECT_TRUE(panel().badge);
    EXPECT_FALSE(panel().hasCurrent);
    EXPECT_FALSE(panel().hasNext);

    advance(4'000);
    ASSERT_TRUE(guideLoaded());
    EXPECT_FALSE(panel().loading);
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Jornal"));
    EXPECT_EQ(panel().nextTitle, QStringLiteral("Novela"));
}

TEST_F(GuidePanelTest, ProgrammeEndingBetweenTicksThenMovedOnByTheTick)
{
    // The first programme ends at 10 s, between the guide's arrival and the first refresh at 30 s,
    // which opens a stretch where the panel's current programme is already over.
    guides[QStringLiteral("101")] = guideAnswer({programme("Primeiro", -600, 10), programme("Segundo", 10, 1800),
                                           programme("Terceiro", 1800, 3600)});
    play(channels[0]); // the refresh runs 30 s after the guide arrived
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Primeiro"));
    EXPECT_TRUE(panel().currentIsNow);
    EXPECT_EQ(panel().nextTitle, QStringLiteral("Segundo"));
    const int requests = guideRequests();

    // The clock is now at 20 s plus the settle pause: past the end at 10 s and still short of the
    // refresh at 30 s.
    advance(20'000);
    // A rebuild does not pick a new current programme; it drops the live mark and the progress of
    // the one that ended. The next programme is worked out from the clock, so it is already
    // "Terceiro", as "Segundo" began at 10 s.
    state.guide().refreshPanel(); // any rebuild before the tick
    EXPECT_TRUE(panel().badge);
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Primeiro"));
    EXPECT_FALSE(panel().currentIsNow); // no live mark, no progress bar
    EXPECT_EQ(panel().currentProgress, 0.0);
    EXPECT_EQ(panel().nextTitle, QStringLiteral("Terceiro"));

    advance(10'000); // the tick
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Segundo"));
    EXPECT_TRUE(panel().currentIsNow);
    EXPECT_GT(panel().currentProgress, 0.0);
    EXPECT_EQ(panel().nextTitle, QStringLiteral("Terceiro"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 EPG Atualizado: Segundo")));
    advance(60'000);
    EXPECT_EQ(guideRequests(), requests); // the refresh reads the kept guide only

    // Closing the player stops the refresh and forgets the guide.
    test::await(state.playback().stopPlayer());
    EXPECT_FALSE(state.guide().isRefreshing());
    EXPECT_TRUE(state.guide().cacheEmpty());
    EXPECT_FALSE(panel().shown);
}

TEST_F(GuidePanelTest, TheCurrentChannelIsFoundByTheIdThatPlaysNotByItsName)
{
    struct Case {
        const char *name;
        ContentItem playing;
        std::optional<QString> expectedId;
    };
    // Two channels share a name; a third lives only in the selected category.
    state.browsing().setAllContent(kLive, ContentList::from(std::vector<Channel>{channel("1", "A"), channel("2", "A")}));
    // The channel playing may be in the selected category's list without being in the full one, so
    // the lookup has to cover both.
    state.browsing().setCategoryContent(kLive, ContentList::from(std::vector<Channel>{channel("3", "B Sports")}));
    // The movie is built with the id and the name of the first live channel, so matching either is
    // not enough: what plays must be a channel. Channel 9 shares a name with two listed channels
    // but has an id that none of them has.
    const std::vector<Case> cases{
        {"the second of two same names", channel("2", "A"), QStringLiteral("2")},
        {"a channel of the category's list", channel("3", "B Sports"), QStringLiteral("3")},
        {"a channel in no loaded list", channel("9", "A"), std::nullopt},
        {"a movie with a channel's name", VodItem::fromJson(Json{{"stream_id", "1"}, {"name", "A"}}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackRequest request;
        request.contentId = getContentId(c.playing);
        request.title = getContentName(c.playing);
        // A movie leaves request.channel empty, and that is what sets it apart from a live channel
        // with equal id and title.
        if (const auto *playing = std::get_if<Channel>(&c.playing))
            request.channel = *playing;
        // Preparing the request is enough for the lookup, so these cases need neither a guide nor
        // an open stream.
        state.playback().prepare(request);
        const std::optional<Channel> found = state.guide().findCurrentChannel();
        // Comparing optional ids keeps "nothing found" apart from "the wrong channel found" in the
        // failure message.
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expectedId);
    }
}

TEST_F(GuidePanelTest, OtherTabsHideThePanelAndTheLiveTabShowsTheKeptGuide)
{
    guides[QStringLiteral("101")] = guideAnswer({programme("Jornal", -600, 600)});
    play(channels[0]);
    ASSERT_TRUE(panel().shown);
    // Read after the load has ended, so the equal count at the end shows that coming back to the
    // live tab sent no guide request.
    const int requests = guideRequests();

    state.browsing().selectTab(1);
    settle();
    EXPECT_FALSE(panel().shown);
    EXPECT_TRUE(state.playback().hasActivePlayer()); // the channel plays on
    state.browsing().selectTab(0);
    settle();
    EXPECT_TRUE(panel().shown);
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Jornal"));
    EXPECT_EQ(guideRequests(), requests);
}

TEST_F(GuidePanelTest, LateGuideOfAChannelNoLongerPlayingIsNeverShown)
{
    guides[QStringLiteral("101")] = guideAnswer({programme("Do Canal Anterior", -600, 600)}).delayed(5'000);
    // The second channel gets no guide of its own, so anything the panel showed here could only be
    // the first channel's.
    guides[QStringLiteral("102")] = FixtureResponse::text("Internal Server Error", "text/html", 500);
    start(channels[0]);
    ASSERT_TRUE(test::waitUntil([&] { return guideRequests() == 1; })); // its delay runs from here
    start(channels[1]); // its guide fails at once; the first load still waits
    // isLoadingEpg() does not say which channel is loading. The log line names the channel and so
    // tells that this load, not the delayed one, has ended.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Nenhum dado EPG encontrado para: Arena Futebol")); }));
    advance(PlaybackUnit::kSettleMs);
    ASSERT_TRUE(state.playback().hasActivePlayer());
    EXPECT_FALSE(panel().shown);

    // Together with the settle pause this passes the 5,000 ms delay, so the first channel's guide
    // arrives while the second channel plays.
    advance(5'000);
    ASSERT_TRUE(guideLoaded());
    ASSERT_NE(state.guide().cachedPrograms(QStringLiteral("101")), nullptr);
    EXPECT_FALSE(state.guide().cachedPrograms(QStringLiteral("101"))->empty()); // kept under its own id
    EXPECT_FALSE(panel().shown);
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Arena Futebol"));
}

TEST_F(GuidePanelTest, TimesAreTwoDigitHoursAndMinutes)
{
    // The times are given as local wall times, so no time zone enters into the expected texts.
    // They cover padding of both parts, the last minute of the day and midnight as 00 rather than
    // 24.
    const std::vector<std::pair<QTime, QString>> cases{{QTime(7, 5), QStringLiteral("07:05")},
                                                       {QTime(23, 59), QStringLiteral("23:59")},
                                                       {QTime(0, 0), QStringLiteral("00:00")}};
    for (const auto &[time, text] : cases)
        EXPECT_EQ(GuideUnit::formatTime(QDateTime(QDate(2024, 1, 1), time)), text);
}

TEST_F(GuidePanelTest, GuideLoadsDoNotDelayTheStreamAndNeverCrashOnOddAnswers)
{
    struct Case {
        const char *name;
        FixtureResponse answer;
        bool shown;
    };
    // The bad answers fail at different depths: no reply, a broken connection, text that does not
    // parse, and valid JSON that holds no objects. The last one parses as a guide, but its
    // programme starts at 600 and ends at -600; since the start lies ahead, it is taken as a
    // coming one and the panel is shown.
    const std::vector<Case> answers{
        {"hang", FixtureResponse::hang(), false},
        {"reset", FixtureResponse::reset(), false},
        {"not JSON", FixtureResponse::text("<html>oops</html>", "text/html"), false},
        {"list of strings", FixtureResponse::json(R"(["a", 1, null])"), false},
        {"end before start: a coming programme", guideAnswer({programme("Ao Contrário", 600, -600)}), true},
    };
    for (const auto &[name, answer, shown] : answers) {
        SCOPED_TRACE(name);
        guides[QStringLiteral("101")] = answer;
        // The clock is moved for the hanging answer alone, as nothing but the time limit can end
        // such an attempt.
        const bool hangs = answer.action == FixtureResponse::Action::Hang;
        const int before = guideRequests();
        start(channels[0]);
        advance(PlaybackUnit::kSettleMs);
        EXPECT_TRUE(state.playback().hasActivePlayer()); // the stream did not wait for the guide
        // Four attempts at most; one that gets no answer ends at its 10 s
        // limit, once the server has it. The others end by themselves.
        for (int attempt = 1; attempt <= 4; ++attempt) {
            // Waits until the load is over or the server has this attempt's request. Moving the
            // clock sooner would spend the 10 s before the attempt's limit had begun to run. With
            // four attempts the hanging case takes 40 s of moved time.
            ASSERT_TRUE(test::waitUntil([&] { return !state.guide().isLoadingEpg() || guideRequests() >= before + attempt; }));
            if (hangs && state.guide().isLoadingEpg())
                advance(10'000, 1'000);
        }
        ASSERT_TRUE(guideLoaded());
        // A failure prints the last 3,000 characters of the log, which show how the attempts
        // ended.
        EXPECT_EQ(panel().shown, shown) << log.text().right(3000).toStdString();
    }
    // The text sought is the part of the account's password that percent-encoding leaves
    // unchanged, so both the plain and the encoded form would be found. The log is not cleared
    // between the cases, so this covers them all.
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh")));
}

// ---- zapping

TEST_F(GuidePanelTest, ZappingWrapsAtTheEndsOfTheList)
{
    struct Case {
        int from;
        int step;
        QString opens;
    };
    // The list has five channels, with indexes 0 to 4. A step of +1 from index 4 goes round to
    // index 0, id 101, and -1 from index 0 goes to index 4, id 105; the other two cases stay
    // inside the list.
    const std::vector<Case> cases{
        {4, +1, QStringLiteral("101")},
        {0, -1, QStringLiteral("105")},
        {2, +1, QStringLiteral("104")},
        {2, -1, QStringLiteral("102")},
    };
    for (const Case &c : cases) {
        // The trace number joins both values: 41 for index 4 and step +1, 19 for index 2 and step
        // -1.
        SCOPED_TRACE(c.from * 10 + c.step);
        play(channels[size_t(c.from)]);
        // Drops the stream that play() opened, so the list below holds what the zap opened and
        // nothing else.
        urls.clear();
        ASSERT_TRUE(state.zapping().canZap());
        state.zap(c.step);
        // A zap first only chooses. The channel starts when this pause ends, then its guide loads,
        // and the player opens after the settle pause, so the three waits must keep this order.
        advance(ZappingUnit::kOpenPauseMs);
        ASSERT_TRUE(guideLoaded());
        advance(PlaybackUnit::kSettleMs);
        EXPECT_EQ(openedStreams(), QStringList{c.opens});
        EXPECT_TRUE(state.playback().hasActivePlayer());
    }

    // Nothing to zap from once the player is closed, nor while a movie plays.
    test::await(state.playback().stopPlayer());
    EXPECT_FALSE(state.zapping().canZap());
    VodItem movie;
    movie.id = movie.streamId = QStringLiteral("501");
    movie.name = QStringLiteral("O Filme");
    // The movie has to be playing before canZap() is asked, or the check would merely repeat the
    // one for a closed player.
    start(movie);
    advance(PlaybackUnit::kSettleMs);
    EXPECT_FALSE(state.zapping().canZap());
    urls.clear();
    state.zap(+1);
    advance(1'000);
    EXPECT_TRUE(urls.isEmpty());
}

TEST_F(GuidePanelTest, QuickPressesOpenOnlyTheLastChannel)
{
    play(channels[0]);
    urls.clear();
    // Each press counts from the channel chosen last, not from the one playing, and starts the
    // pause again: three presses lead from number 1 to number 4. The 150 ms between them must stay
    // below kOpenPauseMs, or a channel in between would open.
    for (int press = 0; press < 3; ++press) {
        state.zap(+1);
        advance(150);
    }
    EXPECT_TRUE(urls.isEmpty()); // still choosing
    EXPECT_TRUE(state.zapping().banner()->shown());
    EXPECT_EQ(state.zapping().banner()->number(), 4);
    EXPECT_EQ(state.zapping().banner()->name(), QStringLiteral("Cine Clássico"));
    advance(ZappingUnit::kOpenPauseMs);
    ASSERT_TRUE(guideLoaded());
    advance(PlaybackUnit::kSettleMs);
    EXPECT_EQ(openedStreams(), QStringList{QStringLiteral("104")});
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Cine Clássico"));

    // Away and back before the pause ends: the channel playing stays as it is.
    urls.clear();
    state.zap(+1);
    state.zap(-1);
    advance(1'000);
    EXPECT_TRUE(urls.isEmpty());
}

TEST_F(GuidePanelTest, ZapDuringARetryWaitSupersedesTheFailingChannel)
{
    // The scripts are used in the order players are made: the first channel's player fails and the
    // one made after it opens. A retry would take the second script and spoil the test.
    scripts = {FakeScript::fail(), FakeScript::open()};
    start(channels[0]);
    ASSERT_TRUE(state.playback().isRetrying());
    state.zap(+1);
    advance(ZappingUnit::kOpenPauseMs);
    ASSERT_TRUE(guideLoaded());
    advance(PlaybackUnit::kSettleMs);
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Arena Futebol"));
    // Long enough for a pending retry to come due. If it still ran, 101 would appear a second time
    // in the list of opened streams.
    advance(60'000, 1'000); // the failing channel's retry never runs
    EXPECT_EQ(openedStreams(), (QStringList{QStringLiteral("101"), QStringLiteral("102")}));
    EXPECT_FALSE(state.playback().isRetrying());
}

TEST_F(GuidePanelTest, BannerShowsTheKeptGuideAndFadesAfterThreeSeconds)
{
    guides[QStringLiteral("101")] = guideAnswer({programme("Jornal", -600, 600), programme("Novela", 600, 3600)});
    guides[QStringLiteral("102")] = guideAnswer({programme("Gols da Rodada", -60, 1200), programme("Debate", 1200, 3600)});
    play(channels[0]);

    // Away and back: the banner of the channel playing, from its kept guide.
    state.zap(+1);
    // The banner follows the press at once, while the channel itself waits for the pause. Its
    // guide is requested when the channel starts, so the name is known here and the titles are
    // not.
    EXPECT_EQ(state.zapping().banner()->name(), QStringLiteral("Arena Futebol"));
    EXPECT_TRUE(state.zapping().banner()->onAirTitle().isEmpty()); // not loaded yet
    state.zap(-1);
    // The fields are: shown, number, name, title on air, next title.
    const ZapBanner::View expected{true, 1, QStringLiteral("Esporte Total HD"), QStringLiteral("Jornal"), QStringLiteral("Novela")};
    EXPECT_EQ(state.zapping().banner()->view(), expected);
    // 2,900 ms and then 200 more put the two checks on either side of the 3,000 ms limit. The
    // pause for opening ends in between too, but the chosen channel is the one already playing.
    advance(2'900);
    EXPECT_TRUE(state.zapping().banner()->shown());
    advance(200);
    EXPECT_FALSE(state.zapping().banner()->shown());

    // The next channel: its titles appear once its guide has arrived.
    state.zap(+1);
    advance(ZappingUnit::kOpenPauseMs);
    // The banner has to outlast the opening pause and the load, since its titles are filled in
    // when the guide arrives.
    ASSERT_TRUE(guideLoaded());
    EXPECT_EQ(state.zapping().banner()->number(), 2);
    EXPECT_EQ(state.zapping().banner()->onAirTitle(), QStringLiteral("Gols da Rodada"));
    EXPECT_EQ(state.zapping().banner()->nextTitle(), QStringLiteral("Debate"));
}

TEST_F(GuidePanelTest, AnArchiveChannelsProgrammeOnAirCanBeWatchedFromItsStart)
{
    // The same channel without and with an archive: only the second offers it.
    Channel archive = channels[0];
    // This changes a copy: channels[0] itself still has no archive, so the test must play and list
    // the copy.
    archive.archiveDays = 2;
    state.browsing().setAllContent(kLive, ContentList::from(std::vector<Channel>{archive, channels[1]}));
    guides[QStringLiteral("101")] = guideAnswer({programme("Gols da Rodada", -1200, 2400), programme("Mesa Redonda", 2400, 6000)});
    guides[QStringLiteral("102")] = guideAnswer({programme("Arena Ao Vivo", -600, 1200)});
    // Zone and form are set by hand because the address expected below depends on both: the form
    // gives the timeshift.php query, and the zone turns the UTC start into the panel's local time.
    auto catchupState = state.browsing().playlistService()->catchupState();
    catchupState->zone = PanelTimeZone(QTimeZone("America/Sao_Paulo"));
    catchupState->form = CatchupForm::Query;

    // The channel without an archive also has a programme on air, so the missing offer comes from
    // the archive and not from an empty guide.
    play(channels[1]);
    EXPECT_TRUE(panel().hasCurrent);
    EXPECT_FALSE(panel().startOver);
    play(archive);
    ASSERT_TRUE(panel().hasCurrent);
    EXPECT_EQ(panel().currentTitle, QStringLiteral("Gols da Rodada"));
    EXPECT_TRUE(panel().startOver);
    // The panel's own content stays as it was.
    EXPECT_TRUE(panel().badge);
    EXPECT_EQ(panel().nextTitle, QStringLiteral("Mesa Redonda"));

    // Started 20 minutes ago (21:53:20 UTC, 18:53 in São Paulo) for an hour: all of
    // it, from the minute it started in (61 minutes) and the margin.
    state.guidePanel()->playFromStart();
    settle();
    advance(PlaybackUnit::kSettleMs);
    // back() on an empty list is undefined, so the test stops here if no player was made.
    ASSERT_FALSE(urls.isEmpty());
    // The start is cut to the minute, 18:53:00, while the programme ends at 19:53:20. That is 60
    // minutes and 20 seconds, rounded up to 61; a margin of 5 makes the duration 66.
    EXPECT_EQ(urls.back(), server.baseUrl()
                               + QStringLiteral("/streaming/timeshift.php?username=joao&password=s3nh%40&stream=101"
                                                "&start=2023-11-14:18-53&duration=66"));
    EXPECT_TRUE(state.catchup().isActive());
    // In catch-up the title joins the channel's and the programme's names with an en dash, not a
    // hyphen.
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Esporte Total HD – Gols da Rodada"));
}
