// The main screen's playback: the attempt ladder, superseding starts, the
// idle/preparing/retrying/playing states and the controls, with a scripted
// player behind the MediaPlayer interface and time moved by hand.

#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "log_capture.h"
#include "main_screen_fixture.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace content;
using test::FakeMediaPlayer;
using test::FakeScript;

namespace {

// The stream ID is optional so that the rejection test can build a channel without one
// (std::nullopt) and one with an empty string, two inputs that must end in the same message.
Channel channel(const QString &name = QStringLiteral("Esporte Total HD"), std::optional<QString> streamId = QStringLiteral("101"))
{
    return test::liveChannel(name, std::move(streamId));
}

// The name and ID defaults are the ones other tests look for: the title in the log and the offline
// dialog, and 501 in the stream address. Changing a default here means changing those expectations
// too.
VodItem movie(const QString &name = QStringLiteral("O Grande Filme"), const QString &streamId = QStringLiteral("501"))
{
    return test::vodMovie(streamId, name, QStringLiteral("Um filme de teste"));
}

// The state, the scripts and the recorded lists (players, createdAt, seeks, urls, snacks,
// offlineDialogs) come from the test::MainScreen base. A test sets the scripts first, starts an
// item, then moves time with advance() and reads the lists. GoogleTest builds a new fixture for
// each test, so only tests that loop over cases have to clear the lists themselves.
struct PlaybackTest : ::testing::Test, test::MainScreen {
    void SetUp() override { useAccount(); }
    // The guide requests a played channel started (to a closed port) end too.
    void TearDown() override { close(); }

