#pragma once

#include "connection_tools.h"
#include "shutdown_gate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

// The streams each account has open, held to a limit the way panels hold
// max_connections. A stream keeps its slot while its answer is being sent;
// a client that has closed or reset its connection gives the slot back at
// once, even while the server has not yet tried to write to it again.
class StreamSlots {
public:
    // Held by a stream's answer; gives the slot back when dropped.
    class Slot {
    public:
        Slot(StreamSlots &owner, std::string account, std::uint64_t serial)
            : m_owner(owner), m_account(std::move(account)), m_serial(serial)
        {
        }
        ~Slot() { m_owner.release(m_account, m_serial); }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    private:
        StreamSlots &m_owner;
        std::string m_account;
        std::uint64_t m_serial;
    };

    explicit StreamSlots(int limit) : m_limit(limit) {}

    // A slot for the account's new stream of item (its path), or nothing when
    // the account is at its limit. Before refusing it lets go of the slots
    // whose client has gone, and gives a client that has just closed its
    // previous stream a moment for the close to arrive. The same item asked
    // again from the same address (a player seeking or reconnecting before it
    // closes the old connection) takes over that stream's slot.
    std::shared_ptr<Slot> acquire(const std::string &account, const std::string &item, const ClientConnection &connection,
                                  ShutdownGate &gate);

    // The account's open streams, those of gone clients left out.
    int open(const std::string &account);
    int limit() const { return m_limit; }

private:
    struct Holder {
        std::uint64_t serial = 0;
        std::string item;
        ClientConnection connection;
    };
    void release(const std::string &account, std::uint64_t serial);
    // Forgets the holders whose client has gone; how many are left.
    int pruneLocked(const std::string &account);

    const int m_limit;
    std::mutex m_mutex;
    std::map<std::string, std::vector<Holder>> m_open;
    std::uint64_t m_nextSerial = 1;
};

} // namespace devserver
