#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devserver {

// What the Xtream emulator publishes. Generated once into the data folder
// (catalogue.json), then read from there; edit the file to change the demo.
struct Category {
    std::string id;
    std::string name;
};

struct LiveChannel {
    std::int64_t streamId = 0;
    std::string name;
    std::string categoryId;
    std::string epgChannelId;
    std::string icon; // a path on this server, e.g. /images/logo-1.png
    std::int64_t added = 0;
    int slotMinutes = 60; // programme length in its guide
};

struct Movie {
    std::int64_t streamId = 0;
    std::string name;
    std::string categoryId;
    std::string icon;
    std::string year;
    std::string rating; // "7.4"
    std::string plot;
    std::string genre;
    std::int64_t added = 0;
};

struct Episode {
    std::int64_t id = 0; // a stream id, like every playable item
    int number = 0;
    std::string title;
    std::string plot;
    std::int64_t added = 0;
};

struct Season {
    int number = 0;
    std::vector<Episode> episodes;
};

struct Series {
    std::int64_t seriesId = 0;
    std::string name;
    std::string categoryId;
    std::string cover;
    std::string plot;
    std::string cast;
    std::string director;
    std::string genre;
    std::string year;
    std::string rating;
    std::int64_t lastModified = 0;
    std::vector<Season> seasons;
};

struct Catalogue {
    int size = -1; // --catalogue-size it was made for, -1 for the demo
    std::vector<Category> liveCategories;
    std::vector<Category> vodCategories;
    std::vector<Category> seriesCategories;
    std::vector<LiveChannel> channels;
    std::vector<Movie> movies;
    std::vector<Series> series;

    // Lookups by id, built by index().
    std::map<std::int64_t, std::size_t> channelById;
    std::map<std::int64_t, std::size_t> movieById;
    std::map<std::int64_t, std::size_t> seriesById;
    struct EpisodeRef {
        std::size_t series = 0;
        std::size_t season = 0;
        std::size_t episode = 0;
    };
    std::map<std::int64_t, EpisodeRef> episodeById;

    void index();
    const LiveChannel *channel(std::int64_t id) const;
    const Movie *movie(std::int64_t id) const;
    const Series *findSeries(std::int64_t id) const;
    const Episode *episode(std::int64_t id) const;
};

// The demo catalogue (size -1), or N movies, N/3 channels and N/10 series.
Catalogue generateCatalogue(int size, std::int64_t createdAt);

// Appends the channel served as HLS ("Zelmora HLS Ao Vivo") to the live list
// of a loaded catalogue, not to its file. Its stream id is kHlsChannelId
// unless the catalogue already uses that one (then one past its highest id).
inline constexpr std::int64_t kHlsChannelId = 9001;
std::int64_t addHlsChannel(Catalogue &catalogue, std::int64_t createdAt);

std::string catalogueToJson(const Catalogue &catalogue);
// False when the text is not a catalogue of this version.
bool catalogueFromJson(const std::string &text, Catalogue &out);

// The catalogue of the data folder: read, or generated and written when absent
// or made for another size. Returns the failure's text on error.
std::string loadOrCreateCatalogue(const std::string &dataDir, int size, Catalogue &out, bool &generated);

// Every other channel (odd stream ids) keeps an archive this many days back:
// tv_archive 1 in the live list, its past programmes flagged has_archive and
// playable through the timeshift addresses. 0 for the others.
inline constexpr int kArchiveDays = 7;
int archiveDaysOf(const LiveChannel &channel);

// A channel's guide, computed for any time: programmes follow each other in
// slots of the channel's length, their titles drawn from its category. An
// archive channel's programmes start at irregular minutes (:07, :23, :41...),
// never on the hour or the half hour, so a start read in the wrong time zone
// (off by whole hours) is seldom near a programme's start.
struct GuideEntry {
    std::int64_t id = 0;
    std::int64_t start = 0; // seconds since the epoch
    std::int64_t end = 0;
    std::string title;
    std::string description;
};
std::vector<GuideEntry> guideFor(const Catalogue &catalogue, const LiveChannel &channel, std::int64_t from,
                                 std::int64_t to);

} // namespace devserver
