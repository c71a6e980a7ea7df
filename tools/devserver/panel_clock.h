#pragma once

// The panel's own clock: the time zone it reports in server_info and reads
// the start of a timeshift address in (--timezone, America/New_York unless
// told otherwise; deliberately not the machine's, and with daylight saving).

#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

inline constexpr const char *kDefaultPanelZone = "America/New_York";

// Whether the name is a time zone this machine knows.
bool knownTimeZone(const std::string &name);

// "yyyy-MM-dd HH:mm:ss" in the zone (server_info's time_now).
std::string panelWallClock(std::int64_t epochSeconds, const std::string &zone);
// A timeshift start, "YYYY-MM-DD:HH-MM" read in the zone, as seconds since
// the epoch; nothing when it does not read as one.
std::optional<std::int64_t> panelStart(const std::string &text, const std::string &zone);

} // namespace devserver
