#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace devserver {

// Every wait a handler does (a slow or hanging answer, the pacing of a live
// stream) goes through the gate, so that shutting down releases them all and
// the server's threads can be joined.
class ShutdownGate {
public:
    // Waits up to the duration; false when the gate closed meanwhile.
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> duration)
    {
        std::unique_lock lock(m_mutex);
        return !m_cond.wait_for(lock, duration, [this] { return m_closed; });
    }

    void waitUntilClosed()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_closed; });
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_cond.notify_all();
    }

    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_closed = false;
};

} // namespace devserver
