/*
 * Checks that timers, sleeps and timeouts follow the clock they belong to, first with a clock that
 * moves only when told, then with one that runs real time scaled down. The three small coroutines
 * supply the timeout tests with a task that succeeds late, one that fails late and one that is
 * done at once. With the manual clock a test starts its timer or task first and advances
 * afterwards, since deadlines count from the moment of the start.
 */
#include "await.h"
#include "core/clock.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

QCoro::Task<int> valueAfter(Clock &clock, qint64 ms, int value)
{
    co_await clock.sleep(ms);
    co_return value;
}

QCoro::Task<int> failAfter(Clock &clock, qint64 ms)
{
    co_await clock.sleep(ms);
    throw AppException(QStringLiteral("falhou"));
}

QCoro::Task<int> immediate(int v) { co_return v; }

} // namespace

TEST(ManualClock, FiresTimersInDeadlineOrderOnlyWhenAdvanced)
{
    ManualClock clock(1'000);
    QStringList fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    auto periodic = clock.createTimer();
    a->setSingleShot(true);
    b->setSingleShot(true);
    QObject::connect(a.get(), &ClockTimer::timeout, [&] { fired << QStringLiteral("a@%1").arg(clock.nowMs()); });
    QObject::connect(b.get(), &ClockTimer::timeout, [&] { fired << QStringLiteral("b@%1").arg(clock.nowMs()); });
    QObject::connect(periodic.get(), &ClockTimer::timeout, [&] { fired << QStringLiteral("p@%1").arg(clock.nowMs()); });
    a->start(300);
    b->start(100);
    periodic->start(250);

    clock.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    // One advance from 1099 to 1550 passes four deadlines. Each handler reads its own deadline
    // from the clock, not 1550, and the periodic timer is due again at 1500 within the same
    // advance.
    clock.advance(451);
    EXPECT_EQ(fired, (QStringList{"b@1100", "p@1250", "a@1300", "p@1500"}));
    EXPECT_EQ(clock.nowMs(), 1550);
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(periodic->isActive());
    periodic->stop();
    clock.advance(10'000);
    EXPECT_EQ(fired.size(), 4);
}

TEST(ManualClock, DroppedTimerNeverFires)
{
    ManualClock clock;
    int count = 0;
    {
        auto t = clock.createTimer();
        QObject::connect(t.get(), &ClockTimer::timeout, [&] { ++count; });
        t->start(10);
    }
    clock.advance(100);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(ClockTimeout, TaskThatFinishesFirstGivesItsValueOrFailure)
{
    ManualClock clock;
    ClockOverride use(&clock);

    EXPECT_EQ(test::await(clock.timeout(immediate(7), 1000)), 7);

    auto task = clock.timeout(valueAfter(clock, 500, 42), 1000);
    clock.advance(500);
    EXPECT_EQ(test::await(std::move(task)), 42);

    auto failing = clock.timeout(failAfter(clock, 100), 1000);
    clock.advance(100);
    try {
        test::await(std::move(failing));
        FAIL();
    } catch (const AppException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Exception: falhou"));
    }
}

TEST(ClockTimeout, LimitThatPassesFirstRaisesTimeoutAndDropsTheLateResult)
{
    ManualClock clock;
    // The limit falls at 15 000, before the task's own end at 20 000. The second advance reaches
    // 25 000, so the sleep also completes after the caller has had its exception.
    auto task = clock.timeout(valueAfter(clock, 20'000, 1), 15'000);
    clock.advance(15'000);
    EXPECT_THROW(test::await(std::move(task)), TimeoutException);
    clock.advance(10'000); // the late completion resumes nobody
    test::settle();
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(ScaledClock, ProductDurationsRunScaledAndNowAdvancesAccordingly)
{
    // At this factor 30 000 ms of sleep last about 30 real ms, far below the bound of 2 000.
    ScaledClock clock(0.001);
    const qint64 before = clock.nowMs();
    QElapsedTimer real;
    real.start();
    test::await(clock.sleep(30'000)); // 30 s of product time
    EXPECT_LT(real.elapsed(), 2'000);
    EXPECT_GE(clock.nowMs() - before, 29'000);

    bool lateEnded = false;
    // The closure needs a name: the coroutine reads its captures through it after the sleep, when
    // a temporary would be gone.
    auto late = [&]() -> QCoro::Task<int> {
        co_await clock.sleep(60'000);
        lateEnded = true;
        co_return 1;
    };
    EXPECT_THROW(test::await(clock.timeout(late(), 15'000)), TimeoutException);
    // Waiting here also keeps the captured locals alive until the coroutine has written to them.
    EXPECT_TRUE(test::waitUntil([&] { return lateEnded; })); // the loser still runs to its end
}

TEST(ManualClock, ATimerMayOutliveItsClock)
{
    auto clock = std::make_unique<ManualClock>();
    auto idle = clock->createTimer();
    auto active = clock->createTimer();
    active->start(100);
    clock.reset();
    active->start(10); // detached timers do nothing
    EXPECT_FALSE(active->isActive());
    idle.reset();
    active.reset();
}
