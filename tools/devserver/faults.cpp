/*
 * Turns ROUTE=MODE texts into faults and picks the one that applies to a request. parseFault
 * builds a Fault or an error text; findFault walks a list of faults in order, asks inForce and
 * matches about each, and hands back the first that passes both. The functions keep no state of
 * their own: whether a fault has expired depends on its start time and the time the caller passes
 * in.
 */
#include "faults.h"

#include "text_util.h"

namespace devserver {

bool Fault::matches(std::string_view path, std::string_view requestAction) const
{
    // The wildcard leaves out /admin and everything below it, so those paths stay free of a "*"
    // fault; "/administrator" is still covered.
    if (route == "*")
        return !(path == "/admin" || path.starts_with("/admin/"));
    if (!action.empty() && action != requestAction)
        return false;
    if (path == route)
        return true;
    // Covers whole path segments: "/live" covers "/live/7" but not "/livestream", while "/live/"
    // covers "/live/7" but not "/live". The length test comes first because path[route.size()]
    // needs a character there.
    return path.size() > route.size() && path.starts_with(route) && (route.back() == '/' || path[route.size()] == '/');
}

bool Fault::inForce(Clock::time_point now) const
{
    // Only Down runs out: with 30 seconds it holds while less than 30 have passed since its start,
    // and is over at exactly 30.
    return mode != Mode::Down || now - since < std::chrono::duration<double>(seconds);
}

std::string Fault::describe() const
{
    std::string text = route;
    if (!action.empty())
        text += "?action=" + action;
    switch (mode) {
    case Mode::Hang: return text + " → hang";
    case Mode::Slow: return text + " → slow " + std::to_string(seconds) + " s";
    case Mode::Reset: return text + " → reset";
    case Mode::Status: return text + " → status " + std::to_string(status);
    case Mode::Garbage: return text + " → garbage";
    case Mode::Truncate: return text + " → truncate";
    case Mode::Drop: return text + " → drop " + std::to_string(seconds) + " s";
    case Mode::Stall: return text + " → stall " + std::to_string(seconds) + " s";
    case Mode::Down: return text + " → down " + std::to_string(seconds) + " s";
    case Mode::Freeze: return text + " → freeze";
    }
    return text;
}

namespace {

// The modes written NAME:SECONDS.
std::optional<Fault::Mode> timedMode(std::string_view name)
{
    if (name == "slow")
        return Fault::Mode::Slow;
    if (name == "drop")
        return Fault::Mode::Drop;
    if (name == "stall")
        return Fault::Mode::Stall;
    if (name == "down")
        return Fault::Mode::Down;
    return std::nullopt;
}

} // namespace

FaultParse parseFault(std::string_view text)
{
    // The last '=' splits, since an action brings its own: "/player_api.php?action=x=hang" gives
    // the route "/player_api.php?action=x" and the mode "hang".
    const std::size_t eq = text.rfind('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size())
        return {std::nullopt, "expected ROUTE=MODE: " + std::string(text)};
    Fault fault;
    std::string_view route = text.substr(0, eq);
    const std::string_view mode = text.substr(eq + 1);

    if (const std::size_t q = route.find('?'); q != std::string_view::npos) {
        const std::string_view query = route.substr(q + 1);
        if (!query.starts_with("action=") || query.size() == 7)
            return {std::nullopt, "a route may only name one action (?action=NAME): " + std::string(text)};
        fault.action = std::string(query.substr(7));
        route = route.substr(0, q);
    }
    if (route == "*") {
        if (!fault.action.empty())
            return {std::nullopt, "\"*\" takes no action: " + std::string(text)};
        fault.route = "*";
    } else {
        fault.route = route.starts_with('/') ? std::string(route) : "/" + std::string(route);
    }

    if (mode == "hang") {
        fault.mode = Fault::Mode::Hang;
    } else if (mode == "reset") {
        fault.mode = Fault::Mode::Reset;
    } else if (mode == "garbage") {
        fault.mode = Fault::Mode::Garbage;
    } else if (mode == "truncate") {
        fault.mode = Fault::Mode::Truncate;
    } else if (mode == "freeze") {
        fault.mode = Fault::Mode::Freeze;
    } else if (const std::size_t colon = mode.find(':'); colon != std::string_view::npos && timedMode(mode.substr(0, colon))) {
        // The condition already checked the name with timedMode, so "status:404" goes on to the
        // next branch, and a bare "slow" without a colon ends as an unknown mode.
        const std::string_view name = mode.substr(0, colon);
        const auto seconds = parseDouble(mode.substr(colon + 1));
        if (!seconds || *seconds < 0 || *seconds > 86400)
            return {std::nullopt, std::string(name) + " needs a number of seconds (0 to 86400): " + std::string(text)};
        fault.mode = *timedMode(name);
        fault.seconds = *seconds;
    } else if (mode.starts_with("status:")) {
        const auto code = parseInt(mode.substr(7));
        if (!code || *code < 100 || *code > 599)
            return {std::nullopt, "status needs an HTTP status (100 to 599): " + std::string(text)};
        fault.mode = Fault::Mode::Status;
        fault.status = static_cast<int>(*code);
    } else {
        return {std::nullopt, "unknown mode (hang, slow:SECONDS, reset, status:CODE, garbage, truncate, "
                              "drop:SECONDS, stall:SECONDS, down:SECONDS, freeze): "
                                  + std::string(text)};
    }
    return {std::move(fault), {}};
}

const Fault *findFault(const std::vector<Fault> &faults, std::string_view path, std::string_view action,
                       Fault::Clock::time_point now)
{
    for (const Fault &fault : faults) {
        // An expired Down is skipped, so a later fault for the same route can take over. The
        // result points into the vector and must not be used after the vector changes.
        if (fault.inForce(now) && fault.matches(path, action))
            return &fault;
    }
    return nullptr;
}

std::string garbageBody()
{
    return "<<\x01 n\xc3\xa3o \xc3\xa9 JSON {\"user_info\":[1,2,,}} ]]\x7f ##\r\n";
}

} // namespace devserver
