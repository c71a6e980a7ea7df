#pragma once

#include "core/clock.h"
#include "models/playlist_models.h"
#include "services/xtream_stream_urls.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

// Turns a series answer (get_series_info) into playable episodes. Servers
// lay these answers out in several ways, so a ladder of layouts is tried
// first, then every list at any depth is searched for objects that read as
// episodes. An object becomes an episode only when a stream address can be
// found in it or built from it; the address goes into the episode's streamId.
// Pure and synchronous; XtreamService::getSeriesEpisodes fetches the answer.
class XtreamEpisodes {
public:
    // nowMs gives the time for generated ids (the product clock unless given).
    explicit XtreamEpisodes(XtreamStreamUrls urls,
                            std::function<qint64()> nowMs = [] { return Clock::instance().nowMs(); });

    // The sorted episodes of a decoded answer object, or, when the layouts
    // and the deep search find none, the unsorted result of the fallback.
    std::vector<Episode> episodesFromAnswer(const nlohmann::ordered_json &data, const QString &seriesId) const;

    std::vector<Episode> extractAllEpisodesFromSeasons(const nlohmann::ordered_json &data) const;
    std::vector<Episode> findEpisodesInDeepStructure(const nlohmann::ordered_json &data) const;
    std::vector<Episode> extractEpisodesFallback(const nlohmann::ordered_json &data) const;
    std::optional<Episode> createEpisodeFromData(const nlohmann::ordered_json &item) const;

    struct SeasonAndEpisode {
        OptText season;
        OptText episode;
    };

    static OptText extractEpisodeId(const nlohmann::ordered_json &item);
    // "{title}_S{season}E{episode}_{millis}", unique per call.
    QString generateEpisodeId(const nlohmann::ordered_json &item) const;
    static QString extractEpisodeTitle(const nlohmann::ordered_json &item);
    static SeasonAndEpisode extractSeasonAndEpisode(const nlohmann::ordered_json &item);
    // From the item's own keys, else from the same keys of its "info" object,
    // where real servers keep an episode's synopsis.
    static OptText extractPlot(const nlohmann::ordered_json &item);
    static OptText extractDuration(const nlohmann::ordered_json &item);

    // Ascending by season, then episode number; a missing or non-integer
    // number counts as 0.
    static void sortEpisodes(std::vector<Episode> &episodes);

private:
    void addFromList(const nlohmann::ordered_json &list, std::vector<Episode> &out) const;

    XtreamStreamUrls m_urls;
    std::function<qint64()> m_nowMs;
};
