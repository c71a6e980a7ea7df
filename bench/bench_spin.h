#pragma once

// Waiting in a benchmark's UI thread: the event loop runs, blocking between
// events, until a condition holds or a limit passes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace bench {

// Until pred() holds (true) or limitMs pass (false). pollMs > 0 also wakes
// the loop that often, for a pred() that another thread changes.
inline bool spinUntil(const std::function<bool()> &pred, int limitMs, int pollMs = 0)
{
    QElapsedTimer clock;
    clock.start();
    QTimer limit;
    limit.setTimerType(Qt::PreciseTimer);
    limit.setSingleShot(true);
    limit.start(limitMs);
    QTimer poll;
    if (pollMs > 0) {
        poll.setTimerType(Qt::PreciseTimer);
        poll.start(pollMs);
    }
    while (!pred()) {
        if (clock.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The event loop for ms.
inline void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= ms; }, ms);
}

} // namespace bench
