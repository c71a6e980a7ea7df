/*
 * Writes a catalogue's live channels and their programmes as one XMLTV text. The channels are
 * first reduced to one per guide id, and both output passes walk that same list, so each programme
 * refers to a channel element already written. The channel elements all come before the
 * programmes, as the XMLTV format requires. Names, titles and descriptions go through
 * htmlEscape(), whose entities are valid in XML too.
 */
#include "xmltv.h"

#include "text_util.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <vector>

namespace devserver {

std::string xmltvTime(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[80];
    // The offset is fixed because gmtime_r() gives UTC; 86400 becomes "19700102000000 +0000".
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::string xmltvDocument(const Catalogue &catalogue, const std::string &base, std::int64_t from, std::int64_t to,
                          std::int64_t archiveFrom)
{
    std::map<std::string, std::string> categoryNames;
    for (const Category &category : catalogue.liveCategories)
        categoryNames.emplace(category.id, category.name);

    std::vector<const LiveChannel *> channels;
    std::set<std::string> ids;
    for (const LiveChannel &channel : catalogue.channels) {
        // insert() reports false for a guide id already seen, so a later channel sharing it is
        // left out together with its programmes.
        if (!channel.epgChannelId.empty() && ids.insert(channel.epgChannelId).second)
            channels.push_back(&channel);
    }

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                      "<tv generator-info-name=\"zelmora-devserver\">\n";
    for (const LiveChannel *channel : channels) {
        out += "  <channel id=\"" + htmlEscape(channel->epgChannelId) + "\">\n";
        out += "    <display-name>" + htmlEscape(channel->name) + "</display-name>\n";
        if (!channel->icon.empty())
            out += "    <icon src=\"" + htmlEscape(base + channel->icon) + "\"/>\n";
        out += "  </channel>\n";
    }
    for (const LiveChannel *channel : channels) {
        const std::string id = htmlEscape(channel->epgChannelId);
        const auto name = categoryNames.find(channel->categoryId);
        // A category id with no entry gives an empty string, and the programme then has no
        // category element.
        const std::string category = name == categoryNames.end()
                                         ? std::string()
                                         : "    <category lang=\"pt\">" + htmlEscape(name->second) + "</category>\n";
        // Only a channel with an archive may start earlier; min() keeps from when the archive
        // reaches back less far.
        const std::int64_t first = archiveDaysOf(*channel) > 0 ? std::min(from, archiveFrom) : from;
        for (const GuideEntry &e : guideFor(catalogue, *channel, first, to)) {
            out += "  <programme start=\"" + xmltvTime(e.start) + "\" stop=\"" + xmltvTime(e.end) + "\" channel=\"" + id
                   + "\">\n";
            out += "    <title lang=\"pt\">" + htmlEscape(e.title) + "</title>\n";
            out += "    <desc lang=\"pt\">" + htmlEscape(e.description) + "</desc>\n";
            out += category;
            out += "  </programme>\n";
        }
    }
    out += "</tv>\n";
    return out;
}

} // namespace devserver
