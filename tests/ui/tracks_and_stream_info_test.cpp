// The track menu and the stream information of the player's controls: how a
// track is named, how the engine's figures read (odd ones included), and the
// main screen's QML driven from the keyboard: I toggles the overlay, T opens
// the menu, arrows and Enter choose, Esc closes and the player keeps the keys.

#include "await.h"
#include "core/clock.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "playback/playback_controls.h"
#include "player_screen_state.h"
#include "qml_harness.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using test::FakeMediaPlayer;
using test::FakeScript;
using test::FixtureResponse;

namespace {

// ---- naming a track

struct LabelCase {
    const char *language;
    const char *title;
    int position;
    const char *label;
};

TEST(TrackLabel, LanguageAndTitleAsTheViewerReadsThem)
{
    const LabelCase cases[] = {
        {"por", "Dublado", 1, "Português (Dublado)"},
        {"eng", "Original", 2, "Inglês (Original)"},
        {"pt", "", 1, "Português"},
        {"SPA", "", 1, "Espanhol"},
        {"", "Comentários do diretor", 3, "Comentários do diretor"},
        {"por", "Português", 1, "Português"},               // the title only repeats the language
        {"por", "Português - Dublado", 1, "Português - Dublado"}, // the title already names it
        {"swe", "", 1, "SWE"},                              // a language without a name here: its code
        {"swe", "Svenska", 1, "SWE (Svenska)"},
        {"", "", 2, "Faixa 2"},
        {"und", "", 4, "Faixa 4"}, // "undetermined" names nothing
        {"und", "Narração", 1, "Narração"},
        {"  ", "   ", 1, "Faixa 1"},
    };
    for (const LabelCase &c : cases) {
        MediaTrack t;
        t.id = 9;
        t.language = QString::fromUtf8(c.language);
        t.title = QString::fromUtf8(c.title);
        EXPECT_EQ(PlaybackControls::trackLabel(t, c.position), QString::fromUtf8(c.label))
            << "language '" << c.language << "', title '" << c.title << "'";
    }
}

// ---- the figures

// The overlay's rows as key=value.
QStringList rowsOf(const PlaybackControls &controls)
{
    QStringList out;
    for (const QVariant &v : controls.streamInfo())
        out << v.toMap().value(QStringLiteral("key")).toString() + QLatin1Char('=') + v.toMap().value(QStringLiteral("value")).toString();
    return out;
}

struct StatsCase {
    const char *name;
    MediaStreamStats stats;
    QStringList rows;
};

struct StreamInfoTest : ::testing::Test {
    ManualClock clock;
    ClockOverride useClock{&clock};
};

TEST_F(StreamInfoTest, RowsReadWellForEveryFigureTheEngineMayGive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto stats = [](QString video, QString audio, int w, int h, double fps, double vbr, double abr, double buffered,
                          qint64 dropped) {
        MediaStreamStats s;
        s.videoCodec = std::move(video);
        s.audioCodec = std::move(audio);
        s.width = w;
        s.height = h;
        s.fps = fps;
        s.videoBitrate = vbr;
        s.audioBitrate = abr;
        s.bufferedSeconds = buffered;
        s.droppedFrames = dropped;
        return s;
    };
    const StatsCase cases[] = {
        {"a live HD channel",
         stats(QStringLiteral("hevc"), QStringLiteral("aac"), 1920, 1080, 29.97, 4.2e6, 128e3, 12.34, 3),
         {QStringLiteral("video=H.265 (HEVC)"), QStringLiteral("audio=AAC"), QStringLiteral("resolution=1920 × 1080"),
          QStringLiteral("fps=29,97"), QStringLiteral("bitrate=4,3 Mb/s"), QStringLiteral("buffer=12,3 s"),
          QStringLiteral("dropped=3")}},
        {"a small stream",
         stats(QStringLiteral("h264"), QStringLiteral("mp2"), 720, 576, 25, 850e3, 0, 0.05, 0),
         {QStringLiteral("video=H.264"), QStringLiteral("audio=MP2"), QStringLiteral("resolution=720 × 576"),
          QStringLiteral("fps=25"), QStringLiteral("bitrate=850 kb/s"), QStringLiteral("buffer=0,1 s"),
          QStringLiteral("dropped=0")}},
        {"a radio: audio only, codecs without a known name",
         stats(QString(), QStringLiteral("wmav2"), 0, 0, 0, 0, 96e3, 3, 0),
         {QStringLiteral("video=—"), QStringLiteral("audio=WMAV2"), QStringLiteral("resolution=—"), QStringLiteral("fps=—"),
          QStringLiteral("bitrate=96 kb/s"), QStringLiteral("buffer=3,0 s"), QStringLiteral("dropped=0")}},
        {"nothing known yet", MediaStreamStats{},
         {QStringLiteral("video=—"), QStringLiteral("audio=—"), QStringLiteral("resolution=—"), QStringLiteral("fps=—"),
          QStringLiteral("bitrate=—"), QStringLiteral("buffer=0,0 s"), QStringLiteral("dropped=0")}},
        {"values no engine should give",
         stats(QStringLiteral("h264"), QString(), 1280, 0, nan, inf, -5, nan, -2),
         {QStringLiteral("video=H.264"), QStringLiteral("audio=—"), QStringLiteral("resolution=—"), QStringLiteral("fps=—"),
          QStringLiteral("bitrate=—"), QStringLiteral("buffer=0,0 s"), QStringLiteral("dropped=0")}},
        {"a tiny bitrate", stats(QStringLiteral("h264"), QString(), 2, 2, 0.4, 200, 0, 0, 0),
         {QStringLiteral("video=H.264"), QStringLiteral("audio=—"), QStringLiteral("resolution=2 × 2"),
          QStringLiteral("fps=0,4"), QStringLiteral("bitrate=1 kb/s"), QStringLiteral("buffer=0,0 s"),
          QStringLiteral("dropped=0")}},
    };
    for (const StatsCase &c : cases) {
        FakeMediaPlayer player(QStringLiteral("http://example.invalid/live/1.ts"), FakeScript::open());
        PlaybackControls controls(&player, {});
        player.provideStreamStats(c.stats);
        EXPECT_EQ(rowsOf(controls), c.rows) << c.name;
    }
}

TEST_F(StreamInfoTest, OverlayHearsOfNewFiguresOnceASecondAndTogglesOff)
{
    FakeMediaPlayer player(QStringLiteral("http://example.invalid/live/1.ts"), FakeScript::open());
    PlaybackControls controls(&player, {});
    QSignalSpy refreshed(&controls, &PlaybackControls::streamInfoChanged);
    EXPECT_FALSE(controls.streamInfoVisible());
    controls.toggleStreamInfo();
    EXPECT_TRUE(controls.streamInfoVisible());

    // Figures change with every frame; the overlay redraws once a second.
    MediaStreamStats s;
    s.videoCodec = QStringLiteral("h264");
    for (int frame = 0; frame < 50; ++frame) {
        s.bufferedSeconds = 2.0 + frame * 0.04;
        player.provideStreamStats(s);
        clock.advance(40);
        EXPECT_EQ(refreshed.size(), (frame * 40 + 40) / 1000) << "after frame " << frame;
    }
    EXPECT_TRUE(rowsOf(controls).contains(QStringLiteral("buffer=4,0 s"))) << rowsOf(controls).join(' ').toStdString();

    // Figures that stay the same are not announced again.
    player.provideStreamStats(s);
    clock.advance(5000);
    EXPECT_EQ(refreshed.size(), 2);

    controls.toggleStreamInfo();
    EXPECT_FALSE(controls.streamInfoVisible());
}

// ---- the main screen from the keyboard

std::vector<MediaTrack> tracks(std::initializer_list<std::tuple<int, const char *, const char *, bool>> list)
{
    std::vector<MediaTrack> out;
    for (const auto &[id, language, title, selected] : list) {
        MediaTrack t;
        t.id = id;
        t.language = QString::fromUtf8(language);
        t.title = QString::fromUtf8(title);
        t.selected = selected;
        out.push_back(t);
    }
    return out;
}

QString selectedOf(const std::vector<MediaTrack> &list)
{
    for (const MediaTrack &t : list)
        if (t.selected)
            return QString::number(t.id);
    return QStringLiteral("none");
}

struct TracksQmlTest : ::testing::Test {
    // Time moves only when the test moves it: the controls' auto-hide must
    // not run while the keys are checked, however slow the machine.
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;

