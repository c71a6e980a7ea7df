#pragma once

#include "account.h"
#include "catalogue.h"
#include "live_list.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace devserver {

// Where the client reached this server, for the absolute addresses inside
// answers (pictures, server_info).
struct PublicAddress {
    std::string host = "127.0.0.1";
    int port = 80;
    std::string base() const; // "http://host:port"
};

// The answers of player_api.php, shaped like those of real Xtream panels:
// numbers as strings where they send strings, slashes and non-ASCII escaped
// the way PHP writes JSON, Base64 guide texts.
class XtreamApi {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };
    using Param = std::function<std::string(const std::string &)>; // "" when absent
    // The account's streams open now (user_info's active_cons).
    using OpenStreams = std::function<int()>;

    XtreamApi(const Catalogue &catalogue, XtreamAccount account, double clipSeconds, int maxConnections = 1,
              OpenStreams openStreams = {});

    const XtreamAccount &account() const { return m_account; }
    // Live streams and their categories from this list instead of the
    // catalogue's channels; it outlives this object.
    void useLiveList(const LiveList *list) { m_liveList = list; }
    bool authorised(const std::string &username, const std::string &password) const;
    // The zone server_info reports (and its time_now is written in).
    void setTimeZone(std::string zone) { m_timeZone = std::move(zone); }
    const std::string &timeZone() const { return m_timeZone; }

    // The answer for a request's query parameters, at this time.
    Answer answer(const Param &param, const PublicAddress &address, std::int64_t now) const;

private:
    std::string userInfo(const PublicAddress &address, std::int64_t now) const;
    std::string categories(const std::string &action) const;
    std::string streams(const std::string &action, const std::string &categoryId) const;
    std::string listedLiveStreams(const std::string &categoryId) const;
    std::string seriesInfo(const std::string &seriesId) const;
    std::string guide(const std::string &streamId, std::int64_t now, int limit, bool table) const;
    // A list answer, serialised once and kept.
    std::string cached(const std::string &key, const std::function<std::string()> &make) const;

    const Catalogue &m_catalogue;
    XtreamAccount m_account;
    int m_clipSeconds;
    int m_maxConnections;
    OpenStreams m_openStreams;
    const LiveList *m_liveList = nullptr;
    std::string m_timeZone = "UTC";
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::string> m_cache;
};

// Placeholder for this server's own address inside kept answers.
inline constexpr const char *kBasePlaceholder = "@BASE@";

} // namespace devserver
