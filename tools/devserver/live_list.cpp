/*
 * Loads a JSON array of live streams from a file and derives from it the distinct category ids and
 * the set of stream ids. The list is built in a local value and moved to the caller only after
 * every item has passed, so a failed load leaves out untouched.
 */
#include "live_list.h"

#include "file_util.h"
#include "text_util.h"

#include <optional>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;

// A stream id written as a number or as a string of digits.
std::optional<std::int64_t> streamIdOf(const Json &item)
{
    const auto it = item.find("stream_id");
    if (it == item.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_string())
        return parseInt(it->get<std::string>());
    return std::nullopt;
}

} // namespace

std::string LiveList::categoryOf(const Json &item)
{
    if (!item.is_object())
        return {};
    const auto it = item.find("category_id");
    if (it == item.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    return {};
}

std::string loadLiveList(const std::string &path, LiveList &out)
{
    LiveList list;
    if (std::string error = readWholeFile(path, list.text); !error.empty())
        return error;
    // With exceptions off, malformed text gives a discarded value, which is not an array, so the
    // next check covers it.
    list.items = Json::parse(list.text, nullptr, false);
    if (!list.items.is_array())
        return path + " is not a JSON array of live streams";
    std::set<std::string> seen;
    for (const Json &item : list.items) {
        if (!item.is_object())
            return path + " is not a JSON array of live streams (an item is not an object)";
        if (const auto id = streamIdOf(item))
            list.streamIds.insert(*id);
        // The number 5 and the string "5" both become "5" and count as one category; an item
        // without a usable id adds none but stays in items.
        std::string category = LiveList::categoryOf(item);
        if (!category.empty() && seen.insert(category).second)
            list.categoryIds.push_back(std::move(category));
    }
    out = std::move(list);
    return {};
}

} // namespace devserver
