// Recovery after the first frame: a stream that drops or stalls is reopened in
// place on its ladder, with the overlay's texts, until it comes back or the
// unit gives up; a newer start or closing ends it at once. A scripted player
// behind the MediaPlayer interface, time moved by hand.

#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "log_capture.h"
#include "main_screen_fixture.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

using namespace content;
using test::FakeMediaPlayer;
using test::FakeScript;
using Outcome = FakeScript::Outcome;

namespace {

// Plays content through the playback unit with scripted players, breaks the stream, and checks
// when reopens happen, what survives them and when they stop. A test sets the outcomes and the
// stall time first, then calls playing(), because each player receives them as it is prepared.
// From there drop(), reachEnd() or a standstill starts a recovery, and advance() moves the clock
// through it. Players write their reopen times into one shared list, which reopenGaps() turns into
// waits counted from the break.
Channel channel(const QString &name, const QString &streamId) { return test::liveChannel(name, streamId); }

// Its id, 501, is also the key under which the on-demand test reads the resume position.
VodItem movie() { return test::vodMovie(QStringLiteral("501"), QStringLiteral("O Grande Filme")); }

struct StreamRecoveryTest : ::testing::Test, test::MainScreen {
    // Taken in order, one for each reopen; the tests rely on the last one repeating, so a single
    // Fail means that every reopen fails.
    std::vector<Outcome> reopenOutcomes; // for every player made
    qint64 stallMs = 0;                  // the players' stall watch; 0: off
    // Shared with the players, so the times stay readable after a player is gone. Empty it in
    // place: a new vector would cut off the players that hold the old one.
    std::shared_ptr<std::vector<qint64>> reopenTimes = std::make_shared<std::vector<qint64>>(); // of every player

