// The main screen from a remote's keys, through its QML against a loopback
// Xtream server with a small live catalogue (tests/data/remote): Enter and
// Space on the tile of what plays, the track menu's arrows.
#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "qml_harness.h"
#include "qml_queries.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QTest>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FakeMediaPlayer;
using test::FakeScript;
using test::FixtureResponse;

namespace {

// The live list's channels in their order: their numbers are the panel's
// num (7, 8, 12, 1234), else the position (the third one is 3).
const QStringList kChannels{QStringLiteral("Canal Sete"), QStringLiteral("Canal Oito"), QStringLiteral("Sem Número"),
                            QStringLiteral("Canal Doze"), QStringLiteral("Canal Mil")};

// Members are built from top to bottom and destroyed in reverse, so the clock, store, server and
// log exist before a screen does. h and st stay null until open() runs, so a test calls it before
// the helpers that read the screen.
struct RemoteKeysTest : ::testing::Test {
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    std::unique_ptr<test::QmlHarness> h;
    PlayerScreenState *st = nullptr;
    // Grows by one for each player the factory makes and is not trimmed when a player closes, so
    // its size counts starts, not open players. The QPointers do not own the players and turn null
    // when one is deleted.
    std::vector<QPointer<FakeMediaPlayer>> players;

    void SetUp() override
    {
        // Requests without an action get the same account answer as get_user_info, and an action
        // not named here gets an empty list.
        server.route(QStringLiteral("/player_api.php"), [](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            if (action.isEmpty() || action == QLatin1String("get_user_info"))
                return FixtureResponse::json(R"({"user_info":{"username":"demo","auth":1,"status":"Active"},"server_info":{}})");
            if (action == QLatin1String("get_live_categories"))
                return FixtureResponse::json(test::testData(QStringLiteral("remote/live_categories.json")));
            if (action != QLatin1String("get_live_streams"))
                return FixtureResponse::json("[]");
            const QString category = r.queryValue(QStringLiteral("category_id"));
            Json kept = Json::array();
            for (const auto &item : Json::parse(test::testData(QStringLiteral("remote/live_streams.json")).toStdString())) {
                // Without a category_id in the request the whole catalogue is returned; with one,
                // only the rows of that category. A row that has no category_id reads as an empty
                // string and so appears only in the unfiltered list.
                if (category.isEmpty() || item.value("category_id", "") == category.toStdString())
                    kept.push_back(item);
            }
            return FixtureResponse::json(QByteArray::fromStdString(kept.dump()));
        });
    }
    void TearDown() override
    {
        // The screen goes first, so that it cannot start new requests; the wait then lets those
        // under way finish while the server member still exists.
        h.reset();
        EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
    }

    QString approvalJson() const
    {
        Json a{{"success", true},
               {"is_approved", true},
               {"xtream_config",
                {{"server", server.baseUrl().toStdString()}, {"username", "demo"}, {"password", "s3cr3t-pw"}, {"playlist_type", "xtream"}}},
               {"provider", {{"provider_name", "Demo TV"}, {"primary_color", "#1E88E5"}}}};
        return QString::fromStdString(a.dump());
    }

