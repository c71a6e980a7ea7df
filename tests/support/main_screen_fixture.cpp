/*
 * Builds catalogue records for tests and wires a player screen state to recorders. The player
 * factory picks a script, lets the test prepare the player, then appends one entry to each of four
 * parallel lists, so index n means the same player in all of them. Signal handlers append what the
 * screen announces to string lists. close() disposes the state first and then runs the clock on.
 */
#include "main_screen_fixture.h"

#include "core/http_client.h"
#include "services/xtream_service.h"

#include <gtest/gtest.h>

namespace test {

Channel liveChannel(const QString &name, std::optional<QString> streamId, std::optional<QString> id)
{
    Channel c;
    // Stream id "7" without an id gives "ch-7"; with neither it is "ch-x". This has to come before
    // streamId is moved from below.
    c.id = id.value_or(QStringLiteral("ch-") + streamId.value_or(QStringLiteral("x")));
    c.name = name;
    c.streamId = std::move(streamId);
    return c;
}

VodItem vodMovie(const QString &streamId, const QString &name, const QString &plot)
{
    VodItem m;
    m.id = streamId;
    m.streamId = streamId;
    m.name = name;
    if (!plot.isEmpty())
        m.plot = plot;
    return m;
}

SeriesItem seriesItem(const QString &seriesId, const QString &name, const QString &cover)
{
    SeriesItem s;
    s.id = seriesId;
    s.seriesId = seriesId;
    s.name = name;
    if (!cover.isEmpty())
        s.cover = cover;
    return s;
}

MainScreen::MainScreen()
{
    state.playback().setPlayerFactory([this](const QString &url) {
        // The count of players made so far is the index, capped at the last script: with two
        // scripts the third player gets min(2, 1) = 1. The empty check guards size() - 1, which
        // would wrap round at zero.
        const FakeScript script =
            scripts.empty() ? FakeScript::open() : scripts[std::min(players.size(), scripts.size() - 1)];
        auto *player = new FakeMediaPlayer(url, script);
        if (preparePlayer)
            preparePlayer(*player);
        players.emplace_back(player);
        seeks.push_back(player->seeks);
        createdAt.push_back(clock.nowMs());
        urls << url;
        return player;
    });
    QObject::connect(&state, &PlayerScreenState::snackBar,
                     [this](const QString &message, const QString &, int) { snacks << message; });
    QObject::connect(&state, &PlayerScreenState::offlineDialog, [this](const QString &title) { offlineDialogs << title; });
    QObject::connect(&state, &PlayerScreenState::continueDialog, [this](const QString &title, const QString &position) {
        continueDialogs << title + QStringLiteral(" | ") + position;
    });
    QObject::connect(&state, &PlayerScreenState::nextEpisodeDialog, [this](const QString &series, const QString &next) {
        nextDialogs << series + QStringLiteral(" | ") + next;
    });
}

void MainScreen::useAccount(const QString &baseUrl)
{
    state.browsing().setPlaylistService(
        std::make_shared<XtreamService>(baseUrl, QStringLiteral("joao"), QStringLiteral("s3nh@")));
}

void MainScreen::close()
{
    state.dispose();
    advance(60'000, 1'000);
    // EXPECT_TRUE records a failure without returning, so a request still in flight marks the test
    // as failed but lets it run on.
    EXPECT_TRUE(waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}

} // namespace test
