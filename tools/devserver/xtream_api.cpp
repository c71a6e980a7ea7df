/*
 * Answers the player API's requests with JSON text shaped like that of a PHP panel. answer()
 * checks the account, picks a builder by the action parameter and then puts the address it was
 * given in place of kBasePlaceholder. That last step lets category, stream and series answers be
 * kept in m_cache once and served under different addresses, since picture() writes only the
 * placeholder. Account and guide answers depend on the current time and are built anew on each
 * call. When m_liveList is set, it takes the place of the catalogue for live categories and live
 * streams, but not for the guide.
 */
#include "xtream_api.h"

#include "panel_clock.h"
#include "text_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;

// JSON text as PHP's json_encode writes it by default: "\/" and "\u00e7".
std::string phpJson(const Json &value)
{
    std::string text = value.dump(-1, ' ', true);
    replaceAll(text, "/", "\\/");
    return text;
}

// An empty path stays empty rather than becoming the bare server address. Text that carries the
// placeholder has to pass through the end of answer() before it goes out.
std::string picture(const std::string &path) { return path.empty() ? std::string() : kBasePlaceholder + path; }

double fiveBased(const std::string &rating)
{
    const double r = parseDouble(rating).value_or(0);
    // Halves the rating and rounds it to one decimal: "7.5" gives 3.75, then round(37.5) / 10 =
    // 3.8. Text that is not a number counts as 0.
    return std::round(r / 2 * 10) / 10;
}

// The day is taken in UTC, whereas guide() prints local time through localDateTime().
std::string date(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

std::string clock(int seconds)
{
    char buffer[32];
    // Hours are not wrapped at a day; 3725 seconds give "01:02:05".
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

Json categoryIds(const std::string &id) { return Json::array({id}); }

} // namespace

std::string PublicAddress::base() const
{
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The clip length is rounded to whole seconds and kept at 1 or more, so a clip of 0.3 seconds is
// not reported with a zero duration in seriesInfo().
XtreamApi::XtreamApi(const Catalogue &catalogue, XtreamAccount account, double clipSeconds, int maxConnections,
                     OpenStreams openStreams)
    : m_catalogue(catalogue), m_account(std::move(account)), m_clipSeconds(std::max(1, int(std::lround(clipSeconds)))),
      m_maxConnections(maxConnections), m_openStreams(std::move(openStreams))
{
}

bool XtreamApi::authorised(const std::string &username, const std::string &password) const
{
    // Both compared, always: the time does not tell which one was wrong.
    const bool user = constantTimeEquals(username, m_account.username);
    const bool pass = constantTimeEquals(password, m_account.password);
    return user && pass;
}

XtreamApi::Answer XtreamApi::answer(const Param &param, const PublicAddress &address, std::int64_t now) const
{
    Answer a;
    if (!authorised(param("username"), param("password"))) {
        a.body = R"({"user_info":{"auth":0}})";
        return a;
    }
    const std::string action = param("action");
    if (action.empty() || action == "get_user_info") {
        a.body = userInfo(address, now);
    } else if (action == "get_live_categories" || action == "get_vod_categories" || action == "get_series_categories") {
        a.body = categories(action);
    } else if (action == "get_live_streams" || action == "get_vod_streams" || action == "get_series") {
        a.body = streams(action, param("category_id"));
    } else if (action == "get_series_info") {
        a.body = seriesInfo(param("series_id"));
    } else if (action == "get_short_epg") {
        // Like the panels, the guide is looked up by stream_id; other keys are ignored.
        const int limit = static_cast<int>(std::clamp<std::int64_t>(parseInt(param("limit")).value_or(4), 1, 500));
        // The limit is clamped while still 64 bits wide, so the narrowing to int cannot overflow:
        // none given means 4, "0" becomes 1 and "9999" becomes 500.
        a.body = guide(param("stream_id"), now, limit, false);
    } else if (action == "get_simple_data_table") {
        a.body = guide(param("stream_id"), now, 0, true);
    } else {
        a.body = "[]";
    }
    // The address is encoded as phpJson() encodes the rest, then loses its two quotes because the
    // placeholder already stands inside a quoted string. The search works on encoded text, so
    // kBasePlaceholder must come through phpJson() unchanged: a slash in it, for instance, would
    // be escaped and no longer match.
    std::string base = phpJson(Json(address.base()));
    replaceAll(a.body, kBasePlaceholder, base.substr(1, base.size() - 2));
    return a;
}

std::string XtreamApi::userInfo(const PublicAddress &address, std::int64_t now) const
{
    const std::int64_t created = m_account.createdAt ? m_account.createdAt : now;
    // The expiry is computed from now on each call, so it stays 365 days ahead. Without an
    // m_openStreams callback the active count is 0.
    Json user{{"username", m_account.username},
              {"password", m_account.password},
              {"message", "Bem-vindo ao servidor de demonstração Zelmora!"},
              {"auth", 1},
              {"status", "Active"},
              {"exp_date", std::to_string(now + 365LL * 86400)},
              {"is_trial", "0"},
              {"active_cons", std::to_string(m_openStreams ? m_openStreams() : 0)},
              {"created_at", std::to_string(created)},
              {"max_connections", std::to_string(m_maxConnections)},
              {"allowed_output_formats", Json::array({"ts"})}};
    Json server{{"url", address.host},
                {"port", std::to_string(address.port)},
                {"https_port", ""},
                {"server_protocol", "http"},
                {"rtmp_port", ""},
                {"timezone", m_timeZone},
                {"timestamp_now", now},
                {"time_now", panelWallClock(now, m_timeZone)},
                {"process", true}};
    return phpJson(Json{{"user_info", std::move(user)}, {"server_info", std::move(server)}});
}

// Returns the stored text for key, or builds and stores it. The key must name everything the text
// depends on except the base address, since an entry found is returned without calling make again
// and nothing here removes one.
std::string XtreamApi::cached(const std::string &key, const std::function<std::string()> &make) const
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_cache.find(key); it != m_cache.end())
            return it->second;
    }
    // Built without the lock, so a slow build does not hold up other lookups and make may itself
    // call cached(). Two threads can build the same text at once; emplace() then keeps the first
    // one stored and both return it.
    std::string text = make();
    std::lock_guard lock(m_mutex);
    return m_cache.emplace(key, std::move(text)).first->second;
}