    // The screen in a landscape window with the live list loaded, players
    // that open at once with two audio tracks and a subtitle, and the
    // keyboard on the list.
    void open()
    {
        h = std::make_unique<test::QmlHarness>();
        ASSERT_TRUE(h->loadInline("import Zelmora\nPlayerScreen {}", {{QStringLiteral("approvalJson"), approvalJson()}}))
            << h->errors().join('\n').toStdString();
        h->window()->resize(1280, 720);
        qobject_cast<QQuickItem *>(h->root())->setSize({1280, 720});
        st = test::screenStateOf(*h);
        ASSERT_TRUE(st);
        // Both conditions count: the five rows show that the catalogue has arrived, and the named
        // layout that the landscape size has taken effect. Keys sent earlier could meet an empty
        // list.
        ASSERT_TRUE(test::waitUntil([&] {
            return st->contentModel()->rowCount() == int(kChannels.size()) && h->find(QStringLiteral("layoutLandscape"));
        })) << log.text().toStdString();
        // Set before the first key is sent, so that a channel opened by a test gets a fake player
        // and an entry in players. The lambda keeps this, so the screen has to go before the
        // fixture does, as TearDown() ensures.
        st->playback().setPlayerFactory([this](const QString &url) {
            auto *p = new FakeMediaPlayer(url, FakeScript::open());
            MediaTrack a1, a2, s1;
            a1.id = 1, a1.language = QStringLiteral("por"), a1.selected = true;
            a2.id = 2, a2.language = QStringLiteral("eng");
            s1.id = 3, s1.language = QStringLiteral("por");
            p->provideTracks({a1, a2}, {s1});
            players.emplace_back(p);
            return p;
        });
        h->find(QStringLiteral("contentList"))->forceActiveFocus();
        ASSERT_TRUE(hasFocus(QStringLiteral("contentList")));
    }

