#pragma once

#include "failure.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include "coroutine_tools.h"

#include <functional>
#include <memory>
#include <vector>

class Clock;

// A timer whose interval is a product duration; the clock decides how long
// that really takes (real, scaled or advanced by hand).
class ClockTimer : public QObject {
    Q_OBJECT
public:
    ~ClockTimer() override = default;

    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    using QObject::QObject;
    bool m_singleShot = false;
};

// Stops a timer and lets it go on a later turn of the loop: it may be the
// one whose timeout is being delivered right now.
void dropTimer(std::unique_ptr<ClockTimer> &timer);

// Owns "now" and every timer and delay of the product.
class Clock : public QObject {
    Q_OBJECT
public:
    ~Clock() override = default;

    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    virtual std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) = 0;

    // A single-shot callback after intervalMs, run in context's thread. It
    // is cancelled when context is destroyed first; a callback that must be
    // cancelled otherwise takes a timer of its own from createTimer.
    void singleShot(qint64 intervalMs, QObject *context, std::function<void()> fn);

    // Completes after intervalMs of product time.
    QCoro::Task<void> sleep(qint64 intervalMs);

    // Races task against a limit: the task's value or failure when it
    // completes first, TimeoutException otherwise. The task itself goes on
    // and its late result is dropped.
    template <typename T>
    QCoro::Task<T> timeout(QCoro::Task<T> task, qint64 limitMs);

    // The process-wide clock: real time unless a test installed another.
    static Clock &instance();
    static void setInstance(Clock *clock); // nullptr restores the real clock

protected:
    using QObject::QObject;
};

// Real time scaled by a factor: scale 0.001 makes a 15 s product limit take
// 15 ms, and "now" runs a thousand times faster. Scale 1 is the real clock.
class ScaledClock : public Clock {
    Q_OBJECT
public:
    explicit ScaledClock(double scale = 1.0, QObject *parent = nullptr);
    qint64 nowMs() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override;
    double scale() const { return m_scale; }

private:
    double m_scale;
    qint64 m_startEpochMs;
    qint64 m_startSteadyNs;
};

// Time that moves only when a test says so.
class ManualClock : public Clock {
    Q_OBJECT
public:
    explicit ManualClock(qint64 nowMs = 0, QObject *parent = nullptr);
    ~ManualClock() override;

    qint64 nowMs() const override { return m_now; }
    void setNow(qint64 ms) { m_now = ms; }
    std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override;

    // Moves time forward, firing every due timer in deadline order.
    void advance(qint64 ms);
    int activeTimerCount() const;

private:
    friend class ManualTimer;
    void registerTimer(class ManualTimer *t);
    void unregisterTimer(class ManualTimer *t);

    qint64 m_now;
    std::vector<class ManualTimer *> m_timers;  // active, waiting to fire
    std::vector<class ManualTimer *> m_created; // alive; detached when the clock goes first
};

// Installs a clock for the lifetime of the guard (tests).
class ClockOverride {
public:
    explicit ClockOverride(Clock *clock) { Clock::setInstance(clock); }
    ~ClockOverride() { Clock::setInstance(nullptr); }
    ClockOverride(const ClockOverride &) = delete;
    ClockOverride &operator=(const ClockOverride &) = delete;
};

template <typename T>
QCoro::Task<T> Clock::timeout(QCoro::Task<T> task, qint64 limitMs)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    auto runner = detail::raceRunner<T>(std::move(task), state);
    std::unique_ptr<ClockTimer> timer;
    if (!state->finished) {
        timer = createTimer();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &ClockTimer::timeout, timer.get(), [state] {
            if (state->finished)
                return;
            state->timedOut = true;
            state->wake();
        });
        timer->start(limitMs);
        co_await detail::RaceAwaiter<T>{state.get()};
        timer.reset();
    }
    if (state->timedOut)
        throw TimeoutException(limitMs);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}
