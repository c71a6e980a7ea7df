#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace devserver {

// A get_live_streams answer read from a file (--live-file), served instead of
// the catalogue's channels; its channels play the demo's live clip.
struct LiveList {
    std::string text;                 // the file: the answer for the whole list, as it is
    nlohmann::ordered_json items;     // its array
    std::vector<std::string> categoryIds; // distinct, in order of first appearance
    std::set<std::int64_t> streamIds;

    // An item's category_id as text, whether written as a string or a number.
    static std::string categoryOf(const nlohmann::ordered_json &item);
};

// Reads the file; the failure's text on error.
std::string loadLiveList(const std::string &path, LiveList &out);

} // namespace devserver
