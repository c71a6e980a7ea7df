// Test helper: plays a 100-minute movie with a scripted player in a real
// store at argv[1], moving product time and the position 5 s per step, and
// prints the stored position after each step. The crash test kills it with
// SIGKILL and reads the store afterwards.
#include "core/clock.h"
#include "core/preferences_store.h"
#include "fake_media_player.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"

#include <QCoreApplication>
#include <cstdio>

#include <nlohmann/json.hpp>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    PreferencesStore store(QString::fromLocal8Bit(argv[1]));
    PreferencesStore::setInstance(&store);
    ManualClock clock(1'700'000'000'000);
    ClockOverride useClock(&clock);
    // The tests' own helpers live beside their main(); this program has its own.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    };

    PlayerScreenState state;
    state.initializePreferences();
    state.browsing().setPlaylistService(
            std::make_shared<XtreamService>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("u"), QStringLiteral("p")));
    QPointer<test::FakeMediaPlayer> player;
    state.playback().setPlayerFactory([&player](const QString &url) {
        player = new test::FakeMediaPlayer(url, test::FakeScript::open(100 * 60'000));
        return player.data();
    });
    VodItem movie;
    movie.id = movie.streamId = QStringLiteral("501");
    movie.name = QStringLiteral("Filme");
    state.playback().playContent(movie);
    for (int i = 0; i < 20; ++i) {
        clock.advance(100);
        settle();
    }
    for (;;) {
        for (int i = 0; i < 10; ++i) {
            if (player)
                player->advancePosition(500);
            clock.advance(500);
            settle();
        }
        const auto text = store.getString(QStringLiteral("video_position_501"));
        const long long position =
            text.ok() ? nlohmann::json::parse(text.value.toStdString()).value("position", 0LL) : 0LL;
        std::printf("position %lld\n", position);
        std::fflush(stdout);
    }
}
