#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// A failure the server plays on purpose for one route, so that clients can be
// tried against servers that hang, crawl, drop the connection or talk nonsense.
struct Fault {
    enum class Mode { Hang, Slow, Reset, Status, Garbage, Truncate };

    std::string route;  // "*", a path ("/live" covers every path below it)
    std::string action; // for "/player_api.php?action=NAME": only that action
    Mode mode = Mode::Hang;
    double seconds = 0; // Slow
    int status = 0;     // Status

    bool matches(std::string_view path, std::string_view requestAction) const;
    std::string describe() const;
};

// Parses "ROUTE=MODE" with MODE one of hang, slow:SECONDS, reset,
// status:CODE, garbage, truncate. Returns the failure text on error.
struct FaultParse {
    std::optional<Fault> fault;
    std::string error;
};
FaultParse parseFault(std::string_view text);

// The first fault that covers the request, if any.
const Fault *findFault(const std::vector<Fault> &faults, std::string_view path, std::string_view action);

// A body that is neither JSON nor media, made of printable text.
std::string garbageBody();

} // namespace devserver
