#include "await.h"

#include "core/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <malloc.h>

namespace test {

namespace {

// How often a waiting loop wakes when no event comes: for its guard, and for
// state that changes without an event of this thread (files, other
// processes, other threads).
constexpr int kWakeMs = 50;

// One pass of the event loop that sleeps until an event comes, at the latest
// when wake fires; then the objects deleted later during it go.
void passSleeping()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool waitUntil(const std::function<bool()> &pred, int guardMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(kWakeMs);
    while (!pred()) {
        if (timer.elapsed() > guardMs)
            return false;
        passSleeping();
    }
    return true;
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void advanceInSteps(ManualClock &clock, qint64 ms, qint64 stepMs)
{
    for (qint64 done = 0; done < ms; done += stepMs) {
        clock.advance(std::min(stepMs, ms - done));
        settle();
    }
}

void processEvents(int ms)
{
    // Passes while there is work: what one event queues (a deferred call, a
    // resumed coroutine) runs too, however slow the machine.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 10 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
    if (ms <= 0)
        return;
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(std::min(ms, kWakeMs));
    while (timer.elapsed() < ms)
        passSleeping();
}

} // namespace test

int main(int argc, char **argv)
{
    // CTest's ENVIRONMENT does not reach discovered tests: choose the platform here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The software scene graph: offscreen OpenGL contexts sometimes cannot be
    // created on a busy machine, which aborts the whole test process.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int status = RUN_ALL_TESTS();
    // Work the last test left queued (coroutines resumed by a failure or an
    // abort, objects deleted later) runs before the application goes, so
    // nothing it owns outlives the process's end.
    test::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