    void SetUp() override
    {
        server.route(QStringLiteral("/player_api.php"), [](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            if (action.isEmpty() || action == QLatin1String("get_user_info"))
                return FixtureResponse::json(R"({"user_info":{"username":"demo","auth":1,"status":"Active"},"server_info":{}})");
            const auto answer = test::screenCatalogueAnswer(action, r.queryValue(QStringLiteral("category_id")));
            return FixtureResponse::json(answer ? *answer : QByteArray("[]"));
        });
    }

    QString approvalJson() const
    {
        nlohmann::ordered_json a{{"success", true},
                                 {"is_approved", true},
                                 {"xtream_config",
                                  {{"server", server.baseUrl().toStdString()},
                                   {"username", "demo"},
                                   {"password", "s3cr3t-pw"},
                                   {"playlist_type", "xtream"}}},
                                 {"provider", {{"provider_name", "Demo TV"}, {"primary_color", "#1E88E5"}}}};
        return QString::fromStdString(a.dump());
    }
};

bool visible(test::QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->isVisible();
}
bool hasFocus(test::QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item && item->hasActiveFocus();
}
QString text(test::QmlHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

using test::unnamedInteractive;

TEST_F(TracksQmlTest, OverlayWithIAndTrackMenuFromTheKeyboard)
{
    test::QmlHarness h;
    {
        // A QML error fails here with its text, not inside the engine.
        QQmlComponent check(&h.engine());
        check.setData("import Zelmora\nPlayerScreen {}", QUrl(QStringLiteral("qrc:/Zelmora/test/Check.qml")));
        QStringList errors;
        for (const QQmlError &e : check.errors())
            errors << e.toString();
        ASSERT_TRUE(check.isReady()) << errors.join('\n').toStdString();
    }
    ASSERT_TRUE(h.loadInline("import Zelmora\nPlayerScreen {}", {{QStringLiteral("approvalJson"), approvalJson()}}))
        << h.errors().join('\n').toStdString();
    h.window()->resize(1280, 720);
    qobject_cast<QQuickItem *>(h.root())->setSize({1280, 720});
    auto *st = qobject_cast<PlayerScreenState *>(h.findObject(QStringLiteral("playerScreenState")));
    ASSERT_TRUE(st);
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() > 0 && !st->browsing().isLoadingContent(); })) << log.text().toStdString();

    QPointer<FakeMediaPlayer> player;
    st->playback().setPlayerFactory([&](const QString &url) {
        player = new FakeMediaPlayer(url, FakeScript::open());
        player->provideTracks(tracks({{1, "por", "Dublado", true}, {2, "eng", "", false}}), tracks({{3, "por", "", false}}));
        return player.data();
    });
    st->activateAt(0);
    test::advanceInSteps(clock, 1'000); // the settle pause before the open
    ASSERT_TRUE(test::waitUntil([&] { return st->playback().hasActivePlayer() && visible(h, QStringLiteral("videoControls")); }))
        << log.text().toStdString();
    h.find(QStringLiteral("playerArea"))->forceActiveFocus();
    ASSERT_TRUE(hasFocus(h, QStringLiteral("playerArea")));

    // I shows the figures the player publishes, and hides them again.
    EXPECT_FALSE(visible(h, QStringLiteral("streamInfoOverlay")));
    h.keyClick(Qt::Key_I);
    ASSERT_TRUE(visible(h, QStringLiteral("streamInfoOverlay")));
    EXPECT_EQ(text(h, QStringLiteral("streamInfo_resolution")), QStringLiteral("—"));
    MediaStreamStats stats;
    stats.videoCodec = QStringLiteral("h264");
    stats.width = 1280;
    stats.height = 720;
    stats.fps = 50;
    player->provideStreamStats(stats);
    test::advanceInSteps(clock, 1'000); // the overlay redraws once a second
    EXPECT_TRUE(test::waitUntil([&] { return text(h, QStringLiteral("streamInfo_resolution")) == QStringLiteral("1280 × 720"); }));
    EXPECT_EQ(text(h, QStringLiteral("streamInfo_fps")), QStringLiteral("50"));
    EXPECT_EQ(text(h, QStringLiteral("streamInfo_video")), QStringLiteral("H.264"));
    h.keyClick(Qt::Key_I);
    EXPECT_FALSE(visible(h, QStringLiteral("streamInfoOverlay")));

    // T opens the menu on the audio track playing, with the keyboard in it.
    // (The control bar fades in over 200 ms of the toolkit's own time.)
    EXPECT_TRUE(test::waitUntil([&] { return visible(h, QStringLiteral("tracksButton")); }));
    EXPECT_FALSE(visible(h, QStringLiteral("trackMenu")));
    h.keyClick(Qt::Key_T);
    ASSERT_TRUE(visible(h, QStringLiteral("trackMenu")));
    EXPECT_TRUE(hasFocus(h, QStringLiteral("trackList")));
    EXPECT_EQ(text(h, QStringLiteral("trackOption_audio_2")), QStringLiteral("Inglês"));
    EXPECT_EQ(text(h, QStringLiteral("trackOption_subtitle_0")), QStringLiteral("Desligado"));
    EXPECT_EQ(text(h, QStringLiteral("trackOption_subtitle_3")), QStringLiteral("Português"));
    EXPECT_EQ(h.find(QStringLiteral("trackList"))->property("currentIndex").toInt(), 0);
    EXPECT_EQ(unnamedInteractive(h.find(QStringLiteral("playerArea"))), QStringList());

    // Other changes of the screen (a list loading, the player announced
    // again) leave the menu open.
    st->browsing().setLoadingContent(true);
    st->browsing().setLoadingContent(false);
    emit st->playback().playerChanged();
    EXPECT_TRUE(visible(h, QStringLiteral("trackMenu")));
    EXPECT_TRUE(hasFocus(h, QStringLiteral("trackList")));

    // Down and Enter: the second audio track; the menu closes and the player has the keys again.
    const int volume = player->volume();
    h.keyClick(Qt::Key_Down);
    h.keyClick(Qt::Key_Return);
    EXPECT_EQ(selectedOf(player->audioTracks()), QStringLiteral("2"));
    EXPECT_EQ(player->volume(), volume); // the arrows moved in the menu, not the volume
    EXPECT_FALSE(visible(h, QStringLiteral("trackMenu")));
    EXPECT_TRUE(hasFocus(h, QStringLiteral("playerArea")));

    // Again: it opens on the new audio track; down past "Desligado" to the subtitle, Space chooses.
    h.keyClick(Qt::Key_T);
    ASSERT_TRUE(visible(h, QStringLiteral("trackMenu")));
    EXPECT_EQ(h.find(QStringLiteral("trackList"))->property("currentIndex").toInt(), 1);
    h.keyClick(Qt::Key_Down);
    h.keyClick(Qt::Key_Down);
    h.keyClick(Qt::Key_Space);
    EXPECT_EQ(selectedOf(player->subtitleTracks()), QStringLiteral("3"));
    EXPECT_FALSE(player->isPaused()) << "Space chose in the menu, it did not pause";

    // "Desligado", just below the audio track playing, turns the subtitles off.
    h.keyClick(Qt::Key_T);
    h.keyClick(Qt::Key_Down);
    h.keyClick(Qt::Key_Return);
    EXPECT_EQ(selectedOf(player->subtitleTracks()), QStringLiteral("none"));
    EXPECT_EQ(selectedOf(player->audioTracks()), QStringLiteral("2"));

    // Esc closes the menu without choosing and without leaving the player; so does T.
    for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_T}) {
        h.keyClick(Qt::Key_T);
        ASSERT_TRUE(visible(h, QStringLiteral("trackMenu")));
        h.keyClick(Qt::Key_Up);
        h.keyClick(close);
        EXPECT_FALSE(visible(h, QStringLiteral("trackMenu")));
        EXPECT_TRUE(hasFocus(h, QStringLiteral("playerArea")));
        EXPECT_EQ(selectedOf(player->audioTracks()), QStringLiteral("2"));
    }
    h.keyClick(Qt::Key_Space);
    EXPECT_TRUE(player->isPaused());

    // The button and a click on an entry work too.
    ASSERT_TRUE(test::waitUntil([&] { return visible(h, QStringLiteral("tracksButton")); }));
    ASSERT_TRUE(h.click(QStringLiteral("tracksButton")));
    ASSERT_TRUE(visible(h, QStringLiteral("trackMenu")));
    ASSERT_TRUE(h.click(QStringLiteral("trackOption_audio_1")));
    EXPECT_EQ(selectedOf(player->audioTracks()), QStringLiteral("1"));
    EXPECT_FALSE(visible(h, QStringLiteral("trackMenu")));
    ASSERT_TRUE(h.click(QStringLiteral("streamInfoButton")));
    EXPECT_TRUE(visible(h, QStringLiteral("streamInfoOverlay")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-pw")));
}

} // namespace