std::string XtreamApi::categories(const std::string &action) const
{
    return cached(action, [&] {
        // The live list supplies only category ids here, so the names are made from them.
        if (m_liveList && action == "get_live_categories") {
            Json out = Json::array();
            for (const std::string &id : m_liveList->categoryIds)
                out.push_back({{"category_id", id}, {"category_name", "Categoria " + id}, {"parent_id", 0}});
            return phpJson(out);
        }
        const auto &list = action == "get_live_categories"  ? m_catalogue.liveCategories
                           : action == "get_vod_categories" ? m_catalogue.vodCategories
                                                            : m_catalogue.seriesCategories;
        Json out = Json::array();
        for (const Category &c : list)
            out.push_back({{"category_id", c.id}, {"category_name", c.name}, {"parent_id", 0}});
        return phpJson(out);
    });
}

// Must be called with m_liveList set, which streams() checks. Without a category the list's own
// text goes out as it is; with one, the matching items are encoded again and cached under that
// category.
std::string XtreamApi::listedLiveStreams(const std::string &categoryId) const
{
    if (categoryId.empty())
        return m_liveList->text;
    return cached("get_live_streams|" + categoryId, [&] {
        Json out = Json::array();
        for (const Json &item : m_liveList->items) {
            if (LiveList::categoryOf(item) == categoryId)
                out.push_back(item);
        }
        return phpJson(out);
    });
}

