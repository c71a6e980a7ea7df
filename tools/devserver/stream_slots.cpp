/*
 * Counts the streams each account has open and hands out a place only while the count is below the
 * limit. A Holder stays in m_open from acquire() until its Slot is destroyed, its client is found
 * gone, or a repeat request takes its place. pruneLocked() expects m_mutex to be held, and a Slot
 * must not outlive the StreamSlots it refers to.
 */
#include "stream_slots.h"

#include <algorithm>
#include <chrono>

namespace devserver {

namespace {

// How long a stream over the limit waits for a slot whose client is closing
// (its close may still be on the way when the next request comes).
constexpr auto kCloseGrace = std::chrono::milliseconds(500);
constexpr auto kCloseCheck = std::chrono::milliseconds(10);

} // namespace

std::shared_ptr<StreamSlots::Slot> StreamSlots::acquire(const std::string &account, const std::string &item,
                                                        const ClientConnection &connection, ShutdownGate &gate)
{
    const auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (pruneLocked(account) >= m_limit) {
                // The replaced stream's Slot still calls release() later; that finds no holder
                // with its serial, so it cannot free the new one.
                std::erase_if(m_open[account], [&](const Holder &h) {
                    return h.item == item && h.connection.remoteAddr == connection.remoteAddr;
                });
            }
            if (pruneLocked(account) < m_limit) {
                const std::uint64_t serial = m_nextSerial++;
                m_open[account].push_back({serial, item, connection});
                return std::make_shared<Slot>(*this, account, serial);
            }
        }
        // The lock is dropped by now, so release() can run during the 10 ms pause.
        if (std::chrono::steady_clock::now() >= deadline || !gate.waitFor(kCloseCheck))
            return nullptr;
    }
}

int StreamSlots::open(const std::string &account)
{
    std::lock_guard lock(m_mutex);
    return pruneLocked(account);
}

void StreamSlots::release(const std::string &account, std::uint64_t serial)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(account);
    if (it == m_open.end())
        return;
    std::erase_if(it->second, [serial](const Holder &h) { return h.serial == serial; });
    if (it->second.empty())
        m_open.erase(it);
}

int StreamSlots::pruneLocked(const std::string &account)
{
    const auto it = m_open.find(account);
    if (it == m_open.end())
        return 0;
    std::erase_if(it->second, [](const Holder &h) { return connectionGone(h.connection); });
    return int(it->second.size());
}

} // namespace devserver
