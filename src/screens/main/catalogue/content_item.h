#pragma once

// The items of the main screen's lists and the facts every part of the screen
// reads from them: name, id, type, description, icon and picture address.
//
// An item is a catalogue record (Channel, VodItem, SeriesItem, or an Episode
// during series playback) or a content record: the key-value form built from
// a stored favourite or continue-watching entry. Content records always hold
// the ten keys of createGenericContent, with "isSpecial" true.

#include "models/playlist_models.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using ContentRecord = nlohmann::ordered_json;
using ContentItem = std::variant<Channel, VodItem, SeriesItem, Episode, ContentRecord>;

namespace content {

// The content type keys.
inline const QString kLive = QStringLiteral("live");
inline const QString kMovie = QStringLiteral("movie");
inline const QString kSeries = QStringLiteral("series");
inline const QString kUnknown = QStringLiteral("unknown");
const QStringList &typeKeys(); // "live", "movie", "series"

struct EpisodeOptions {
    EpisodeOptions() = default;
    EpisodeOptions(bool isEpisode, std::optional<QString> seriesId, std::optional<ContentRecord> episodeInfo)
        : isEpisode(isEpisode), seriesId(std::move(seriesId)), episodeInfo(std::move(episodeInfo))
    {
    }
    bool isEpisode = false;
    std::optional<QString> seriesId;
    std::optional<ContentRecord> episodeInfo;
};

// The content record: id, name, description, cover, type, isFavorite,
// isSpecial (true), isEpisode, seriesId, episodeInfo, in this order.
ContentRecord createGenericContent(const QString &id, const QString &name, const QString &description,
                                   const QString &cover, const QString &type, bool isFavorite,
                                   const EpisodeOptions &episode = {});

QString getContentName(const ContentItem &item);
QString getContentId(const ContentItem &item);
QString getContentType(const ContentItem &item);
QString getContentDescription(const ContentItem &item);
// Standard icon name: live_tv, movie, tv or play_arrow.
QString getContentIcon(const ContentItem &item);
QString getContentCover(const ContentItem &item);

// Helpers over key-value records: the text of a key when it holds a string,
// absent otherwise; whether a key holds true.
std::optional<QString> recordText(const ContentRecord &record, std::string_view key);
bool recordFlag(const ContentRecord &record, std::string_view key);
bool isSpecialRecord(const ContentItem &item);

// Lower-cased search keys of one item: its name and its description, as
// UTF-8, computed once when a list loads.
struct SearchKey {
    std::string text;   // lower(name) followed by lower(description)
    uint32_t split = 0; // where the description starts
    bool matches(std::string_view needle) const;
};
SearchKey searchKeyOf(const ContentItem &item);

// A loaded list with the search keys of its items: one buffer holding, per
// item, lower(name) NUL lower(description) NUL, so one substring scan over the
// buffer serves a whole keystroke and a match never spans two fields.
struct ContentList {
    std::vector<ContentItem> items;
    std::string keys;
    std::vector<uint32_t> starts; // where each item's keys begin in keys

    static std::shared_ptr<const ContentList> build(std::vector<ContentItem> items);
    template <typename T>
    static std::shared_ptr<const ContentList> from(std::vector<T> records)
    {
        std::vector<ContentItem> items;
        items.reserve(records.size());
        for (auto &r : records)
            items.emplace_back(std::move(r));
        return build(std::move(items));
    }
    // Indices of the items whose name or description contains lowerQuery, in
    // order; with within (ascending indices), only those of the items in it.
    std::vector<int> filter(const QString &lowerQuery, const std::vector<int> *within = nullptr) const;
    // filter(lowerQuery), knowing that previousRows is filter(previousQuery)
    // over this list (within the same rows): when lowerQuery contains
    // previousQuery (a keystroke that adds to the query), only the previous
    // matches are scanned, otherwise the rows within.
    std::vector<int> filterAfter(const QString &lowerQuery, const QString &previousQuery,
                                 const std::vector<int> &previousRows, const std::vector<int> *within = nullptr) const;
};
using ContentListPtr = std::shared_ptr<const ContentList>;

} // namespace content
