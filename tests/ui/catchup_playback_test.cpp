// Catch-up playback on the main screen: the normal start with its title and
// badge, seeks that ask the archive again from the new minute in the same
// player, the next programme at the end, back to live, and nothing stored;
// scripted players and the manual clock.

#include "main_screen_fixture.h"
#include "services/catchup/catchup_address.h"
#include "services/xtream_service.h"

#include <gtest/gtest.h>

using namespace content;

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// The fixture's clock starts at 2023-11-14 22:13:20 UTC; New York is at UTC-5.
QDateTime utc(int day, int h, int m) { return QDateTime(QDate(2023, 11, day), QTime(h, m), QTimeZone::utc()).toLocalTime(); }

EpgProgram programme(const char *title, QDateTime start, QDateTime end)
{
    EpgProgram p;
    p.title = q(title);
    p.start = start;
    p.end = end;
    return p;
}

const QString kBase = q("http://127.0.0.1:9");

struct CatchupPlaybackTest : ::testing::Test, test::MainScreen {
    Channel channel = test::liveChannel(q("Esporte Total"), q("101"));
    // Yesterday, at irregular minutes.
    EpgProgram first = programme("Gols da Rodada", utc(13, 20, 7), utc(13, 21, 0));
    EpgProgram second = programme("Mesa Redonda", utc(13, 21, 0), utc(13, 21, 41));

    void SetUp() override
    {
        useAccount(kBase);
        channel.archiveDays = 7;
        // The panel's zone and form as a user info answer and a first start left them.
        auto catchupState = state.browsing().playlistService()->catchupState();
        catchupState->zone = PanelTimeZone(QTimeZone("America/New_York"));
        catchupState->form = CatchupForm::Path;
    }
    void TearDown() override { close(); }

    CatchupUnit &catchup() { return state.catchup(); }
    void play(const EpgProgram &p, QDateTime from = {})
    {
        catchup().play(channel, p, {first, second}, from);
        test::settle();
        advance(1'000);
    }
    test::FakeMediaPlayer *player() { return players.empty() ? nullptr : players.back().data(); }
};

} // namespace