    void SetUp() override
    {
        state.initializePreferences();
        useAccount();
        // The movie test depends on this length: an end reached at 40'000 is far short of it and
        // counts as a drop, while one at 119'000 counts as the real end.
        scripts = {FakeScript::open(120'000)};
        // Captures the fixture, not the values, so the fields are read when a player is prepared;
        // a test can set them after SetUp as long as it does so before playing().
        preparePlayer = [this](FakeMediaPlayer &player) {
            player.reopenOutcomes = reopenOutcomes;
            player.setStallTimeoutMs(stallMs);
            player.reopenTimes = reopenTimes;
        };
    }
    void TearDown() override { close(); }

    // Starts the item and returns the newest player, or null if there is none. The check inside is
    // not fatal, since a fatal one cannot be used in a function that returns a value; callers
    // therefore test the pointer themselves.
    FakeMediaPlayer *playing(ContentItem item)
    {
        state.playback().playContent(std::move(item));
        test::settle();
        advance(1'000); // the open and the settle pause
        EXPECT_TRUE(state.playback().hasActivePlayer());
        return players.empty() ? nullptr : players.back().data();
    }
    // Gives -1 for a missing player, so that it cannot be mistaken for one with no reopens.
    int reopens(FakeMediaPlayer *p) const { return p ? int(p->reopenStarts->size()) : -1; }
    // Gives the wait before each reopen, the first counted from the given time and the others from
    // the reopen before. With a start of 1'000 and reopens at 1'000, 2'000 and 4'000 the result is
    // 0, 1'000, 2'000.
    std::vector<qint64> reopenGaps(qint64 from) const
    {
        std::vector<qint64> out;
        for (qint64 t : *reopenTimes) {
            out.push_back(t - from);
            from = t;
        }
        return out;
    }
};

} // namespace

TEST_F(StreamRecoveryTest, ReconnectLadder)
{
    // The index is the attempt number, and attempts count from 1, so the first reopen comes
    // without a wait, the second after 1'000 ms, and from the sixth... the wait stays at 5'000.
    const std::vector<qint64> delays{0, 0, 1'000, 2'000, 4'000, 5'000, 5'000, 5'000};
    for (int attempt = 0; attempt < int(delays.size()); ++attempt)
        EXPECT_EQ(PlaybackUnit::reconnectDelay(attempt), delays[attempt]) << attempt;
}

TEST_F(StreamRecoveryTest, LiveDropReopensInPlaceOnTheLadderKeepingTheViewersSettings)
{
    // Four failures before the success take the recovery up to the first 5'000 ms wait.
    reopenOutcomes = {Outcome::Fail, Outcome::Fail, Outcome::Fail, Outcome::Fail, Outcome::Open};
    FakeMediaPlayer *player = playing(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
    ASSERT_NE(player, nullptr);
    PlaybackControls *controls = state.playback().controlsController();
    // Set before the drop and checked after it: a replacement player or new controls would not
    // carry these settings over.
    controls->setFullScreen(true);
    player->setVolume(35);
    player->setMuted(true);
    player->selectAudioTrack(2);

    // Read before the drop, as the zero point for the gaps.
    const qint64 cut = clock.nowMs();
    player->drop(QStringLiteral("A transmissão foi interrompida"));
    test::settle();
    EXPECT_TRUE(state.playback().isReconnecting());
    // One millisecond is enough, as the first attempt has no delay.
    advance(1, 1);
    EXPECT_EQ(state.playback().reconnectAttempt(), 1);
    EXPECT_EQ(reopens(player), 1); // at once
    EXPECT_TRUE(state.playback().hasActivePlayer()); // the last picture stays

    // Longer than the whole ladder needs: 0 + 1 + 2 + 4 + 5 = 12 s, the same 12.0 s that the log
    // line below reports. The rest of the time shows that nothing is reopened after the success.
    advance(20'000);
    EXPECT_EQ(reopens(player), 5);
    EXPECT_EQ(reopenGaps(cut), (std::vector<qint64>{0, 1'000, 2'000, 4'000, 5'000}));
    EXPECT_FALSE(state.playback().isReconnecting());
    EXPECT_EQ(players.size(), 1u); // the same player throughout
    EXPECT_EQ(state.playback().controlsController(), controls);
    EXPECT_TRUE(state.playback().fullScreen());
    EXPECT_EQ(player->volume(), 35);
    EXPECT_TRUE(player->isMuted());
    EXPECT_FALSE(player->hasError());
    // A live channel has no position to return to, so each reopen starts from 0.
    EXPECT_EQ(*player->reopenStarts, (std::vector<qint64>{0, 0, 0, 0, 0}));

    // The log shows the address with its password part masked; the last check makes sure that the
    // plain text does not slip into any other line.
    EXPECT_TRUE(log.hasLine(QStringLiteral(
        "🔄 Reconectando (A transmissão foi interrompida), tentativa 1: http://127.0.0.1:9/live/joao/********/101")));
    EXPECT_TRUE(log.contains(QStringLiteral("tentativa 5: http://127.0.0.1:9/live/joao/********/101")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("✅ Reconectado após 12.0 s")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3nh")));
}

TEST_F(StreamRecoveryTest, LiveGivesUpAfterFiveMinutesAndEnterStartsTheChannelAgain)
{
    reopenOutcomes = {Outcome::Fail};
    FakeMediaPlayer *player = playing(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
    ASSERT_NE(player, nullptr);
    const qint64 cut = clock.nowMs();
    player->drop();
    // Stops 5 s short of the limit, where the recovery must still be running and no error may
    // show.
    advance(PlaybackUnit::kLiveRecoveryLimitMs - 5'000, 500);
    EXPECT_TRUE(state.playback().isReconnecting());
    EXPECT_FALSE(player->hasError());

    // Ends 5 s past the limit, so the giving up falls within this step.
    advance(10'000, 500);
    EXPECT_FALSE(state.playback().isReconnecting());
    ASSERT_NE(state.playback().controlsController(), nullptr);
    EXPECT_TRUE(state.playback().controlsController()->showError());
    EXPECT_EQ(player->errorDescription(), QStringLiteral("HTTP error 503 Service Unavailable"));
    // 0, 1, 2, 4 s, then every 5 s up to five minutes: never more than one a second.
    // At 0, 1, 3 and 7 s, then every 5 s from 12 to 297 s; at 300 s it gives up.
    const std::vector<qint64> gaps = reopenGaps(cut);
    // Four reopens at 0, 1, 3 and 7 s, then one every 5 s from 12 to 297 s: (297 - 12) / 5 + 1 =
    // 58. The next would fall at 302 s, past the limit.
    EXPECT_EQ(gaps.size(), 4u + 58u);
    // Starts at 1 because the first gap is the immediate reopen, which is 0.
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], 1'000) << i;
    const size_t made = reopenTimes->size();
    advance(60'000, 1'000);
    EXPECT_EQ(reopenTimes->size(), made); // given up: nothing more
    EXPECT_TRUE(log.contains(QStringLiteral("💥 Reconexão abandonada após 300 s: Esporte Total HD")));

    // Starting again makes a second player instead of reopening the first, unlike the recovery
    // itself.
    state.playback().restartCurrent();
    test::settle();
    advance(1'000);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_TRUE(state.playback().hasActivePlayer());
    EXPECT_FALSE(state.playback().controlsController()->showError());
    // Masking is for the log alone: the player is given the complete address.
    EXPECT_EQ(players[1]->dataSource(), QStringLiteral("http://127.0.0.1:9/live/joao/s3nh%40/101"));
}

TEST_F(StreamRecoveryTest, OnDemandResumesWhereItWasInSixAttemptsWithoutTouchingTheResumeRecord)
{
    reopenOutcomes = {Outcome::Fail};
    FakeMediaPlayer *player = playing(movie());
    ASSERT_NE(player, nullptr);
    // Position and clock move together for 40 s, as in normal playback, so that a resume position
    // gets saved along the way.
    for (int s = 0; s < 40; ++s) {
        player->advancePosition(1'000);
        advance(1'000);
    }
    // Read before the connection breaks, to compare with the record after the failed recovery.
    const std::optional<qint64> saved = state.resume().loadVideoPosition(QStringLiteral("501"));
    ASSERT_TRUE(saved.has_value());

    // A movie whose connection went away short of its end: a drop, not a completion.
    player->reachEnd();
    test::settle();
    EXPECT_FALSE(player->isCompleted());
    EXPECT_TRUE(state.playback().isReconnecting());
    // Six attempts wait 0, 1, 2, 4, 5 and 5 s, 17 s in all, so two minutes leave ample room for a
    // seventh to show itself.
    advance(120'000, 500);
    // The parentheses build a vector of that many copies of 40'000: each attempt asks for the
    // place where the movie stopped.
    EXPECT_EQ(*player->reopenStarts, std::vector<qint64>(PlaybackUnit::kOnDemandReconnectAttempts, 40'000));
    EXPECT_FALSE(state.playback().isReconnecting());
    EXPECT_TRUE(state.playback().controlsController()->showError());
    EXPECT_EQ(state.resume().loadVideoPosition(QStringLiteral("501")), saved);

    // The real end still completes.
    player->failPlayback({});
    state.playback().restartCurrent();
    test::settle();
    advance(1'000);
    ASSERT_EQ(players.size(), 2u);
    // The restarted movie gets a new player, which is moved once to where the old one stopped.
    EXPECT_EQ(*players[1]->seeks, (std::vector<qint64>{40'000}));
    // Moves by the difference to the current position, so it lands on 119'000 wherever the player
    // stands by now.
    players[1]->advancePosition(119'000 - players[1]->positionMs());
    players[1]->reachEnd();
    EXPECT_TRUE(players[1]->isCompleted());
    EXPECT_FALSE(state.playback().isReconnecting());
}

TEST_F(StreamRecoveryTest, AStallPastTheSettingReconnectsAndMovingVideoDoesNot)
{
    // Must be set before playing(), which is when the player gets its stall time.
    stallMs = 6'000;
    reopenOutcomes = {Outcome::Open};
    FakeMediaPlayer *player = playing(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
    ASSERT_NE(player, nullptr);
    player->play();
    // 100 steps of 100 ms make 10 s, longer than the 6 s stall time, so a watch that ignored the
    // moving position would fire here.
    for (int i = 0; i < 100; ++i) { // moving video: no stall
        player->advancePosition(100);
        advance(100);
    }
    EXPECT_EQ(reopens(player), 0);

    // Paused by the viewer: not a stall.
    player->pause();
    advance(20'000);
    EXPECT_EQ(reopens(player), 0);
    // The count must start afresh on resuming. If the 20 s of pause were included, the reconnect
    // would come at once and not between 5.5 and 6.5 s from here.
    player->play();

    advance(5'500);
    EXPECT_FALSE(state.playback().isReconnecting());
    advance(1'000);
    EXPECT_EQ(reopens(player), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 Reconectando (sem imagem há 6 s), tentativa 1")));
    EXPECT_FALSE(state.playback().isReconnecting()); // it came back at once
}

TEST_F(StreamRecoveryTest, AStreamThatKeepsDroppingRightAfterComingBackStaysOnOneLadder)
{
    // Every reopen works, and the server cuts the stream again at once (a
    // panel that closes after a few KB): the reopens slow down as on the
    // ladder instead of hammering the server.
    reopenOutcomes = {Outcome::Open};
    FakeMediaPlayer *player = playing(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
    ASSERT_NE(player, nullptr);
    const qint64 cut = clock.nowMs();
    player->drop();
    // Each round waits for the stream to come back and then cuts it again with no playing time in
    // between. The inner loop allows 100 steps of 100 ms, 10 s, twice the longest wait on the
    // ladder.
    for (int i = 0; i < 6; ++i) {
        for (int step = 0; step < 100 && state.playback().isReconnecting(); ++step)
            advance(100);
        ASSERT_FALSE(state.playback().isReconnecting());
        player->drop();
    }
    const std::vector<qint64> expected{0, 1'000, 2'000, 4'000, 5'000, 5'000};
    const std::vector<qint64> gaps = reopenGaps(cut);
    // Guards the indexing below; more gaps than expected are accepted.
    ASSERT_GE(gaps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(gaps[i], expected[i]) << i;
        // Time moves in steps of 100 ms, so a reopen may be seen up to one step late: a wait of
        // 1'000 may measure 1'100.
        EXPECT_LE(gaps[i], expected[i] + 100) << i;
    }
}

TEST_F(StreamRecoveryTest, ZapOrCloseDuringARecoveryEndsItAtOnce)
{
    struct Case {
        const char *name;
        std::function<void(StreamRecoveryTest &)> leave;
        // Players made in the whole case: zapping adds one for the new channel, closing adds none.
        size_t players;
    };
    const std::vector<Case> cases{
        {"zap to another channel",
         [](StreamRecoveryTest &t) {
             t.state.playback().playContent(channel(QStringLiteral("Notícias 24h"), QStringLiteral("102")));
         },
         2},
        {"close", [](StreamRecoveryTest &t) { t.state.playback().stopPlayer(); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, and the checks below count players and reopens from zero
        // and look at index 0.
        players.clear();
        reopenTimes->clear();
        // The failure at once leads to a second attempt 1'000 ms later, which then hangs; leaving
        // thus happens while a reopen is still open.
        reopenOutcomes = {Outcome::Fail, Outcome::Hang};
        FakeMediaPlayer *player = playing(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
        ASSERT_NE(player, nullptr);
        player->drop();
        advance(1'500); // the first reopen failed, the second hangs
        ASSERT_TRUE(state.playback().isReconnecting());
        ASSERT_EQ(reopenTimes->size(), 2u);

        c.leave(*this);
        test::settle();
        EXPECT_FALSE(state.playback().isReconnecting());
        // A minute is far longer than any wait on the ladder, so a timer left running would add a
        // reopen here.
        advance(60'000, 1'000);
        EXPECT_EQ(reopenTimes->size(), 2u);
        EXPECT_EQ(players.size(), c.players);
        // The old player may already be deleted, so the null test has to come before the call on
        // it.
        EXPECT_TRUE(players[0].isNull() || players[0]->isDisposed());
    }
}

TEST_F(StreamRecoveryTest, ClosingAPreparingOrWaitingStartGoesIdleAtOnce)
{
    // The two scripts reach the two states in the test's name: a hanging open is still preparing,
    // a failed one is waiting for its next attempt.
    for (const FakeScript &script : {FakeScript::hang(), FakeScript::fail()}) {
        players.clear();
        // Takes the place of the fixture's own factory. The script is captured by copy because the
        // factory stays in the playback unit after this turn of the loop is over.
        state.playback().setPlayerFactory([this, script](const QString &url) {
            auto *player = new FakeMediaPlayer(url, script);
            players.emplace_back(player);
            return player;
        });
        state.playback().playContent(channel(QStringLiteral("Esporte Total HD"), QStringLiteral("101")));
        test::settle();
        // Holds for both scripts: a start that failed and waits to try again still counts as
        // loading.
        ASSERT_TRUE(state.playback().isVideoLoading());
        ASSERT_EQ(players.size(), 1u);

        state.playback().stopPlayer(); // no turn of the event loop in between
        EXPECT_FALSE(state.playback().isVideoLoading());
        EXPECT_FALSE(state.playback().isRetrying());
        test::settle();
        EXPECT_EQ(state.playback().videoController(), nullptr);
        // Five minutes by the clock, to bring out any attempt that was still scheduled when the
        // player was closed.
        advance(300'000, 1'000);
        EXPECT_EQ(players.size(), 1u); // no attempt after it
        EXPECT_FALSE(state.playback().isVideoLoading());
    }
}