std::string XtreamApi::streams(const std::string &action, const std::string &categoryId) const
{
    if (m_liveList && action == "get_live_streams")
        return listedLiveStreams(categoryId);
    return cached(action + "|" + categoryId, [&] {
        Json out = Json::array();
        // Counts the entries listed, not positions in the catalogue, so each category's list is
        // numbered from 1.
        int num = 0;
        const bool all = categoryId.empty();
        if (action == "get_live_streams") {
            for (const LiveChannel &ch : m_catalogue.channels) {
                if (!all && ch.categoryId != categoryId)
                    continue;
                out.push_back({{"num", ++num},
                               {"name", ch.name},
                               {"stream_type", "live"},
                               {"stream_id", ch.streamId},
                               {"stream_icon", picture(ch.icon)},
                               {"epg_channel_id", ch.epgChannelId},
                               {"added", std::to_string(ch.added)},
                               {"custom_sid", ""},
                               {"tv_archive", archiveDaysOf(ch) > 0 ? 1 : 0},
                               {"direct_source", ""},
                               {"tv_archive_duration", archiveDaysOf(ch)},
                               {"category_id", ch.categoryId},
                               {"category_ids", categoryIds(ch.categoryId)},
                               {"thumbnail", ""}});
            }
        } else if (action == "get_vod_streams") {
            for (const Movie &m : m_catalogue.movies) {
                if (!all && m.categoryId != categoryId)
                    continue;
                out.push_back({{"num", ++num},
                               {"name", m.name},
                               {"title", m.name},
                               {"year", m.year},
                               {"stream_type", "movie"},
                               {"stream_id", m.streamId},
                               {"stream_icon", picture(m.icon)},
                               {"rating", m.rating},
                               {"rating_5based", fiveBased(m.rating)},
                               {"added", std::to_string(m.added)},
                               {"custom_sid", ""},
                               {"direct_source", ""},
                               {"category_id", m.categoryId},
                               {"category_ids", categoryIds(m.categoryId)},
                               {"container_extension", "mp4"}});
            }
        } else {
            for (const Series &s : m_catalogue.series) {
                if (!all && s.categoryId != categoryId)
                    continue;
                out.push_back({{"num", ++num},
                               {"name", s.name},
                               {"title", s.name},
                               {"year", s.year},
                               {"stream_type", "series"},
                               {"series_id", s.seriesId},
                               {"cover", picture(s.cover)},
                               {"plot", s.plot},
                               {"cast", s.cast},
                               {"director", s.director},
                               {"genre", s.genre},
                               {"release_date", s.year + "-03-01"},
                               {"releaseDate", s.year + "-03-01"},
                               {"last_modified", std::to_string(s.lastModified)},
                               {"rating", s.rating},
                               {"rating_5based", fiveBased(s.rating)},
                               {"backdrop_path", Json::array({picture(s.cover)})},
                               {"youtube_trailer", ""},
                               {"episode_run_time", "1"},
                               {"category_id", s.categoryId},
                               {"category_ids", categoryIds(s.categoryId)}});
            }
        }
        return phpJson(out);
    });
}