TEST_F(CatchupPlaybackTest, APastProgrammePlaysThroughTheNormalStartAndLeavesNothingStored)
{
    catchup().play(channel, first, {first, second});
    test::settle();
    // The preparing panel with the programme's title, as for any start.
    EXPECT_TRUE(state.playback().isVideoLoading());
    EXPECT_EQ(state.playback().currentTitle(), q("Esporte Total – Gols da Rodada"));
    advance(1'000);

    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.back(), kBase + q("/timeshift/joao/s3nh%40/58/2023-11-13:15-07/101.ts"));
    ASSERT_NE(state.playback().controlsController(), nullptr);
    EXPECT_FALSE(state.playback().isVideoLoading());
    EXPECT_TRUE(catchup().isActive());
    EXPECT_EQ(catchup().startLabel(), first.start.toString(q("HH:mm")));
    EXPECT_EQ(catchup().endLabel(), first.end.toString(q("HH:mm")));
    EXPECT_EQ(catchup().fraction(), 0.0);
    EXPECT_EQ(state.playback().currentDescription(),
              q("Reprise · %1, %2 – %3")
                  .arg(first.start.toString(q("dd/MM")), first.start.toString(q("HH:mm")), first.end.toString(q("HH:mm"))));
    // The log has the address with the password masked.
    EXPECT_TRUE(log.contains(q("/timeshift/joao/")));
    EXPECT_FALSE(log.contains(q("s3nh@")));

    // Twenty minutes of it: no saved position, no continue-watching entry.
    for (int i = 0; i < 20; ++i) {
        player()->advancePosition(60'000);
        advance(60'000, 5'000);
    }
    EXPECT_EQ(catchup().positionLabel(), utc(13, 20, 27).toString(q("HH:mm:ss")));
    EXPECT_NEAR(catchup().fraction(), 20.0 / 53.0, 0.001);
    EXPECT_EQ(state.resume().loadVideoPosition(channel.id), std::nullopt);
    EXPECT_TRUE(state.continueWatching().entries(kLive).empty());
    EXPECT_TRUE(state.continueWatching().entries(kMovie).empty());
}

TEST_F(CatchupPlaybackTest, SeeksAskTheArchiveFromTheNewMinuteInTheSamePlayer)
{
    play(first);
    ASSERT_NE(player(), nullptr);
    test::FakeMediaPlayer *shown = player();
    player()->advancePosition(10 * 60'000 + 30'000); // 20:17:30

    // Three presses in a row are asked for once, after they settle.
    catchup().seekRelative(1);
    catchup().seekRelative(1);
    catchup().seekRelative(1);
    EXPECT_EQ(catchup().positionLabel(), utc(13, 20, 20).addSecs(30).toString(q("HH:mm:ss")));
    advance(CatchupUnit::kSeekSettleMs);
    test::settle();
    EXPECT_EQ(players.size(), 1u) << "the picture stays: the same player opens the new address";
    EXPECT_EQ(player(), shown);
    EXPECT_EQ(shown->dataSource(), kBase + q("/timeshift/joao/s3nh%40/45/2023-11-13:15-20/101.ts"));
    EXPECT_EQ(*shown->reopenStarts, std::vector<qint64>{0}) << "no byte ranges: from the start of the new address";
    EXPECT_EQ(catchup().positionLabel(), utc(13, 20, 20).toString(q("HH:mm:ss")));

    // The bar: half the programme, to the minute.
    catchup().seekToFraction(0.5);
    test::settle();
    EXPECT_EQ(shown->dataSource(), kBase + q("/timeshift/joao/s3nh%40/32/2023-11-13:15-33/101.ts"));
    // Back past the start stays at the start.
    for (int i = 0; i < 40; ++i)
        catchup().seekRelative(-1);
    advance(CatchupUnit::kSeekSettleMs);
    test::settle();
    EXPECT_EQ(shown->dataSource(), kBase + q("/timeshift/joao/s3nh%40/58/2023-11-13:15-07/101.ts"));
    // A retry after a failure opens the address playing now.
    EXPECT_EQ(players.size(), 1u);
}

TEST_F(CatchupPlaybackTest, ADroppedArchiveReconnectsWhereItWas)
{
    play(first);
    test::FakeMediaPlayer *shown = player();
    shown->advancePosition(25 * 60'000 + 40'000); // 20:32:40
    shown->drop();
    test::settle();
    advance(1'000);
    // The same player reopens, from the minute it was at, for what is left.
    EXPECT_EQ(players.size(), 1u);
    EXPECT_EQ(shown->dataSource(), kBase + q("/timeshift/joao/s3nh%40/33/2023-11-13:15-32/101.ts"));
    ASSERT_FALSE(shown->reopenStarts->empty());
    EXPECT_EQ(shown->reopenStarts->back(), 0);
    EXPECT_EQ(catchup().positionLabel(), utc(13, 20, 32).toString(q("HH:mm:ss")));
}

TEST_F(CatchupPlaybackTest, TheNextProgrammeFollowsWithABannerAndBackToLivePlaysTheChannel)
{
    play(first);
    player()->advancePosition(53 * 60'000);
    test::settle();
    advance(1'000);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls.back(), kBase + q("/timeshift/joao/s3nh%40/46/2023-11-13:16-00/101.ts"));
    EXPECT_EQ(state.playback().currentTitle(), q("Esporte Total – Mesa Redonda"));
    EXPECT_TRUE(catchup().bannerShown());
    EXPECT_EQ(catchup().bannerTitle(), q("Mesa Redonda"));
    advance(CatchupUnit::kBannerMs);
    EXPECT_FALSE(catchup().bannerShown());

    // "Voltar ao vivo": the channel's live address, the catch-up over.
    catchup().backToLive();
    test::settle();
    advance(1'000);
    EXPECT_EQ(urls.back(), kBase + q("/live/joao/s3nh%40/101"));
    EXPECT_FALSE(catchup().isActive());
    EXPECT_EQ(state.playback().currentTitle(), q("Esporte Total"));
}

TEST_F(CatchupPlaybackTest, TheProgrammeOnAirPlaysFromItsStartForItsWholeLengthAndAnotherStartEndsIt)
{
    // On air since 21:53 UTC (20 minutes ago), until 22:53: the whole hour is asked for.
    const EpgProgram onAir = programme("Jornal da Noite", utc(14, 21, 53), utc(14, 22, 53));
    play(onAir);
    EXPECT_EQ(urls.back(), kBase + q("/timeshift/joao/s3nh%40/65/2023-11-14:16-53/101.ts"));
    // Forward never goes past what the archive holds yet.
    for (int i = 0; i < 30; ++i)
        catchup().seekRelative(1);
    advance(CatchupUnit::kSeekSettleMs);
    test::settle();
    EXPECT_EQ(player()->dataSource(), kBase + q("/timeshift/joao/s3nh%40/46/2023-11-14:17-12/101.ts"));

    state.playback().playContent(channel);
    test::settle();
    EXPECT_FALSE(catchup().isActive());
}
