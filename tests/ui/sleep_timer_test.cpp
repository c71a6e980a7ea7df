// The sleep timer on the main screen: its choices, its end (pause and the
// question), the answer, no answer (the player closes) and a player closed
// before it ends; scripted players and time moved by hand.

#include "await.h"
#include "catalogue_screen_fixture.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "main_screen_fixture.h"
#include "qml_harness.h"
#include "qml_queries.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace content;

namespace {

// player() is looked up again on each call, so a test holds no controller pointer across a close.
struct SleepTimerTest : ::testing::Test, test::MainScreen {
    void SetUp() override { useAccount(); }
    void TearDown() override { close(); }

    SleepTimer &timer() { return *state.sleepTimer(); }
    MediaPlayer *player() { return state.playback().videoController(); }
    // A movie plays, past its settle pause.
    void playMovie()
    {
        state.playback().playContent(test::vodMovie(QStringLiteral("501"), QStringLiteral("O Grande Filme")));
        test::settle();
        advance(1'000);
        ASSERT_TRUE(state.playback().controlsController());
        ASSERT_FALSE(player()->isPaused());
    }
};

} // namespace

TEST_F(SleepTimerTest, ChoicesCycleAndShowBriefly)
{
    // Nothing plays: nothing to time.
    timer().cycle();
    // The press made while nothing plays must leave no trace: the loop below starts at 30, where a
    // counted press would make it start at 60.
    EXPECT_EQ(timer().minutes(), 0);
    EXPECT_EQ(timer().announcement(), QString());

    playMovie();
    struct Step {
        int minutes;
        const char *label, *announcement;
    };
    // The fifth row proves the wrap: after 0 the cycle begins at 30 again, and that last choice is
    // the one the checks after the loop rely on.
    const Step steps[] = {{30, "30 min", "Desligamento em 30 min"},
                          {60, "60 min", "Desligamento em 60 min"},
                          {90, "90 min", "Desligamento em 90 min"},
                          {0, "", "Timer de desligamento desligado"},
                          {30, "30 min", "Desligamento em 30 min"}};
    // No time passes between presses, so each announcement has to replace one that is still
    // showing.
    for (const Step &s : steps) {
        timer().cycle();
        EXPECT_EQ(timer().minutes(), s.minutes);
        EXPECT_EQ(timer().label(), QString::fromUtf8(s.label));
        EXPECT_EQ(timer().announcement(), QString::fromUtf8(s.announcement));
    }
    // The line goes after a few seconds; the choice stays.
    advance(SleepTimer::kAnnouncementMs - 200);
    EXPECT_FALSE(timer().announcement().isEmpty());
    // 200 ms were left, so 400 ms ends 200 ms past the limit; the two checks bracket the end
    // without depending on the exact tick.
    advance(400);
    EXPECT_EQ(timer().announcement(), QString());
    EXPECT_EQ(timer().minutes(), 30);
}

TEST_F(SleepTimerTest, AtTheEndThePlayerPausesAndAsksThenClosesWithoutAnAnswer)
{
    playMovie();
    timer().cycle(); // 30
    timer().cycle(); // 60
    // The spy listens before time moves, so a close that came too early would also show in the
    // final count of 1.
    QSignalSpy closed(&timer(), &SleepTimer::playerClosed);
    advance(60 * 60'000 - 1'000, 10'000);
    EXPECT_FALSE(timer().isAsking());
    EXPECT_FALSE(player()->isPaused());

    // This is the last second of the hour: 3,599,000 ms have passed without a question, and 1,000
    // more bring both the pause and the question.
    advance(1'000);
    EXPECT_TRUE(timer().isAsking());
    EXPECT_TRUE(player()->isPaused());
    EXPECT_EQ(timer().answerSeconds(), 60);
    // The choice is cleared as soon as the time is up, while the question still stands, so
    // minutes() being 0 does not mean that nothing is pending.
    EXPECT_EQ(timer().minutes(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("😴 Timer de desligamento esgotado - pausando")));

    // 59 of the 60 seconds to answer go by: the countdown reads 1 and the player must still exist.
    // The next second closes it.
    advance(59'000, 1'000);
    EXPECT_TRUE(timer().isAsking());
    EXPECT_EQ(timer().answerSeconds(), 1);
    ASSERT_TRUE(state.playback().controlsController());
    advance(1'000, 1'000);
    test::settle();
    EXPECT_FALSE(timer().isAsking());
    EXPECT_EQ(closed.count(), 1);
    // Wait for the log line of the close before looking at the controller; the signal alone is not
    // taken as proof that the player is gone.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("⏹️ Player fechado")); }));
    EXPECT_EQ(state.playback().controlsController(), nullptr);
}

TEST_F(SleepTimerTest, AnAnswerGoesOnAndAClosedPlayerEndsTheTimer)
{
    playMovie();
    timer().cycle(); // 30
    advance(30 * 60'000, 10'000);
    ASSERT_TRUE(timer().isAsking());
    advance(20'000, 1'000);
    // Answered with 40 of the 60 seconds left. Playback resumes, but the timer is not set again:
    // minutes() stays 0.
    timer().stillWatching();
    EXPECT_FALSE(timer().isAsking());
    EXPECT_FALSE(player()->isPaused());
    EXPECT_EQ(timer().minutes(), 0);
    // Nothing more comes: the timer is off.
    QSignalSpy closed(&timer(), &SleepTimer::playerClosed);
    // Two hours outlast the longest choice, 90 minutes, plus the 60 seconds to answer, so a timer
    // left running by mistake would show here.
    advance(2 * 60 * 60'000, 60'000);
    EXPECT_FALSE(timer().isAsking());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(state.playback().controlsController());

    // Set again, then the player closes: the timer goes with it.
    timer().cycle();
    EXPECT_EQ(timer().minutes(), 30);
    state.playback().stop();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("⏹️ Player fechado")); }));
    EXPECT_EQ(timer().minutes(), 0);
    // One minute more than the 30 that were set, enough for a timer that survived the close to
    // ask.
    advance(31 * 60'000, 60'000);
    EXPECT_FALSE(timer().isAsking());
}

