#pragma once

// Start-up timing for the start-up benchmark (bench/run-startup). When the
// environment sets ZELMORA_STARTUP_TRACE, the moment the first top-level
// window gets its platform window and the moment its first frame is swapped
// are written as CLOCK_MONOTONIC nanoseconds, one line each:
//
//     startup-trace window <ns>
//     startup-trace first-frame <ns>
//
// The benchmark takes its own monotonic time before it starts the program and
// subtracts. Header only, so the benchmark's empty window measures itself
// with exactly the same code without linking the player's libraries.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QString>

#include <atomic>
#include <time.h>

namespace startup_trace {

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Watches the application's events until the first top-level Quick window is
// created, then that window's first swapped frame (signalled on the render
// thread; write must be thread-safe). Lives as long as the application.
class Watcher : public QObject {
public:
    using Writer = void (*)(const QString &);

    explicit Watcher(Writer write) : QObject(QCoreApplication::instance()), m_write(write)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::PlatformSurface
            || static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                != QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(object);
        if (!window || window->parent())
            return false;
        m_write(QStringLiteral("startup-trace window %1").arg(monotonicNs()));
        QCoreApplication::instance()->removeEventFilter(this);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_swapped.exchange(true))
                    return;
                m_write(QStringLiteral("startup-trace first-frame %1").arg(monotonicNs()));
            },
            Qt::DirectConnection);
        return false;
    }

private:
    Writer m_write;
    std::atomic<bool> m_swapped{false};
};

// Starts watching when the environment asks for it; call after the
// application object exists.
inline void installIfAsked(Watcher::Writer write)
{
    if (qEnvironmentVariableIsSet("ZELMORA_STARTUP_TRACE"))
        new Watcher(write);
}

} // namespace startup_trace