    // The channel named opens: its player, past the settling pause, plays.
    ::testing::AssertionResult playing(const QString &name)
    {
        // The settling pause runs on the manual clock, so this takes two stages: wait until the
        // title and the controller are there, then move the clock by kSettleMs and wait for the
        // player to become active. Moving the clock before the channel has opened would spend the
        // pause too early. The title is compared too, so a player left from an earlier channel
        // does not pass.
        const bool started = test::waitUntil([&] { return st->playback().currentTitle() == name && st->playback().videoController(); });
        if (started) {
            test::advanceInSteps(clock, PlaybackUnit::kSettleMs);
            if (test::waitUntil([&] { return st->playback().hasActivePlayer(); }))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "not playing " << name.toStdString() << " but "
                                             << st->playback().currentTitle().toStdString() << "\n"
                                             << log.text().toStdString();
    }
    int currentRow() const { return h->find(QStringLiteral("contentList"))->property("currentIndex").toInt(); }
    bool hasFocus(const QString &name) const { return test::itemHasFocus(*h, name); }
    bool visible(const QString &name) const { return test::itemVisible(*h, name); }
    QString text(const QString &name) const { return test::itemText(*h, name); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { h->keyClick(k, modifiers); }
};

} // namespace

TEST_F(RemoteKeysTest, EnterAndSpaceOnTheTileOfWhatPlaysNeverRestartIt)
{
    open();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Oito")));
    ASSERT_EQ(players.size(), 1u);
    // Kept to compare identity: a restart would show as another controller or as a second entry in
    // players, even if the title stayed the same.
    MediaPlayer *player = st->playback().videoController();

    // Keys on the playing tile, from the list: what each does, and never a new start.
    struct Case {
        const char *what;
        Qt::Key key;
        bool paused;
        bool intoPlayer;
    };
    // The cases run in order on one player, each starting from the state the one before left:
    // paused, playing, paused, playing. Enter has to be last, since it moves the keyboard off the
    // list and the loop asserts at its top that the list has it.
    const Case cases[] = {
        {"Space pauses", Qt::Key_Space, true, false},
        {"K resumes", Qt::Key_K, false, false},
        {"K pauses", Qt::Key_K, true, false},
        {"Space resumes", Qt::Key_Space, false, false},
        {"Enter goes into the player in full screen", Qt::Key_Return, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hasFocus(QStringLiteral("contentList")));
        ASSERT_EQ(currentRow(), 1);
        key(c.key);
        EXPECT_EQ(player->isPaused(), c.paused);
        EXPECT_EQ(st->playback().videoController(), player);
        EXPECT_EQ(players.size(), 1u);
        EXPECT_EQ(hasFocus(QStringLiteral("playerArea")), c.intoPlayer);
        EXPECT_EQ(st->playback().fullScreen(), c.intoPlayer);
    }
    EXPECT_EQ(h->find(QStringLiteral("playerArea"))->width(), qobject_cast<QQuickItem *>(h->root())->width());

    // Esc twice: out of full screen, back to the list; Space and Enter on
    // another tile still play it.
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    ASSERT_TRUE(hasFocus(QStringLiteral("contentList")));
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    ASSERT_TRUE(playing(QStringLiteral("Sem Número")));
    EXPECT_EQ(players.size(), 2u);
    EXPECT_FALSE(st->playback().fullScreen());
    // Moves only the cursor, back to Canal Oito, while Sem Número goes on playing. K then meets a
    // tile that is not the playing one, and Enter opens that tile as the third player.
    key(Qt::Key_Up);
    key(Qt::Key_K); // not what plays: nothing
    EXPECT_EQ(players.size(), 2u);
    EXPECT_FALSE(st->playback().videoController()->isPaused());
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Oito")));
    EXPECT_EQ(players.size(), 3u);
}

TEST_F(RemoteKeysTest, TheTrackMenuKeepsUpAndDownAtItsEnds)
{
    open();
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Sete")));
    key(Qt::Key_Right);
    ASSERT_TRUE(hasFocus(QStringLiteral("playerArea")));
    MediaPlayer *player = st->playback().videoController();
    ASSERT_EQ(player->volume(), 100);
    key(Qt::Key_Down); // the menu closed: the volume
    ASSERT_EQ(player->volume(), 95);

    key(Qt::Key_T);
    ASSERT_TRUE(visible(QStringLiteral("trackMenu")));
    QQuickItem *list = h->find(QStringLiteral("trackList"));
    ASSERT_TRUE(list);
    const int options = list->property("count").toInt();
    ASSERT_EQ(options, 4); // two audio tracks, subtitles off and one subtitle
    // Down past the last option and Up past the first: the menu's cursor only.
    struct Case {
        Qt::Key key;
        int presses;
        int row;
    };
    // Six presses are more than the four rows, so the cursor has to stop at the ends and not wrap:
    // row 3, then row 0, then one Down to row 1. The volume staying at 95 shows that the surplus
    // presses do not reach the player behind the menu.
    for (const Case c : {Case{Qt::Key_Down, 6, options - 1}, Case{Qt::Key_Up, 6, 0}, Case{Qt::Key_Down, 1, 1}}) {
        SCOPED_TRACE(c.key == Qt::Key_Down ? "down" : "up");
        for (int i = 0; i < c.presses; ++i)
            key(c.key);
        EXPECT_EQ(list->property("currentIndex").toInt(), c.row);
        EXPECT_EQ(player->volume(), 95);
        EXPECT_TRUE(visible(QStringLiteral("trackMenu")));
    }
    key(Qt::Key_Return); // the English track
    EXPECT_FALSE(visible(QStringLiteral("trackMenu")));
    EXPECT_TRUE(hasFocus(QStringLiteral("playerArea")));
    ASSERT_EQ(player->audioTracks().size(), 2u);
    EXPECT_TRUE(player->audioTracks()[1].selected);
    key(Qt::Key_Up); // closed again: the volume
    EXPECT_EQ(player->volume(), 100);
}

TEST_F(RemoteKeysTest, TheCursorFollowsZapsAndComesBackToWhatPlaysOnLeavingThePlayer)
{
    open();
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Sete")));

    // Zaps from the player and from the list: the list's cursor goes with each channel that opens.
    struct Case {
        const char *where;
        int presses;
        Qt::Key key;
        const char *opens;
        int row;
    };
    // Each case starts at the channel the one before opened, beginning at row 0: one down gives 1,
    // two more give 3, one up gives 2, and three up go 1, 0, 4. Reordering or changing a case
    // shifts the rows expected after it.
    const Case cases[] = {
        {"playerArea", 1, Qt::Key_PageDown, "Canal Oito", 1},
        {"playerArea", 2, Qt::Key_PageDown, "Canal Doze", 3},
        {"contentList", 1, Qt::Key_PageUp, "Sem Número", 2},
        {"contentList", 3, Qt::Key_PageUp, "Canal Mil", 4}, // wraps at the top
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opens);
        h->find(QString::fromLatin1(c.where))->forceActiveFocus();
        // The clock is not advanced between presses, so several of them fall within one opening
        // pause and the channel expected is the one the last press reaches.
        for (int i = 0; i < c.presses; ++i)
            key(c.key);
        test::advanceInSteps(clock, ZappingUnit::kOpenPauseMs);
        ASSERT_TRUE(playing(QString::fromUtf8(c.opens)));
        EXPECT_EQ(currentRow(), c.row);
    }

