#include "clock.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

qint64 steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

class ScaledTimer : public ClockTimer {
public:
    ScaledTimer(double scale, QObject *parent) : ClockTimer(parent), m_scale(scale)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The flag is read again here because it may have been set after start, when the
            // QTimer was already running as a repeating one.
            if (m_singleShot)
                m_timer.stop();
            emit timeout();
        });
    }
    void start(qint64 intervalMs) override
    {
        const double real = std::max(0.0, double(intervalMs) * m_scale);
        m_timer.setSingleShot(m_singleShot);
        // QTimer takes an int, so longer waits are capped at its maximum. At scale 0.001, 15000 ms
        // becomes 15 ms.
        m_timer.start(int(std::min(real, double(std::numeric_limits<int>::max()))));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    double m_scale;
    QTimer m_timer;
};

Clock *g_override = nullptr;

} // namespace

class ManualTimer : public ClockTimer {
public:
    ManualTimer(ManualClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock)
    {
        m_clock->m_created.push_back(this);
    }
    ~ManualTimer() override
    {
        if (!m_clock)
            return;
        m_clock->unregisterTimer(this);
        auto &created = m_clock->m_created;
        created.erase(std::remove(created.begin(), created.end(), this), created.end());
    }
    void start(qint64 intervalMs) override
    {
        if (!m_clock)
            return;
        m_interval = std::max<qint64>(0, intervalMs);
        m_deadline = m_clock->nowMs() + m_interval;
        // Restarting an active timer only moves its deadline; registering it again would list it
        // twice.
        if (!m_active)
            m_clock->registerTimer(this);
        m_active = true;
    }
    void stop() override
    {
        if (m_active && m_clock)
            m_clock->unregisterTimer(this);
        m_active = false;
    }
    bool isActive() const override { return m_active; }

    qint64 deadline() const { return m_deadline; }
    void fire()
    {
        // A single-shot timer is stopped before the signal, so a handler can start it again. A
        // repeating one steps on from its old deadline, not from now, and by at least 1 ms, or an
        // interval of 0 would keep advance looping forever.
        if (m_singleShot) {
            stop();
        } else {
            m_deadline += std::max<qint64>(1, m_interval);
        }
        emit timeout();
    }
    void detach()
    {
        m_clock = nullptr;
        m_active = false;
    }

private:
    ManualClock *m_clock;
    qint64 m_interval = 0;
    qint64 m_deadline = 0;
    bool m_active = false;
};

void Clock::singleShot(qint64 intervalMs, QObject *context, std::function<void()> fn)
{
    // Owned by context, or by itself until it fires.
    auto timer = createTimer(context).release();
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, context ? context : timer, [timer, fn = std::move(fn)] {
        fn();
        timer->deleteLater();
    });
    timer->start(intervalMs);
}

QCoro::Task<void> Clock::sleep(qint64 intervalMs)
{
    auto timer = createTimer();
    timer->setSingleShot(true);
    // The latch resumes through the event loop, so under a manual clock the sleeper continues only
    // once events are processed, not inside advance.
    detail::Latch elapsed;
    connect(timer.get(), &ClockTimer::timeout, timer.get(), [&elapsed] { elapsed.fire(); });
    timer->start(intervalMs);
    co_await elapsed;
}

Clock &Clock::instance()
{
    if (g_override)
        return *g_override;
    static ScaledClock *real = new ScaledClock(1.0);
    return *real;
}

void Clock::setInstance(Clock *clock) { g_override = clock; }

ScaledClock::ScaledClock(double scale, QObject *parent)
    : Clock(parent), m_scale(scale), m_startEpochMs(QDateTime::currentMSecsSinceEpoch()), m_startSteadyNs(steadyNs())
{
}

qint64 ScaledClock::nowMs() const
{
    if (m_scale == 1.0)
        return QDateTime::currentMSecsSinceEpoch();
    const double elapsedMs = double(steadyNs() - m_startSteadyNs) / 1e6;
    // Dividing undoes the timers' scaling: at scale 0.001, 15 real ms count as 15000 ms.
    return m_startEpochMs + qint64(std::llround(elapsedMs / m_scale));
}

std::unique_ptr<ClockTimer> ScaledClock::createTimer(QObject *parent)
{
    return std::make_unique<ScaledTimer>(m_scale, parent);
}

ManualClock::ManualClock(qint64 nowMs, QObject *parent) : Clock(parent), m_now(nowMs) {}

ManualClock::~ManualClock()
{
    // A timer may outlive its clock (a coroutine still sleeping on it).
    for (auto *t : m_created)
        t->detach();
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject *parent)
{
    return std::make_unique<ManualTimer>(this, parent);
}

void ManualClock::registerTimer(ManualTimer *t) { m_timers.push_back(t); }

void ManualClock::unregisterTimer(ManualTimer *t)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), t), m_timers.end());
}

int ManualClock::activeTimerCount() const { return int(m_timers.size()); }

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_now + std::max<qint64>(0, ms);
    for (;;) {
        ManualTimer *next = nullptr;
        // The list is searched afresh after each firing, since a handler may start, stop or delete
        // timers. From 0, advance(300) with a repeating 100 ms timer and a single shot at 250
        // fires at 100, 200, 250 and 300.
        for (auto *t : m_timers) {
            if (t->deadline() <= target && (!next || t->deadline() < next->deadline()))
                next = t;
        }
        if (!next)
            break;
        // A deadline may already be past after setNow, and firing it must not turn time back.
        m_now = std::max(m_now, next->deadline());
        next->fire();
    }
    m_now = target;
}

void dropTimer(std::unique_ptr<ClockTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer.release()->deleteLater();
}
