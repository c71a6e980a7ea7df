#pragma once

// What the guide's benchmarks measure with: the process's resident memory
// and its peak, the UI thread's longest gap between ticks of a 1 ms timer,
// and a real clock moved to the day a generated guide was made for.

#include "core/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

// Real time, moved so that it reads `startMs` now.
class ShiftedClock : public ScaledClock {
public:
    explicit ShiftedClock(qint64 startMs) : m_offsetMs(startMs - QDateTime::currentMSecsSinceEpoch()) {}
    qint64 nowMs() const override { return ScaledClock::nowMs() + m_offsetMs; }

private:
    qint64 m_offsetMs;
};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak resident memory between begin() and end(): the kernel's own peak
// (VmHWM), reset at begin() through clear_refs; where that cannot be reset,
// VmRSS read every 2 ms on a thread of its own.
class PeakMeter {
public:
    void begin()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_kernel = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        if (m_kernel)
            return;
        m_peakKb = statusKb("VmRSS");
        m_stop = false;
        m_sampler = std::thread([this] {
            while (!m_stop.load()) {
                m_peakKb = std::max(m_peakKb.load(), statusKb("VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // The peak in kB.
    qint64 end()
    {
        if (m_kernel)
            return std::max(statusKb("VmHWM"), statusKb("VmRSS"));
        m_stop = true;
        m_sampler.join();
        return std::max(m_peakKb.load(), statusKb("VmRSS"));
    }
    bool sampled() const { return !m_kernel; }

private:
    bool m_kernel = false;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peakKb{0};
    std::thread m_sampler;
};

// The longest gap between ticks of a 1 ms timer on this (the UI) thread.
class StallMeter {
public:
    static constexpr qint64 kFrameMs = 16;

    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    void begin()
    {
        m_longest = 0;
        m_overFrame = 0;
        m_sinceTick.start();
        m_ticker.start();
    }
    void end()
    {
        tick();
        m_ticker.stop();
    }
    qint64 longestMs() const { return m_longest; }
    int gapsOverFrame() const { return m_overFrame; }

private:
    void tick()
    {
        const qint64 gap = m_sinceTick.restart();
        m_longest = std::max(m_longest, gap);
        if (gap > kFrameMs)
            ++m_overFrame;
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    int m_overFrame = 0;
};

} // namespace bench