    // The cursor moved away, into the player and out: back on what plays,
    // so Enter there does not switch away from it.
    h->find(QStringLiteral("contentList"))->forceActiveFocus();
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    ASSERT_EQ(currentRow(), 2);
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(hasFocus(QStringLiteral("playerArea")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(hasFocus(QStringLiteral("contentList")));
    EXPECT_EQ(currentRow(), 4);
    // Counted before Enter: had the cursor stayed on row 2, Enter would have opened Sem Número and
    // made another player. On the playing tile it goes to full screen instead.
    const size_t made = players.size();
    key(Qt::Key_Return);
    EXPECT_EQ(players.size(), made);
    EXPECT_TRUE(st->playback().fullScreen());
}

TEST_F(RemoteKeysTest, DigitsOpenTheChannelOfTheirNumberAfterThePauseOrAtEnter)
{
    open();
    // The account's numbers on the rows: the panel's num, else the position.
    const QStringList numbers{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("3"), QStringLiteral("12"),
                              QStringLiteral("1234")};
    for (int row = 0; row < numbers.size(); ++row)
        EXPECT_EQ(text(QStringLiteral("tileNumber_%1").arg(row)), numbers[row]) << row;

    struct Case {
        const char *what;
        const char *keys;  // digits, then "!" for Enter
        const char *shows; // the digits in the corner before the channel opens
        const char *opens; // empty: nothing opens
        const char *message;
    };
    // The cases share one screen, so their order matters: 12345 leaves Canal Mil playing, the two
    // unknown numbers do not change that, and so 1234 at the end names the channel already on and
    // must not start it again.
    const Case cases[] = {
        {"num, after the pause", "8", "8", "Canal Oito", ""},
        {"two digits, at Enter", "12!", "12", "Canal Doze", ""},
        {"the position of a channel without num", "3", "3", "Sem Número", ""},
        {"leading zeros", "0007", "0007", "Canal Sete", ""},
        {"four digits at most", "12345", "1234", "Canal Mil", ""},
        {"unknown number", "99", "99", "", "Canal 99 não encontrado"},
        {"unknown number at Enter", "4!", "4", "", "Canal 4 não encontrado"},
        {"the channel playing goes on", "1234!", "1234", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t made = players.size();
        const QString before = st->playback().currentTitle();
        const QString keys = QString::fromUtf8(c.keys);
        // Only digits are sent here; the ! waits until the overlay has been checked, since Enter
        // ends the entry at once. Digit keys are consecutive in Qt, so 8 becomes Key_0 + 8, which
        // is Key_8.
        for (const QChar k : keys) {
            if (k != QLatin1Char('!'))
                key(Qt::Key(Qt::Key_0 + k.digitValue()));
        }
        EXPECT_TRUE(visible(QStringLiteral("channelNumberOverlay")));
        EXPECT_EQ(text(QStringLiteral("channelNumberDigits")), QString::fromUtf8(c.shows));
        if (keys.endsWith(QLatin1Char('!'))) {
            key(Qt::Key_Return);
        } else {
            // Nothing before the pause has run out since the last digit.
            test::advanceInSteps(clock, ChannelNumberUnit::kOpenPauseMs - 100);
            // With 100 ms of the pause left, no player may have been made and the digits still
            // show; the last 100 ms then end the entry.
            EXPECT_EQ(players.size(), made);
            EXPECT_TRUE(visible(QStringLiteral("channelNumberDigits")));
            test::advanceInSteps(clock, 100);
        }
        EXPECT_FALSE(visible(QStringLiteral("channelNumberDigits")));
        if (*c.opens) {
            ASSERT_TRUE(playing(QString::fromUtf8(c.opens)));
            EXPECT_EQ(players.size(), made + 1);
            EXPECT_EQ(currentRow(), st->contentModel()->rowOf(st->playback().currentContentId()));
            EXPECT_FALSE(visible(QStringLiteral("channelNumberOverlay")));
        } else {
            // The settling pause is run out before the comparison, so that a player started late
            // would still be counted.
            test::advanceInSteps(clock, PlaybackUnit::kSettleMs);
            EXPECT_EQ(players.size(), made);
            EXPECT_EQ(st->playback().currentTitle(), before);
            EXPECT_EQ(visible(QStringLiteral("channelNumberMessage")), *c.message != 0);
            if (*c.message) {
                EXPECT_EQ(text(QStringLiteral("channelNumberMessage")), QString::fromUtf8(c.message));
            }
            test::advanceInSteps(clock, ChannelNumberUnit::kMessageMs);
            EXPECT_FALSE(visible(QStringLiteral("channelNumberOverlay")));
        }
        EXPECT_TRUE(hasFocus(QStringLiteral("contentList")));
    }

    // Numbers are the account's, not the category's: in "Notícias" the rows
    // keep theirs, and 7 opens a channel of another category.
    st->browsing().select(QStringLiteral("2"));
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() == 2 && !st->browsing().isLoadingContent(); }));
    // Sem Número is now the first row but still shows 3, its position in the whole live list, not
    // 1.
    EXPECT_EQ(text(QStringLiteral("tileNumber_0")), QStringLiteral("3"));
    EXPECT_EQ(text(QStringLiteral("tileNumber_1")), QStringLiteral("12"));
    // Canal Sete is not among the two rows shown, so its number has to be found beyond the list on
    // screen.
    key(Qt::Key_7);
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Sete")));