namespace {

struct SleepTimerQmlTest : test::CatalogueScreen {
    // The count of requests is static, not tied to one screen, so wait for zero before the next
    // test begins.
    void TearDown() override { EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; })); }
    static bool dialogOpen(test::QmlHarness &h)
    {
        QObject *dialog = h.findObject(QStringLiteral("stillWatchingDialog"));
        // A dialog that is not found counts as closed, so waiting for "not open" also ends when
        // the dialog is gone.
        return dialog && dialog->property("opened").toBool();
    }
    static void picture(test::QmlHarness &h, const char *name)
    {
        const QByteArray dir = qgetenv("ZELMORA_SCREENSHOT_DIR");
        // Without the variable nothing is written, and the test checks the same things either way.
        if (!dir.isEmpty())
            h.grab(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
    }
};

} // namespace

TEST_F(SleepTimerQmlTest, TheKeyAndTheButtonSetItAndTheQuestionAnswersFromTheKeyboard)
{
    test::QmlHarness h;
    ASSERT_TRUE(h.loadInline("import Zelmora\nPlayerScreen {}",
                             {{QStringLiteral("approvalJson"), QString::fromStdString(approval().dump())}}))
        << h.errors().join('\n').toStdString();
    h.window()->resize(1280, 720);
    qobject_cast<QQuickItem *>(h.root())->setSize({1280, 720});
    PlayerScreenState *st = test::screenStateOf(h);
    ASSERT_TRUE(st);
    // activateAt(0) below needs a first row, so the list must be filled and done loading.
    ASSERT_TRUE(test::waitUntil([&] { return st->contentModel()->rowCount() > 0 && !st->browsing().isLoadingContent(); }));
    // The QPointer turns null when the player is deleted, and the factory points it at the newest
    // player. The factory must be in place before activateAt, or the fake would not be the one
    // opened.
    QPointer<test::FakeMediaPlayer> player;
    st->playback().setPlayerFactory([&](const QString &url) {
        player = new test::FakeMediaPlayer(url, test::FakeScript::open());
        return player.data();
    });
    st->activateAt(0);
    test::advanceInSteps(clock, 1'000);
    ASSERT_TRUE(test::waitUntil([&] { return st->playback().hasActivePlayer(); }));
    h.find(QStringLiteral("playerArea"))->forceActiveFocus();

    // Z, then the button: 30, then 60 minutes, said on screen and on the button.
    h.keyClick(Qt::Key_Z);
    EXPECT_EQ(test::itemText(h, QStringLiteral("sleepTimerNotice")), QStringLiteral("Desligamento em 30 min"));
    EXPECT_TRUE(test::itemVisible(h, QStringLiteral("sleepTimerNotice")));
    ASSERT_TRUE(test::waitUntil([&] { return test::itemVisible(h, QStringLiteral("sleepTimerButton")); }));
    // Key and button drive the same timer: the key chose 30, so the click moves on to 60.
    ASSERT_TRUE(h.click(QStringLiteral("sleepTimerButton")));
    EXPECT_EQ(test::itemText(h, QStringLiteral("sleepTimerLabel")), QStringLiteral("60 min"));
    picture(h, "sleep-timer-set.png");
    test::advanceInSteps(clock, SleepTimer::kAnnouncementMs, 500);
    EXPECT_FALSE(test::itemVisible(h, QStringLiteral("sleepTimerNotice")));

    // At the end: paused, the question with its countdown; Enter goes on.
    test::advanceInSteps(clock, 60 * 60'000 - SleepTimer::kAnnouncementMs, 1'000);
    // The announcement's time was already moved after the click, so it was subtracted above;
    // together they make exactly 60 minutes.
    ASSERT_TRUE(test::waitUntil([&] { return dialogOpen(h); }));
    EXPECT_TRUE(player->isPaused());
    test::advanceInSteps(clock, 15'000, 1'000);
    // 15 of the 60 seconds are used, which leaves 45 in the text.
    EXPECT_EQ(test::itemText(h, QStringLiteral("stillWatchingCountdown")),
              QStringLiteral("O timer de desligamento terminou. O player será fechado em 45 s."));
    picture(h, "sleep-timer-question.png");
    // Nothing is focused by hand here, so Enter works only if the dialog took the keyboard itself.
    h.keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !dialogOpen(h); }));
    EXPECT_FALSE(player->isPaused());

    // Again, unanswered: the player closes and the keyboard goes back to the list.
    ASSERT_TRUE(test::waitUntil([&] { QObject *d = h.findObject(QStringLiteral("stillWatchingDialog"));
                                      // Not "opened" is not yet hidden: a popup can stay visible
                                      // while it closes. Wait until it is hidden before giving the
                                      // focus to the player, so the Z below reaches it.
                                      return d && !d->property("visible").toBool(); }));
    h.find(QStringLiteral("playerArea"))->forceActiveFocus();
    h.keyClick(Qt::Key_Z);
    test::advanceInSteps(clock, 30 * 60'000, 60'000);
    ASSERT_TRUE(test::waitUntil([&] { return dialogOpen(h); }));
    test::advanceInSteps(clock, SleepTimer::kAnswerMs, 1'000);
    ASSERT_TRUE(test::waitUntil([&] { return !st->playback().hasActivePlayer() && !dialogOpen(h); }));
    EXPECT_TRUE(test::waitUntil([&] { return test::itemHasFocus(h, QStringLiteral("contentList")); }));
}