std::string XtreamApi::seriesInfo(const std::string &seriesId) const
{
    const Series *s = nullptr;
    // Text that is not a number and an id the catalogue lacks both leave s null and share the
    // answer below.
    if (const auto id = parseInt(seriesId))
        s = m_catalogue.findSeries(*id);
    if (!s) {
        // What panels answer for a series they do not have.
        return R"({"seasons":[],"info":{"name":null,"title":null,"year":null,"cover":null,"plot":null,"cast":null,)"
               R"("director":null,"genre":null,"release_date":null,"releaseDate":null,"last_modified":null,)"
               R"("rating":"0","rating_5based":0,"backdrop_path":null,"youtube_trailer":null,"episode_run_time":null,)"
               R"("category_id":"","category_ids":null}})";
    }
    return cached("get_series_info|" + seriesId, [&] {
        Json seasons = Json::array();
        // Starts as an object so that a series without seasons gives {} and not null. Its keys are
        // season numbers as text, matching season_number in the seasons array.
        Json episodes = Json::object();
        for (const Season &season : s->seasons) {
            // front() needs at least one episode, so an empty season takes the series' last change
            // as its air date.
            const std::int64_t firstAdded = season.episodes.empty() ? s->lastModified : season.episodes.front().added;
            seasons.push_back({{"air_date", date(firstAdded)},
                               {"episode_count", season.episodes.size()},
                               {"id", std::to_string(season.number)},
                               {"name", "Temporada " + std::to_string(season.number)},
                               {"season_number", season.number},
                               {"overview", ""},
                               {"cover", picture(s->cover)},
                               {"cover_big", picture(s->cover)}});
            Json list = Json::array();
            for (const Episode &e : season.episodes) {
                // Each episode reports the same length, m_clipSeconds, once as a number and once
                // through clock(): 90 gives 90 and "00:01:30".
                list.push_back({{"id", std::to_string(e.id)},
                                {"episode_num", e.number},
                                {"title", e.title},
                                {"container_extension", "mp4"},
                                {"added", std::to_string(e.added)},
                                {"info",
                                 {{"movie_image", picture(s->cover)},
                                  {"releaseDate", date(e.added)},
                                  {"plot", e.plot},
                                  {"rating", parseDouble(s->rating).value_or(0)},
                                  {"duration_secs", m_clipSeconds},
                                  {"duration", clock(m_clipSeconds)}}},
                                {"season", season.number},
                                {"custom_sid", ""},
                                {"direct_source", ""}});
            }
            episodes[std::to_string(season.number)] = std::move(list);
        }
        Json info{{"name", s->name},
                  {"title", s->name},
                  {"year", s->year},
                  {"cover", picture(s->cover)},
                  {"plot", s->plot},
                  {"cast", s->cast},
                  {"director", s->director},
                  {"genre", s->genre},
                  {"release_date", s->year + "-03-01"},
                  {"releaseDate", s->year + "-03-01"},
                  {"last_modified", std::to_string(s->lastModified)},
                  {"rating", s->rating},
                  {"rating_5based", fiveBased(s->rating)},
                  {"backdrop_path", Json::array({picture(s->cover)})},
                  {"youtube_trailer", ""},
                  {"episode_run_time", "1"},
                  {"category_id", s->categoryId},
                  {"category_ids", categoryIds(s->categoryId)}};
        return phpJson(Json{{"seasons", std::move(seasons)}, {"info", std::move(info)}, {"episodes", std::move(episodes)}});
    });
}

// Builds both guide answers: with table the long list with now_playing and has_archive, otherwise
// up to limit entries from now on, with stop added. An unknown or unreadable stream id gives an
// empty epg_listings array. In table mode limit is not used.
std::string XtreamApi::guide(const std::string &streamId, std::int64_t now, int limit, bool table) const
{
    const LiveChannel *channel = nullptr;
    if (const auto id = parseInt(streamId))
        channel = m_catalogue.channel(*id);
    Json listings = Json::array();
    if (channel) {
        const std::int64_t slot = std::int64_t(channel->slotMinutes) * 60;
        // The table reaches back as far as the channel's archive.
        const std::int64_t archiveFrom = now - std::int64_t(archiveDaysOf(*channel)) * 86400;
        // The table goes back six hours or to the start of the archive, whichever is earlier, and
        // 12 hours ahead. The short list asks for limit slots: 4 slots of 30 minutes make a window
        // of 7200 seconds.
        const auto entries = table ? guideFor(m_catalogue, *channel, std::min(now - 6 * 3600, archiveFrom), now + 12 * 3600)
                                   : guideFor(m_catalogue, *channel, now, now + std::int64_t(limit) * slot);
        for (const GuideEntry &e : entries) {
            // Holds the short list to limit, however many entries the window returned.
            if (!table && int(listings.size()) >= limit)
                break;
            Json item{{"id", e.id},
                      {"epg_id", std::to_string(channel->streamId)},
                      {"channel_id", channel->epgChannelId},
                      {"start", localDateTime(e.start)},
                      {"end", localDateTime(e.end)},
                      {"lang", "pt"},
                      {"title", base64Encode(e.title)},
                      {"description", base64Encode(e.description)},
                      {"start_timestamp", e.start},
                      {"stop_timestamp", e.end}};
            if (table) {
                item["now_playing"] = e.start <= now && now < e.end ? 1 : 0;
                // A programme counts as archived from the moment it starts, so the one on air can
                // have both flags. Without an archive archiveFrom equals now; the last test then
                // keeps a programme starting exactly now from being marked.
                item["has_archive"] = e.start <= now && e.start >= archiveFrom && archiveFrom < now ? 1 : 0;
            } else {
                item["stop"] = localDateTime(e.end);
            }
            listings.push_back(std::move(item));
        }
    }
    return phpJson(Json{{"epg_listings", std::move(listings)}});
}

} // namespace devserver