    // Digits typed into the search field are text.
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(hasFocus(QStringLiteral("searchField")));
    h->typeText(QStringLiteral("12"));
    EXPECT_EQ(st->browsing().searchText(), QStringLiteral("12"));
    EXPECT_FALSE(visible(QStringLiteral("channelNumberOverlay")));
}

TEST_F(RemoteKeysTest, RGoesToThePreviousChannelAndPressedAgainBack)
{
    open();
    key(Qt::Key_R); // nothing watched yet
    EXPECT_TRUE(players.empty());
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Sete")));
    key(Qt::Key_R); // no channel before it
    EXPECT_EQ(players.size(), 1u);
    // Opens a second channel, so that there is a previous one: from here Canal Doze plays and
    // Canal Sete is the one R returns to.
    key(Qt::Key_1);
    key(Qt::Key_2);
    key(Qt::Key_Return);
    ASSERT_TRUE(playing(QStringLiteral("Canal Doze")));

    struct Case {
        const char *where;
        const char *opens;
        int row;
    };
    // Each R swaps the playing and the previous channel, so the expected channels alternate,
    // whether the list or the player has the keyboard.
    const Case cases[] = {
        {"contentList", "Canal Sete", 0},
        {"contentList", "Canal Doze", 3},
        {"playerArea", "Canal Sete", 0},
        {"playerArea", "Canal Doze", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opens);
        h->find(QString::fromLatin1(c.where))->forceActiveFocus();
        key(Qt::Key_R);
        ASSERT_TRUE(playing(QString::fromUtf8(c.opens)));
        EXPECT_EQ(currentRow(), c.row);
        EXPECT_TRUE(hasFocus(QString::fromLatin1(c.where)));
    }
    // Two channels opened by Enter and four by R; the first two presses of R made no player.
    EXPECT_EQ(players.size(), 6u);

    // The player closed: R brings back the channel watched last.
    h->find(QStringLiteral("playerArea"))->forceActiveFocus();
    key(Qt::Key_Backspace);
    ASSERT_TRUE(test::waitUntil([&] { return !st->playback().videoController(); }));
    // With nothing playing, R does not go to the previous channel, Canal Sete, but to the one the
    // loop ended on.
    key(Qt::Key_R);
    ASSERT_TRUE(playing(QStringLiteral("Canal Doze")));
}
