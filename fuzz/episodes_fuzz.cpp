// Episode extraction on arbitrary JSON: the layout ladder, the deep search,
// the fallback and every key list must neither crash nor make an episode
// without a title or a playable address.

#include "core/log.h"
#include "services/xtream_episodes.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkEpisodes(const std::vector<Episode> &episodes)
{
    for (const Episode &e : episodes) {
        check(!e.title.isEmpty());
        check(!e.streamId.isEmpty());
        check(!e.id.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const QString &) {}, true);
        return true;
    }();
    (void)quiet;

    const auto json = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    static const XtreamEpisodes episodes(
        XtreamStreamUrls(QStringLiteral("http://tv.example.test:8080"), QStringLiteral("user"), QStringLiteral("p&ss")),
        [] { return qint64(1'700'000'000'000); });

    if (json.is_object()) {
        auto list = episodes.episodesFromAnswer(json, QStringLiteral("1"));
        checkEpisodes(list);
        checkEpisodes(episodes.findEpisodesInDeepStructure(json));
        checkEpisodes(episodes.extractEpisodesFallback(json));
    }
    // Single items, as the ladder hands them over.
    if (json.is_array()) {
        for (const auto &item : json) {
            if (auto e = episodes.createEpisodeFromData(item))
                checkEpisodes({*e});
            XtreamEpisodes::extractSeasonAndEpisode(item);
            XtreamEpisodes::extractPlot(item);
            episodes.generateEpisodeId(item);
        }
    }
    return 0;
}
