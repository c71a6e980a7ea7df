#pragma once

// The main screen's state as the feature tests start from it: product time on
// a ManualClock, a real store in a temporary folder, the log captured, players
// scripted behind the MediaPlayer interface, what the screen tells the viewer
// recorded, and the closing that leaves no coroutine waiting. Also the records
// the tests play.

#include "await.h"
#include "core/clock.h"
#include "fake_media_player.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "store_fixture.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace test {

// A live channel; its id is "ch-" and the stream id unless one is given.
Channel liveChannel(const QString &name, std::optional<QString> streamId, std::optional<QString> id = std::nullopt);
// A movie whose id is its stream id.
VodItem vodMovie(const QString &streamId, const QString &name, const QString &plot = {});
SeriesItem seriesItem(const QString &seriesId, const QString &name, const QString &cover = {});

class MainScreen {
public:
    static constexpr qint64 kStartMs = 1'700'000'000'000;

    // Installs the player factory and the recorders; the screen has no account yet.
    MainScreen();
    MainScreen(const MainScreen &) = delete;
    MainScreen &operator=(const MainScreen &) = delete;

    ManualClock clock{kStartMs};
    ClockOverride useClock{&clock};
    TempStore store;
    LogCapture log;
    PlayerScreenState state;

    // Each player plays scripts[n] (the last one repeats; none: it opens),
    // after preparePlayer, when set, has seen it.
    std::vector<FakeScript> scripts;
    std::function<void(FakeMediaPlayer &)> preparePlayer;
    // Of every player made, in order: the player, its seeks, its creation's
    // product time and its address.
    std::vector<QPointer<FakeMediaPlayer>> players;
    std::vector<std::shared_ptr<std::vector<qint64>>> seeks;
    std::vector<qint64> createdAt;
    QStringList urls;
    // What the screen told the viewer: message bars, "Conteúdo Indisponível"
    // titles, resume questions ("title | position") and next-episode offers
    // ("series | next").
    QStringList snacks;
    QStringList offlineDialogs;
    QStringList continueDialogs;
    QStringList nextDialogs;

    // The account's service; by default on a closed port (no server answers).
    void useAccount(const QString &baseUrl = QStringLiteral("http://127.0.0.1:9"));
    void advance(qint64 ms, qint64 step = 100) { advanceInSteps(clock, ms, step); }
    // The screen closes as when the viewer leaves it. Before the clock goes,
    // a start still in its settle pause wakes, finds the screen closed and
    // stops, and requests still under way end: no coroutine is left waiting.
    void close();
};

} // namespace test
