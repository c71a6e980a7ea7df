#include "await.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <malloc.h>

namespace test {

bool waitUntil(const std::function<bool()> &pred, int guardMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > guardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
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
