#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// A failure the server plays on purpose for one route, so that clients can be
// tried against servers that hang, crawl, drop the connection or talk nonsense,
// streams that break off or stop while open, a server that is gone for a
// while, and a live playlist that stops moving.
struct Fault {
    enum class Mode { Hang, Slow, Reset, Status, Garbage, Truncate, Drop, Stall, Down, Freeze };
    using Clock = std::chrono::steady_clock;

    std::string route;  // "*", a path ("/live" covers every path below it)
    std::string action; // for "/player_api.php?action=NAME": only that action
    Mode mode = Mode::Hang;
    double seconds = 0; // Slow, Drop, Stall, Down
    int status = 0;     // Status
    // Set by the server when the fault comes into force (start, or a change
    // through the admin route): Down counts from it, Freeze holds it.
    Clock::time_point since = Clock::now();
    std::uint64_t serial = 0; // tells one fault in the list from another

    bool matches(std::string_view path, std::string_view requestAction) const;
    // False once a Down fault's time is over (it then covers nothing).
    bool inForce(Clock::time_point now) const;
    std::string describe() const;
};

// Parses "ROUTE=MODE" with MODE one of hang, slow:SECONDS, reset,
// status:CODE, garbage, truncate, drop:SECONDS, stall:SECONDS, down:SECONDS,
// freeze. Returns the failure text on error.
struct FaultParse {
    std::optional<Fault> fault;
    std::string error;
};
FaultParse parseFault(std::string_view text);

// The first fault in force that covers the request, if any.
const Fault *findFault(const std::vector<Fault> &faults, std::string_view path, std::string_view action,
                       Fault::Clock::time_point now = Fault::Clock::now());

// A body that is neither JSON nor media, made of printable text.
std::string garbageBody();

} // namespace devserver
