#pragma once

#include "account.h"
#include "connection_tools.h"
#include "catalogue.h"
#include "device_registry.h"
#include "full_guide.h"
#include "live_list.h"
#include "media_library.h"
#include "options.h"
#include "shutdown_gate.h"
#include "stream_slots.h"
#include "xtream_api.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace devserver {

// The development server: management API, admin page, Xtream emulator and
// demo media on one cpp-httplib server. Handlers run on the library's pool
// threads; the registry and the answer caches guard themselves.
class DevServer {
public:
    explicit DevServer(Options options);
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Opens the data folder: devices, account, catalogue, media. The
    // failure's text on error.
    std::string prepare();

    // Binds and serves on a thread of its own; returns once it accepts
    // connections. The failure's text on error.
    std::string start();
    void stop();

    int port() const { return m_port; }
    std::string listenAddress() const; // "http://127.0.0.1:8787"
    std::string adminAddress() const;  // with the token
    const XtreamAccount &account() const { return m_account; }

private:
    using Handler = void (DevServer::*)(const httplib::Request &, httplib::Response &);

    // The routes of one exact path, with the methods each takes. Another
    // method gets 405 from a POST-only route; on the others it goes on to the
    // routes by prefix, which serve GET and HEAD only, and so to the 404.
    enum class Methods { PostOnly, GetOrHead, GetHeadOrPost, Any };
    struct Route {
        const char *path;
        Methods methods;
        Handler handler;

        bool takes(const std::string &method) const;
        bool takesPost() const { return methods != Methods::GetOrHead; }
    };
    static const Route kRoutes[];
    static const Route *findRoute(const std::string &path);
    // A POST the library routes to us once it has read its body.
    static bool isPostRoute(const std::string &path);

    void route(const httplib::Request &req, httplib::Response &res);
    void dispatch(const httplib::Request &req, httplib::Response &res);

    void health(const httplib::Request &req, httplib::Response &res);
    void home(const httplib::Request &req, httplib::Response &res);

    // Management API and admin page (management_routes.cpp).
    void registerDevice(const httplib::Request &req, httplib::Response &res);
    void checkApproval(const httplib::Request &req, httplib::Response &res);
    void adminPage(const httplib::Request &req, httplib::Response &res);
    void adminAction(const httplib::Request &req, httplib::Response &res);
    void adminFaults(const httplib::Request &req, httplib::Response &res);
    bool adminAllowed(const httplib::Request &req, httplib::Response &res) const;

    // Xtream emulator and media (xtream_routes.cpp).
    void playerApi(const httplib::Request &req, httplib::Response &res);
    void fullGuide(const httplib::Request &req, httplib::Response &res);
    // A live stream id: the catalogue's, or one of --live-file's.
    bool liveChannel(std::int64_t id) const;
    bool stream(const httplib::Request &req, httplib::Response &res);
    void liveStream(std::int64_t channelId, httplib::Response &res);
    // The live clip looped into res, a little ahead of real time, for
    // seconds of media (without end when none); endLine is logged when the
    // answer ends.
    void pacedClip(std::shared_ptr<const TsClip> clip, std::optional<double> seconds, std::string endLine,
                   httplib::Response &res);
    // The catch-up addresses (timeshift_routes.cpp): false when the request is not one.
    bool timeshift(const httplib::Request &req, httplib::Response &res);
    void archiveStream(std::int64_t channelId, double seconds, httplib::Response &res);
    void hlsPlaylist(const httplib::Request &req, httplib::Response &res);
    void hlsSegment(std::int64_t sequence, httplib::Response &res);
    // The HLS channel's newest media sequence at this wall-clock time.
    std::int64_t hlsSequence(double wallSeconds) const;

    // Faults that act on an answer while it is sent (server.cpp).
    void watchOpenStream(const httplib::Request &req, httplib::Response &res, const std::string &action,
                         const std::optional<Fault> &atRequest);
    bool faultListed(std::uint64_t serial);
    bool holdStalled(const ClientConnection &client, std::uint64_t serial, const std::string &target,
                     const std::string &seconds);
    // Dates a fault from now and tells it from the others.
    void bringIntoForce(Fault &fault);
    void picture(const std::string &name, httplib::Response &res);

    PublicAddress publicAddress(const httplib::Request &req) const;
    std::string xtreamServer(const httplib::Request &req) const;
    std::string logTarget(const httplib::Request &req) const;

    Options m_options;
    DeviceRegistry m_registry;
    XtreamAccount m_account;
    Catalogue m_catalogue;
    MediaLibrary m_media;
    FullGuide m_guide{m_catalogue};
    std::unique_ptr<LiveList> m_liveList; // with --live-file
    std::unique_ptr<XtreamApi> m_api;
    std::mutex m_faultsMutex;
    std::vector<Fault> m_faults; // changed at run time through /admin/faults
    std::uint64_t m_nextFaultSerial = 1;
    StreamSlots m_slots;
    std::int64_t m_hlsChannel = 0; // its stream id; 0 without --hls-channel
    std::int64_t m_hlsBase = 0;    // wall-clock segment index of media sequence 0
    std::string m_adminToken;
    ShutdownGate m_gate;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded{false};
    int m_port = 0;
};

// Serves a file with Range support (206 and Content-Range, 416 when the range
// cannot be met).
void serveFile(const httplib::Request &req, httplib::Response &res, const std::string &path, const std::string &mime);

} // namespace devserver
