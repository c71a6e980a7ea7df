#pragma once

#include "catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

// "YYYYMMDDhhmmss +0000"
std::string xmltvTime(std::int64_t epochSeconds);

// The full programme guide as panels send it from xmltv.php: one <channel>
// per live channel with a guide id (the first of several sharing one), its
// icon an absolute address under `base`, then each channel's programmes from
// guideFor() between `from` and `to`, the same ones get_short_epg and
// get_simple_data_table list. A channel with an archive starts at
// `archiveFrom` when that is earlier.
std::string xmltvDocument(const Catalogue &catalogue, const std::string &base, std::int64_t from, std::int64_t to,
                          std::int64_t archiveFrom);

} // namespace devserver