    static void settle() { test::settle(); }
    // Returns once pending work has settled but before the time-based steps are due. A script that
    // fails at once has therefore already reached the retry wait when this returns, while a
    // successful open still needs advance() for its settle pause.
    void play(ContentItem item)
    {
        state.playback().playContent(std::move(item));
        settle();
    }
    // Plays item until its controls exist (open, settle pause).
    PlaybackControls *playUntilControls(ContentItem item)
    {
        play(std::move(item));
        // One second covers the settle pause, provided the script opens without a delay of its
        // own. The result is null if the start did not get that far, so callers check it before
        // use.
        advance(1'000);
        return state.playback().controlsController();
    }
    // Turns the creation times of the players into the waits between attempts: six players give
    // five gaps, and with none or one the result is empty because the loop starts at 1.
    std::vector<qint64> gaps() const
    {
        std::vector<qint64> out;
        for (size_t i = 1; i < createdAt.size(); ++i)
            out.push_back(createdAt[i] - createdAt[i - 1]);
        return out;
    }
};

} // namespace

TEST_F(PlaybackTest, TimeoutAndDelayLadders)
{
    // The index is the attempt number, counted from 0. Live limits climb by 5 s from 30 s to 50 s
    // at attempt 4; attempts 5 and 6 are past the ladder and fall back to the first value, as the
    // other two tables do.
    const std::vector<qint64> live{30'000, 35'000, 40'000, 45'000, 50'000, 30'000, 30'000};
    const std::vector<qint64> onDemand{25'000, 30'000, 35'000, 40'000, 45'000, 25'000, 25'000};
    // Entries 0 and 1 are both 3 s. The delay is looked up with the number of the coming attempt,
    // so a real first retry uses entry 1.
    const std::vector<qint64> delays{3'000, 3'000, 5'000, 8'000, 12'000, 3'000, 3'000};
    // The bound matches the seven entries of the tables; raising it means extending all three,
    // since operator[] on a vector does not check its index.
    for (int attempt = 0; attempt <= 6; ++attempt) {
        EXPECT_EQ(PlaybackUnit::calculateTimeoutDuration(attempt, true), live[attempt]) << attempt;
        EXPECT_EQ(PlaybackUnit::calculateTimeoutDuration(attempt, false), onDemand[attempt]) << attempt;
        EXPECT_EQ(PlaybackUnit::calculateRetryDelay(attempt), delays[attempt]) << attempt;
    }
    // A negative attempt also gets the base limit instead of reading outside the ladder.
    EXPECT_EQ(PlaybackUnit::calculateTimeoutDuration(-1, true), 30'000);
}

// Lets every attempt hang, so only the time limits move the ladder on. For the movie the gaps are
// 28, 35, 43, 52 and 48 s, 206 s in all, and the sixth attempt gives up after its own 25 s, at 231
// s. The channel gets there at 261 s.
TEST_F(PlaybackTest, EveryAttemptTimingOutWalksTheLadderThenGivesUp)
{
    struct Case {
        ContentItem item;
        QString title;
        std::vector<qint64> gaps; // time-out of attempt n plus the delay before attempt n + 1
    };
    // Gap n adds the limit of attempt n to the delay of attempt n + 1. The last movie gap is 45 s
    // for attempt 4 plus 3 s, because attempt 5 has already left the delay ladder.
    const std::vector<Case> cases{
        {movie(), QStringLiteral("O Grande Filme"), {25'000 + 3'000, 30'000 + 5'000, 35'000 + 8'000, 40'000 + 12'000, 45'000 + 3'000}},
        {channel(), QStringLiteral("Esporte Total HD"), {30'000 + 3'000, 35'000 + 5'000, 40'000 + 8'000, 45'000 + 12'000, 50'000 + 3'000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // One scripted hang is enough for the six players: the last script keeps serving later
        // attempts.
        scripts = {FakeScript::hang()};
        // Both cases run in the same fixture. Without clearing, the channel's gaps would include
        // the movie's creation times and the player count would start at 6.
        players.clear();
        createdAt.clear();
        snacks.clear();
        offlineDialogs.clear();

        play(c.item);
        EXPECT_TRUE(state.playback().isVideoLoading());
        EXPECT_FALSE(state.playback().isRetrying());
        ASSERT_EQ(players.size(), 1u);

        // The first time-out: the waiting panel with the next attempt's number and delay.
        advance(PlaybackUnit::calculateTimeoutDuration(0, std::holds_alternative<Channel>(c.item)));
        // Time has moved by exactly the first limit, so the limit fires when it is reached, not
        // after it. The screen counts as loading during the wait as well, which is why both flags
        // are true here.
        EXPECT_TRUE(state.playback().isRetrying());
        EXPECT_TRUE(state.playback().isVideoLoading());
        EXPECT_EQ(state.playback().retryCount(), 1);
        EXPECT_EQ(state.playback().retryDelaySeconds(), 3);
        // Releasing a player may already have deleted it, which makes the QPointer null, or may
        // only have disposed it so far. Either one counts as let go.
        EXPECT_TRUE(players[0].isNull() || players[0]->isDisposed());

        // 300 s is more than the 231 s and 261 s the two ladders take, so whatever would start
        // after giving up would also show in the counts below.
        advance(300'000);
        EXPECT_EQ(gaps(), c.gaps);
        // The first try plus five retries.
        EXPECT_EQ(players.size(), 6u);
        EXPECT_EQ(offlineDialogs, QStringList{c.title});
        EXPECT_TRUE(snacks.contains(c.title + QStringLiteral(" está temporariamente offline. Tente outro conteúdo.")));
        // Giving up puts the count back to 0, unlike a success, which keeps it until the next
        // start.
        EXPECT_EQ(state.playback().retryCount(), 0);
        EXPECT_FALSE(state.playback().isVideoLoading());
        EXPECT_FALSE(state.playback().isRetrying());
        EXPECT_FALSE(state.playback().hasActivePlayer());
        EXPECT_EQ(state.playback().videoController(), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("Tentativa 5/5: ") + c.title));
        // The log numbers only the retries, so the first try has no number and a sixth must not
        // appear.
        EXPECT_FALSE(log.contains(QStringLiteral("Tentativa 6/5")));
        EXPECT_TRUE(log.contains(QStringLiteral("não abriu em")));
    }
}

TEST_F(PlaybackTest, SuccessAtTheThirdAttemptKeepsItsCountUntilTheNextStart)
{
    // The second argument of open() is how long the opening takes, here 2 s, and the first is the
    // duration in milliseconds. Both failures come at once, so playback is reached after 3 + 5 + 2
    // + 1 = 11 s.
    scripts = {FakeScript::fail(), FakeScript::fail(), FakeScript::open(90'000, 2'000)};
    play(movie());
    advance(3'000 + 5'000 + 2'000 + 1'000); // two retry delays, the open, the settle pause
    ASSERT_EQ(players.size(), 3u);
    EXPECT_TRUE(state.playback().hasActivePlayer());
    // Two failures came before the success, and the count still says so while the video plays.
    EXPECT_EQ(state.playback().retryCount(), 2);
    EXPECT_FALSE(state.playback().isVideoLoading());
    EXPECT_FALSE(state.playback().isRetrying());
    ASSERT_NE(state.playback().controlsController(), nullptr);
    EXPECT_EQ(players[2]->playCalls, 1); // autoplay
    EXPECT_FALSE(players[2]->isPaused());
    EXPECT_TRUE(offlineDialogs.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Reproduzindo: O Grande Filme")));

    // A new start resets the count straight away: it is read here before any time has moved.
    scripts = {FakeScript::open()};
    play(channel());
    EXPECT_EQ(state.playback().retryCount(), 0);
}

TEST_F(PlaybackTest, ZeroDurationFailsOnDemandButNotLive)
{
    // The same script serves both halves. A duration of 0 makes the movie attempt fail and go to
    // the retry wait, while for a live channel it is normal.
    scripts = {FakeScript::open(0)};
    play(movie());
    advance(1'000);
    EXPECT_FALSE(state.playback().hasActivePlayer());
    EXPECT_TRUE(state.playback().isRetrying());
    EXPECT_TRUE(log.contains(QStringLiteral("Duração zero")));

    // This also replaces the movie's pending retry, whose 3 s delay has had only 1 s to run.
    play(channel());
    advance(1'000);
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().retryCount(), 0);
}

// A position of 40 s is sought for a movie, 999 ms is too short to be worth a seek, and a channel
// ignores the position altogether. Each case must still end with an active player.
TEST_F(PlaybackTest, StartPositionIsSoughtOnlyForOnDemandFromOneSecond)
{
    struct Case {
        ContentItem item;
        qint64 startMs;
        std::vector<qint64> seeks;
    };
    const std::vector<Case> cases{
        {movie(), 40'000, {40'000}},
        {movie(), 999, {}},
        {movie(), 0, {}},
        {channel(), 40'000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.startMs);
        // The seek lists are kept one per player, in order of creation. Clearing both lists makes
        // index 0 the player of this case.
        players.clear();
        seeks.clear();
        state.playback().startPlaybackWithPosition(c.item, c.startMs);
        settle();
        advance(1'000);
        ASSERT_EQ(players.size(), 1u);
        EXPECT_EQ(*seeks[0], c.seeks);
        EXPECT_TRUE(state.playback().hasActivePlayer());
    }
}

TEST_F(PlaybackTest, RetryKeepsTheStartPositionUnlessTheSeekItselfFailed)
{
    // The open failed: the retry still resumes where the viewer chose.
    scripts = {FakeScript::fail(), FakeScript::open()};
    // 2'400'000 ms is 40 minutes into the film. The first open fails before a seek is tried, so
    // the position must survive into the second attempt.
    state.playback().startPlaybackWithPosition(movie(), 2'400'000);
    settle();
    advance(3'000 + 1'000);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(*seeks[1], (std::vector<qint64>{2'400'000}));
    EXPECT_TRUE(state.playback().hasActivePlayer());

    // The stream opened but cannot seek: the retries play it from the start.
    players.clear();
    seeks.clear();
    // The flag is set on one script only, so the second attempt would be able to seek. An empty
    // list for it therefore means the position was dropped, not that the seek failed again.
    FakeScript cannotSeek = FakeScript::open();
    cannotSeek.seekFails = true;
    scripts = {cannotSeek, FakeScript::open()};
    state.playback().startPlaybackWithPosition(movie(), 2'400'000);
    settle();
    // Settle pause of the first player, retry delay, settle pause of the second: 5 s in all.
    advance(1'000 + 3'000 + 1'000);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(*seeks[0], (std::vector<qint64>{2'400'000}));
    EXPECT_TRUE(seeks[1]->empty());
    EXPECT_TRUE(state.playback().hasActivePlayer());
}

// Covers the two moments at which an older start can still act: while its stream is opening,
// through its time limit, and while it waits for a retry, through its delay. Neither may touch the
// newer start.
TEST_F(PlaybackTest, NewerStartSupersedesOneStillWaiting)
{
    // A second start while the first waits for its stream.
    scripts = {FakeScript::hang(), FakeScript::open()};
    play(movie(QStringLiteral("Primeiro"), QStringLiteral("1")));
    play(movie(QStringLiteral("Segundo"), QStringLiteral("2")));
    advance(1'000);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_TRUE(players[0].isNull() || players[0]->isDisposed());
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Segundo"));

    // The first one's time limit passes: nothing changes.
    advance(60'000);
    EXPECT_EQ(players.size(), 2u);
    EXPECT_EQ(state.playback().videoController(), players[1].data());
    EXPECT_FALSE(players[1]->isDisposed());
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_FALSE(state.playback().isRetrying());
    EXPECT_TRUE(offlineDialogs.isEmpty());

    // A second start while the first waits for its retry.
    players.clear();
    // The first start takes the failing script and the second the slow one. The 10 s open keeps
    // the second start still preparing when the first one's 3 s retry would have come due.
    scripts = {FakeScript::fail(), FakeScript::open(90'000, 10'000)};
    play(movie(QStringLiteral("Terceiro"), QStringLiteral("3")));
    ASSERT_TRUE(state.playback().isRetrying());
    play(movie(QStringLiteral("Quarto"), QStringLiteral("4")));
    EXPECT_FALSE(state.playback().isRetrying());
    // Enough for the 10 s open and its settle pause, and far past the abandoned retry.
    advance(30'000);
    EXPECT_EQ(players.size(), 2u); // the first one's retry never ran
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Quarto"));
    EXPECT_TRUE(offlineDialogs.isEmpty());
}

TEST_F(PlaybackTest, StopReturnsToIdleAndSupersedesAStartInProgress)
{
    play(channel());
    advance(1'000);
    ASSERT_TRUE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Esporte Total HD"));
    EXPECT_EQ(state.playback().currentDescription(), QStringLiteral("Canal Ao Vivo"));

    // Stopping is asynchronous, so the test waits for it to finish before it reads the idle state.
    test::await(state.playback().stopPlayer());
    settle();
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Nenhum conteúdo selecionado"));
    EXPECT_EQ(state.playback().currentDescription(), QStringLiteral("Selecione um conteúdo para reproduzir"));
    EXPECT_FALSE(state.playback().hasActivePlayer());
    EXPECT_EQ(state.playback().controlsController(), nullptr);
    EXPECT_EQ(state.playback().retryCount(), 0);
    EXPECT_TRUE(players[0].isNull() || players[0]->isDisposed());

    // Closing during a retry wait: the retry never runs.
    players.clear();
    scripts = {FakeScript::fail()};
    play(movie());
    ASSERT_TRUE(state.playback().isRetrying());
    test::await(state.playback().stopPlayer());
    // The retry was due after 3 s. A single player after 60 s shows that stopping cancelled the
    // wait and did not just hide it.
    advance(60'000);
    EXPECT_EQ(players.size(), 1u);
    EXPECT_FALSE(state.playback().isVideoLoading());
    EXPECT_TRUE(offlineDialogs.isEmpty());
}

// Each rejected item must give exactly one message, must not leave the screen loading and must not
// create a player. Since no case creates one, the loop has no need to clear the players.
TEST_F(PlaybackTest, RejectedItemsShowTheirMessageAndStayIdle)
{
    struct Case {
        ContentItem item;
        QString message;
    };
    // The record's ID matches nothing in the catalogue, so the lookup behind a generic record
    // fails.
    ContentRecord unknown = createGenericContent(QStringLiteral("zz-999"), QStringLiteral("Sumido"), {}, {}, kMovie, false);
    Episode episode;
    episode.id = QStringLiteral("e1");
    episode.title = QStringLiteral("Piloto");
    const std::vector<Case> cases{
        {channel(QStringLiteral("Sem ID"), std::nullopt), QStringLiteral("Stream ID não disponível para este conteúdo")},
        {channel(QStringLiteral("ID vazio"), QString()), QStringLiteral("Stream ID não disponível para este conteúdo")},
        {episode, QStringLiteral("Tipo de conteúdo não suportado: Episode")},
        {unknown, QStringLiteral("Conteúdo não encontrado")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        snacks.clear();
        play(c.item);
        EXPECT_EQ(snacks, QStringList{c.message});
        EXPECT_FALSE(state.playback().isVideoLoading());
        EXPECT_TRUE(players.empty());
    }

    // A rejected item returns to idle: a start still preparing lets go of its player.
    scripts = {FakeScript::hang()};
    play(movie());
    ASSERT_EQ(players.size(), 1u);
    // Being rejected does not mean being ignored: the new item still ends the start before it,
    // even though nothing is played in its place.
    play(channel(QStringLiteral("Sem ID"), std::nullopt));
    EXPECT_TRUE(players[0].isNull() || players[0]->isDisposed());
    EXPECT_EQ(state.playback().videoController(), nullptr);
    EXPECT_FALSE(state.playback().isVideoLoading());
    advance(60'000); // its time limit passes: nothing more happens
    EXPECT_EQ(players.size(), 1u);
    EXPECT_TRUE(offlineDialogs.isEmpty());
    players.clear();

    // An episode entry of continue watching goes to the series path, never to the lookup.
    snacks.clear();
    // Its type is series and its options mark it as an episode of series 7, which is what sends it
    // down the other path. As that series is not loaded, the message alone tells which path ran.
    ContentRecord episodeEntry = createGenericContent(QStringLiteral("series_7_season_1_episode_2"), QStringLiteral("Série"), {},
                                                      {}, kSeries, false, EpisodeOptions(true, QStringLiteral("7"), std::nullopt));
    play(episodeEntry);
    EXPECT_EQ(snacks, QStringList{QStringLiteral("Série não encontrada")}); // not "Conteúdo não encontrado"
    EXPECT_TRUE(players.empty());
}

TEST_F(PlaybackTest, FavouriteEntryPlaysTheCatalogueItemBehindIt)
{
    // Another movie stands first in the list, so the test passes only if the entry is matched by
    // its ID and not by its position.
    state.browsing().setAllContent(kMovie, ContentList::from(std::vector<VodItem>{movie(QStringLiteral("Outro"), QStringLiteral("9")), movie()}));
    play(createGenericContent(QStringLiteral("501"), QStringLiteral("O Grande Filme"), {}, {}, kMovie, true));
    advance(1'000);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(urls[0].endsWith(QStringLiteral("/501.mp4")) || urls[0].contains(QStringLiteral("/501"))) << urls[0].toStdString();
    EXPECT_TRUE(state.playback().hasActivePlayer());
}

TEST_F(PlaybackTest, SelfTestPlaysItsSampleAddress)
{
    // Loads a configuration that is shared by the whole process, hence the reset further down.
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=http://127.0.0.1:9\nTEST_VIDEO_URL=http://127.0.0.1:9/media/sample.mp4\n"));
    state.testVideoPlayer();
    settle();
    advance(1'000);
    // The reset comes before the assertions because a failing ASSERT leaves the test at once and
    // would hand this configuration to the tests after it.
    EnvConfig::reset();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], QStringLiteral("http://127.0.0.1:9/media/sample.mp4"));
    EXPECT_EQ(state.playback().currentTitle(), QStringLiteral("Vídeo de Teste (Big Buck Bunny)"));
    EXPECT_TRUE(state.playback().hasActivePlayer());
}

TEST_F(PlaybackTest, LogsNeverShowThePassword)
{
    // The failure text itself carries an address with the password, as a player's error message
    // may. The check uses only the leading characters, which read the same whether the
    // percent-encoded end is decoded or not.
    scripts = {FakeScript::fail(QStringLiteral("Failed to open http://127.0.0.1:9/live/joao/s3nh%40/101.ts")), FakeScript::open()};
    play(channel());
    advance(3'000 + 1'000);
    ASSERT_FALSE(urls.isEmpty());
    // Shows that the password really was in the address given to the player; without this the
    // search of the log would prove nothing.
    EXPECT_TRUE(urls[0].contains(QStringLiteral("s3nh")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh"))) << log.text().toStdString();
}

TEST_F(PlaybackTest, ScreenTeardownReleasesThePlayerAndStopsTheLadder)
{
    scripts = {FakeScript::fail()};
    // The test needs a screen it can delete halfway, so it builds its own next to the fixture's
    // and borrows only the playlist service.
    auto *screen = new PlayerScreenState;
    screen->browsing().setPlaylistService(state.browsing().playlistService());
    QPointer<FakeMediaPlayer> made;
    // The factory stores the latest player in a QPointer, which turns null when the object is
    // deleted. The pointer is a local that outlives the screen, so the reference held by the
    // lambda stays valid.
    screen->playback().setPlayerFactory([&](const QString &url) {
        auto *p = new FakeMediaPlayer(url, FakeScript::fail());
        made = p;
        return p;
    });
    screen->playback().playContent(movie());
    settle();
    ASSERT_TRUE(screen->playback().isRetrying());
    delete screen;
    advance(60'000); // the retry timer must not run on a gone screen
    // Null means two things here: the player went with the screen, and no later attempt put a new
    // one in its place.
    EXPECT_TRUE(made.isNull());
}

// ---- the controls

TEST_F(PlaybackTest, ControlsHideAfterThreeSecondsUnlessPaused)
{
    PlaybackControls *controls = playUntilControls(movie());
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->controlsVisible());
    // The two steps add up to 3.1 s and bracket the 3 s limit: still visible at 2.9 s, gone after
    // it.
    advance(2'900);
    EXPECT_TRUE(controls->controlsVisible());
    advance(200);
    EXPECT_FALSE(controls->controlsVisible());

    controls->userActivity();
    EXPECT_TRUE(controls->controlsVisible());
    controls->togglePause();
    advance(10'000);
    EXPECT_TRUE(controls->controlsVisible()); // paused video keeps its controls
    // Resuming starts the 3 s afresh; the 10 s spent paused do not count, or the controls would
    // vanish at once.
    controls->togglePause();
    advance(3'100);
    EXPECT_FALSE(controls->controlsVisible());
}

TEST_F(PlaybackTest, ControlsSettingsAndKeys)
{
    PlaybackControls *controls = playUntilControls(movie());
    ASSERT_NE(controls, nullptr);
    // The cast holds because the players in this fixture are fakes made from the scripts.
    auto *player = static_cast<FakeMediaPlayer *>(controls->player());
    EXPECT_EQ(controls->playbackSpeeds(), (QVariantList{0.5, 0.75, 1.0, 1.25, 1.5, 2.0}));
    EXPECT_EQ(controls->playedColor(), state.browsing().providerColor());
    EXPECT_EQ(controls->handleColor(), state.browsing().providerColor());
    EXPECT_FALSE(controls->isFullScreen());
    EXPECT_FALSE(controls->looping());
    EXPECT_FALSE(controls->isLive());

    controls->setSpeed(1.5);
    EXPECT_EQ(player->speed(), 1.5);
    controls->setSpeed(3.0); // not offered
    EXPECT_EQ(player->speed(), 1.5);

    // The volume moves in steps of 5 and stops at 100, so 98 + 5 gives 100 and the later step down
    // gives 95.
    player->setVolume(98);
    controls->changeVolume(1);
    EXPECT_EQ(player->volume(), 100);
    controls->toggleMute();
    EXPECT_TRUE(player->isMuted());
    controls->changeVolume(-1); // a volume key also unmutes
    EXPECT_FALSE(player->isMuted());
    EXPECT_EQ(player->volume(), 95);

    // Each seek is 10 s from where the last one ended: 60 s goes to 70, back to 60, then to 50.
    player->advancePosition(60'000);
    controls->seekRelative(1);
    controls->seekRelative(-1);
    controls->seekRelative(-1);
    EXPECT_EQ(*player->seeks, (std::vector<qint64>{70'000, 60'000, 50'000}));

    controls->toggleFullScreen();
    EXPECT_TRUE(state.playback().fullScreen());
    // The next player starts with the viewer's volume and outside full screen.
    play(channel());
    advance(1'000);
    ASSERT_NE(state.playback().controlsController(), nullptr);
    EXPECT_FALSE(state.playback().fullScreen());
    // The volume carries over from the movie's player to the channel's, while full screen does
    // not.
    EXPECT_EQ(state.playback().videoController()->volume(), 95);
    EXPECT_TRUE(state.playback().controlsController()->isLive());
    auto *live = static_cast<FakeMediaPlayer *>(state.playback().videoController());
    state.playback().controlsController()->seekRelative(1);
    EXPECT_TRUE(live->seeks->empty()); // live is never sought
}

TEST_F(PlaybackTest, FailureWhilePlayingShowsTheErrorViewWithoutRetry)
{
    PlaybackControls *controls = playUntilControls(movie());
    ASSERT_NE(controls, nullptr);
    EXPECT_FALSE(controls->showError());
    static_cast<FakeMediaPlayer *>(controls->player())->failWhilePlaying(QStringLiteral("Conexão perdida"));
    EXPECT_TRUE(controls->showError());
    EXPECT_EQ(controls->errorTitle(), QStringLiteral("Erro ao carregar vídeo"));
    // A failure before playback would have started a new attempt after 3 s. One that comes later
    // leaves the decision to the viewer, so the player count stays at 1.
    advance(60'000);
    EXPECT_EQ(players.size(), 1u);
}
