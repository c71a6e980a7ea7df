#include "server.h"

#include "connection_tools.h"
#include "file_util.h"
#include "log.h"
#include "text_util.h"

#include "core/log.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace devserver {

namespace {

// Caps the request bodies the library reads, which are those of the POST routes: 65536 bytes.
constexpr std::size_t kPayloadLimit = 64 * 1024;
// A streaming, hung or stalled answer keeps its pool thread until it ends, so this also bounds how
// many of them can be open at once before other requests have to queue.
constexpr std::size_t kWorkerThreads = 64;
// A chunked answer has no known length to halve, so a truncate fault cuts it at this offset
// instead.
constexpr std::size_t kTruncatedStreamBytes = 64 * 1024;
// A stalled answer gives up after this long even when nobody clears the fault
// and the client stays, so that no thread waits for ever.
constexpr auto kStallLimit = std::chrono::minutes(10);
// How often a stalled answer looks again at its client and at the fault list, so it resumes or
// ends within about this time.
constexpr auto kStallCheck = std::chrono::milliseconds(20);

// Gives a garbage answer the type its path would normally carry, so that the client goes on to
// parse the body. Paths that match no test, /player_api.php among them, count as JSON.
std::string contentTypeFor(const std::string &path)
{
    if (path.starts_with("/live/"))
        return "video/mp2t";
    if (path.starts_with("/movie/") || path.starts_with("/series/"))
        return "video/mp4";
    if (path.starts_with("/admin"))
        return "text/html; charset=utf-8";
    if (path.starts_with("/images/"))
        return "image/png";
    if (path == "/xmltv.php")
        return "application/xml; charset=utf-8";
    return "application/json";
}

// Brotli at the library's quality takes seconds per megabyte: offer gzip and
// deflate only (Qt asks for those anyway).
void dropBrotli(httplib::Request &req)
{
    const auto it = req.headers.find("Accept-Encoding");
    if (it == req.headers.end() || it->second.find("br") == std::string::npos)
        return;
    // Rebuilds the list from the tokens that do not start with "br", which also removes forms with
    // a weight such as "br;q=1.0". "gzip, deflate, br" becomes "gzip, deflate".
    std::string kept;
    std::size_t start = 0;
    // The bound is inclusive because the last token sets start to size + 1, which ends the loop.
    // For "gzip, br" (8 characters) start goes 0, 5, 9.
    while (start <= it->second.size()) {
        std::size_t comma = it->second.find(',', start);
        if (comma == std::string::npos)
            comma = it->second.size();
        std::string token = it->second.substr(start, comma - start);
        while (!token.empty() && token.front() == ' ')
            token.erase(0, 1);
        if (!token.empty() && !token.starts_with("br"))
            kept += (kept.empty() ? "" : ", ") + token;
        start = comma + 1;
    }
    // A client that offered nothing but Brotli gets an uncompressed answer; an empty header value
    // would not say so.
    it->second = kept.empty() ? "identity" : kept;
}

// Ranges are ours to apply (the library would slice every answer) and Brotli
// is not to be chosen. The pre-routing handler is the last point before the
// library reads either, and it gets the request as const only: the object
// itself is the library's own non-const local for this one request (its
// request loop declares a plain `Request req`), so writing through the
// reference is defined.
void takeOverRequest(const httplib::Request &req)
{
    auto &request = const_cast<httplib::Request &>(req);
    // Only the parsed list is emptied. The Range header stays among the headers for a handler that
    // wants to apply it.
    request.ranges.clear();
    dropBrotli(request);
}

void methodNotAllowed(httplib::Response &res)
{
    res.status = 405;
    res.set_header("Allow", "POST");
    res.set_content(R"({"success":false,"message":"Método não permitido"})", "application/json; charset=utf-8");
}

// Sends the first half of whatever the answer was, then drops the connection.
void truncateAnswer(httplib::Response &res)
{
    // A whole body becomes a provider that announces the full size but fails at the half: 1000
    // bytes go out as Content-Length 1000 with 500 bytes behind it, so the client sees a broken
    // transfer and not a short valid answer. A one-byte body sends nothing.
    if (!res.body.empty()) {
        // The provider runs after this function has returned, and it is stored in a copyable
        // std::function, so the body lives in a shared pointer that the lambda owns.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        // Response headers are a multimap and set_content_provider adds its own Content-Type, so
        // the old one has to go first or two would be sent.
        res.headers.erase("Content-Type");
        const std::size_t half = body->size() / 2;
        res.set_content_provider(body->size(), type, [body, half](std::size_t offset, std::size_t, httplib::DataSink &sink) {
            if (offset >= half)
                return false;
            return sink.write(body->data() + offset, half - offset);
        });
    } else if (res.content_provider_ && !res.is_chunked_content_provider_ && res.content_length_ > 0) {
        // Copied before the member is overwritten, since the new provider calls the old one.
        // content_length_ stays as it was, so the header still promises the full size.
        auto inner = res.content_provider_;
        const std::size_t half = res.content_length_ / 2;
        res.content_provider_ = [inner, half](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            if (offset >= half)
                return false;
            // Clamps the piece so that it ends at the half, however much the library asks for.
            return inner(offset, std::min(length, half - offset), sink);
        };
    } else if (res.content_provider_ && res.is_chunked_content_provider_) {
        auto inner = res.content_provider_;
        res.content_provider_ = [inner](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            // Tested before each piece, so the cut falls on the first piece boundary at or after
            // the limit, not at the exact byte.
            if (offset >= kTruncatedStreamBytes)
                return false;
            return inner(offset, length, sink);
        };
    }
    // Set even when there was no body to cut: after an incomplete answer the connection cannot
    // carry another one.
    res.set_header("Connection", "close");
}

// An answer whose body is held whole goes out through a provider instead, so
// that the faults acting while a body is sent cover it too.
void sendThroughProvider(httplib::Response &res)
{
    // An answer that already has a provider needs no change, and an empty one has no bytes for a
    // fault to act on.
    if (res.content_provider_ || res.body.empty())
        return;
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type, [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        return sink.write(body->data() + offset, std::min(length, body->size() - offset));
    });
}

// Drops trailing zeros for the log: 2.0 gives "2" and 0.5 gives "0.5", where std::to_string would
// give six decimals.
std::string secondsText(double seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return buffer;
}

} // namespace

// The single source for exact paths: dispatch() and isPostRoute() look rows up here, and start()
// registers a library POST handler for each row that takes POST. A new row therefore needs no
// wiring elsewhere.
const DevServer::Route DevServer::kRoutes[] = {
    {"/api/device/register", Methods::PostOnly, &DevServer::registerDevice},
    {"/api/device/check_approval", Methods::PostOnly, &DevServer::checkApproval},
    {"/admin/devices", Methods::PostOnly, &DevServer::adminAction},
    {"/admin/faults", Methods::GetHeadOrPost, &DevServer::adminFaults},
    {"/health", Methods::GetOrHead, &DevServer::health},
    {"/api/health", Methods::GetOrHead, &DevServer::health},
    {"/admin", Methods::GetOrHead, &DevServer::adminPage},
    {"/admin/", Methods::GetOrHead, &DevServer::adminPage},
    {"/player_api.php", Methods::Any, &DevServer::playerApi}, // panels take form posts too
    {"/xmltv.php", Methods::GetOrHead, &DevServer::fullGuide},
    {"/", Methods::GetOrHead, &DevServer::home},
};

bool DevServer::Route::takes(const std::string &method) const
{
    const bool read = method == "GET" || method == "HEAD";
    switch (methods) {
    case Methods::PostOnly:
        return method == "POST";
    case Methods::GetOrHead:
        return read;
    case Methods::GetHeadOrPost:
        return read || method == "POST";
    case Methods::Any:
        return true;
    }
    // Each enumerator returns above; this gives the function a value on the path the compiler
    // still sees.
    return false;
}

// Compares whole strings, which is why "/admin" and "/admin/" have a row each. The pointer leads
// into the static table and is null when no row matches.
const DevServer::Route *DevServer::findRoute(const std::string &path)
{
    for (const Route &route : kRoutes) {
        if (path == route.path)
            return &route;
    }
    return nullptr;
}

// Must agree with the POST handlers start() registers, since a request let through here without
// one would miss route(). Both rely on takesPost().
bool DevServer::isPostRoute(const std::string &path)
{
    const Route *route = findRoute(path);
    return route && route->takesPost();
}

// m_options is declared before m_faults and m_slots, so it is already filled when their
// initialisers read it; moving its declaration below them would break this.
DevServer::DevServer(Options options)
    : m_options(std::move(options)), m_faults(m_options.faults), m_slots(m_options.maxConnections)
{
}

DevServer::~DevServer() { stop(); }

std::string DevServer::prepare()
{
    if (std::string error = makeDirectories(m_options.dataDir); !error.empty())
        return error;
    if (std::string error = m_registry.open(m_options.dataDir + "/devices.sqlite"); !error.empty())
        return "devices.sqlite: " + error;

    AccountLoad account = loadOrCreateAccount(m_options.dataDir, m_options.xtreamUser, m_options.xtreamPassword);
    if (!account.error.empty())
        return account.error;
    m_account = account.account;

    bool generated = false;
    if (std::string error = loadOrCreateCatalogue(m_options.dataDir, m_options.catalogueSize, m_catalogue, generated);
        !error.empty())
        return error;
    if (m_options.hlsChannel)
        m_hlsChannel = addHlsChannel(m_catalogue, m_account.createdAt ? m_account.createdAt : nowSeconds());
    std::size_t episodes = m_catalogue.episodeById.size();
    logLine(std::string(generated ? "🗂️ Catálogo gerado: " : "🗂️ Catálogo carregado: ")
            + std::to_string(m_catalogue.channels.size()) + " canais, " + std::to_string(m_catalogue.movies.size())
            + " filmes, " + std::to_string(m_catalogue.series.size()) + " séries (" + std::to_string(episodes)
            + " episódios)");

    if (!m_options.guideFile.empty()) {
        if (std::string error = m_guide.useFile(m_options.guideFile); !error.empty())
            return "--guide-file: " + error;
        logLine("🗓️ Guia completo do arquivo " + m_options.guideFile + " (" + std::to_string(m_guide.fileBytes())
                + " bytes)");
    }
    if (!m_options.liveFile.empty()) {
        auto list = std::make_unique<LiveList>();
        if (std::string error = loadLiveList(m_options.liveFile, *list); !error.empty())
            return "--live-file: " + error;
        logLine("📋 Canais ao vivo do arquivo " + m_options.liveFile + ": " + std::to_string(list->items.size())
                + " canais, " + std::to_string(list->categoryIds.size()) + " categorias");
        m_liveList = std::move(list);
    }

    if (std::string error = m_media.prepare(m_options.mediaDir, m_options.clipSeconds); !error.empty())
        logLine("⚠️ Mídia de demonstração incompleta: " + error);
    else
        logLine("🎞️ Mídia de demonstração pronta em " + m_options.mediaDir);

    if (m_hlsChannel) {
        logLine("📡 Canal HLS: " + std::to_string(m_hlsChannel)
                + (m_media.hlsClip() ? std::string() : std::string(" (sem mídia: segmentos indisponíveis)")));
    }

    m_api = std::make_unique<XtreamApi>(m_catalogue, m_account, m_options.clipSeconds, m_options.maxConnections,
                                        [this] { return m_slots.open(m_account.username); });
    m_api->useLiveList(m_liveList.get());
    m_api->setTimeZone(m_options.timeZone);
    m_adminToken = randomToken(32);
    return {};
}

std::string DevServer::start()
{
    m_http = std::make_unique<httplib::Server>();
    httplib::Server &http = *m_http;
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    http.set_payload_max_length(kPayloadLimit);
    http.set_tcp_nodelay(true); // headers and body go out in separate writes

    // Every request is routed here by plain path parsing; only the POST routes,
    // whose bodies the library reads after this point, go on to their handlers.
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        takeOverRequest(req);
        // Unhandled lets the library read the body and then call the handler registered below,
        // which enters route() itself. Calling route() here would run it without the form or JSON
        // data.
        if (req.method == "POST" && isPostRoute(req.path))
            return httplib::Server::HandlerResponse::Unhandled;
        // Bytes of an unread body would otherwise be taken for the start of the next request on a
        // kept-alive connection.
        if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")
            res.set_header("Connection", "close"); // its body is not read
        route(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const Route &r : kRoutes) {
        if (r.takesPost())
            http.Post(r.path, [this](const httplib::Request &req, httplib::Response &res) { route(req, res); });
    }
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
        std::string what = "erro desconhecido";
        // An exception_ptr can only be inspected by throwing it again; something not derived from
        // std::exception keeps the default text.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        logLine("❌ Erro interno: " + what);
        res.status = 500;
        res.set_content(R"({"success":false,"message":"Erro interno do servidor"})", "application/json");
    });
    http.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        logLine("↔️ " + req.method + " " + logTarget(req) + " → " + std::to_string(res.status));
    });

    {
        // Faults given in the options count their seconds from here, not from construction, so the
        // time prepare() takes does not use them up.
        std::lock_guard lock(m_faultsMutex);
        for (Fault &fault : m_faults)
            bringIntoForce(fault);
    }
    const std::chrono::duration<double> wall = std::chrono::system_clock::now().time_since_epoch();
    // The index of the segment in progress at start-up. With segments of 4 seconds, for example, a
    // clock of 1003 s gives 250.75 and so 250.
    m_hlsBase = std::int64_t(std::floor(wall.count() / MediaLibrary::kHlsSegmentSeconds));

    // With port 0 the system picks one, and m_port records the real number that the addresses and
    // stop() need.
    if (m_options.port == 0) {
        m_port = http.bind_to_any_port(m_options.host);
        if (m_port <= 0)
            return "cannot listen on " + m_options.host;
    } else {
        if (!http.bind_to_port(m_options.host, m_options.port))
            return "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port);
        m_port = m_options.port;
    }
    // listen_after_bind() blocks until the server stops. The flag set after it lets the loop below
    // end even if listening fails before is_running() is ever seen true.
    m_thread = std::thread([this] {
        m_http->listen_after_bind();
        m_listenEnded = true;
    });
    // No ready signal in this version: stop() before the loop runs would hang.
    while (!m_http->is_running() && !m_listenEnded)
        std::this_thread::yield();
    if (m_listenEnded)
        return "the server stopped at once";
    return {};
}

void DevServer::stop()
{
    // Makes a second call, or a call without start(), do nothing; the destructor relies on that.
    if (!m_http)
        return;
    // Comes first because hung, slow and stalled answers wait on the gate, and the join below
    // cannot finish while their pool threads are held.
    m_gate.close();
    m_http->stop();
    // Kept-alive connections would otherwise hold their threads until the
    // client's next request or the keep-alive limit.
    shutdownConnections(m_port);
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since the listening thread uses m_http until it ends.
    m_http.reset();
}

std::string DevServer::listenAddress() const
{
    const bool v6 = m_options.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" + std::to_string(m_port);
}

std::string DevServer::adminAddress() const
{
    std::string host = m_options.host;
    // A wildcard address is good for binding but not for opening in a browser, so the link uses
    // loopback.
    if (host == "0.0.0.0" || host == "::" || host.empty())
        host = "127.0.0.1";
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(m_port) + "/admin?token=" + m_adminToken;
}

// Takes the address from the Host header, so that links lead back the way the client came. A
// missing or malformed header yields our own host and port; the two are replaced together or not
// at all.
PublicAddress DevServer::publicAddress(const httplib::Request &req) const
{
    PublicAddress address;
    address.host = m_options.host == "0.0.0.0" || m_options.host == "::" ? "127.0.0.1" : m_options.host;
    address.port = m_port;
    std::string host = req.get_header_value("Host");
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                             || c == '-' || c == ':' || c == '[' || c == ']';
        if (!allowed)
            return address; // not a host name: keep our own
    }
    if (host.empty())
        return address;
    std::string name = host;
    // Clients leave the port out of Host when it is the HTTP default.
    int port = 80;
    // "[::1]:8787" has its bracket at 4, so the name is "::1" and the port text starts at 6.
    // Searching for a colon first would split the address itself.
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return address;
        name = host.substr(1, close - 1);
        if (close + 1 < host.size() && host[close + 1] == ':')
            port = static_cast<int>(parseInt(host.substr(close + 2)).value_or(-1));
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        name = host.substr(0, colon);
        // Text that is not a number becomes -1, which the range check below turns down.
        port = static_cast<int>(parseInt(host.substr(colon + 1)).value_or(-1));
    }
    if (name.empty() || port <= 0 || port > 65535)
        return address;
    address.host = name;
    address.port = port;
    return address;
}

std::string DevServer::xtreamServer(const httplib::Request &req) const
{
    // A configured address wins over whatever the client sent.
    return m_options.xtreamUrl.empty() ? publicAddress(req).base() : m_options.xtreamUrl;
}

std::string DevServer::logTarget(const httplib::Request &req) const
{
    // The player's own mask, so both logs show a password the same way.
    const QString path = QString::fromStdString(req.target.substr(0, req.target.find('?')));
    std::string target = maskSecrets(path, QString::fromStdString(m_account.password),
                                     QString::fromStdString(m_account.username))
                             .toStdString();
    // The query string was cut off above, so the action is put back by itself to tell the panel
    // calls apart in the log.
    if (req.path == "/player_api.php" && req.has_param("action"))
        target += " [" + req.get_param_value("action") + "]";
    return target;
}

void DevServer::route(const httplib::Request &req, httplib::Response &res)
{
    const std::string action = req.path == "/player_api.php" ? req.get_param_value("action") : std::string();
    std::optional<Fault> fault;
    {
        // The fault is copied out because /admin/faults can change the list from another thread,
        // and the lock must not be held through the waits below.
        std::lock_guard lock(m_faultsMutex);
        if (const Fault *found = findFault(m_faults, req.path, action))
            fault = *found;
    }
    if (fault) {
        switch (fault->mode) {
        case Fault::Mode::Hang:
            logLine("🧊 Falha simulada: sem resposta para " + logTarget(req));
            // Holds this pool thread until stop() closes the gate; the 503 is set only so that the
            // handler can return.
            m_gate.waitUntilClosed();
            res.status = 503;
            res.set_header("Connection", "close");
            return;
        case Fault::Mode::Slow:
            logLine("🐢 Falha simulada: resposta atrasada " + std::to_string(fault->seconds) + " s para " + logTarget(req));
            // False means that the gate closed during the delay; otherwise the request goes on to
            // its normal answer.
            if (!m_gate.waitFor(std::chrono::duration<double>(fault->seconds))) {
                res.status = 503;
                return;
            }
            break;
        case Fault::Mode::Reset:
            logLine("💥 Falha simulada: conexão reiniciada em " + logTarget(req));
            // The connection is identified by our port and the client's address and port. The
            // status set afterwards is mainly for the log, as the client has lost its connection.
            if (!resetConnection(req.local_port, req.remote_addr, req.remote_port))
                logLine("⚠️ Conexão não encontrada para reiniciar");
            res.status = 500;
            res.set_header("Connection", "close");
            return;
        case Fault::Mode::Status:
            res.status = fault->status;
            res.set_content("Falha simulada: status " + std::to_string(fault->status) + "\n", "text/plain; charset=utf-8");
            return;
        case Fault::Mode::Garbage:
            res.status = 200;
            // Status 200 and the usual type take the client past its status check, so its parser
            // meets the bad data.
            res.set_content(garbageBody(), contentTypeFor(req.path));
            return;
        case Fault::Mode::Down:
            logLine("🔌 Falha simulada: servidor fora do ar para " + logTarget(req));
            resetConnection(req.local_port, req.remote_addr, req.remote_port);
            res.status = 503;
            res.set_header("Connection", "close");
            return;
        // These act on the answer once it exists, so the request is dispatched first.
        case Fault::Mode::Truncate:
        case Fault::Mode::Drop:
        case Fault::Mode::Stall:
        case Fault::Mode::Freeze: // read by the playlist itself
            break;
        }
    }
    dispatch(req, res);
    if (fault && fault->mode == Fault::Mode::Truncate)
        truncateAnswer(res);
    else
        watchOpenStream(req, res, action, fault);
}

// An answer being sent meets the faults listed while it goes, as a connection
// meets a network that fails under it: a drop cuts it SECONDS after it
// started or after the fault was set, whichever is later; a stall stops its
// bytes from then on (until the client goes or the fault is taken off); a
// server going down resets it at once. A drop or a stall in force when the
// request came applies to an answer of any size (it is sent in pieces), and
// such a drop cuts at its time even if the fault is taken off meanwhile.
// Other answers sent whole are left alone.
void DevServer::watchOpenStream(const httplib::Request &req, httplib::Response &res, const std::string &action,
                                const std::optional<Fault> &atRequest)
{
    const bool timed = atRequest && (atRequest->mode == Fault::Mode::Drop || atRequest->mode == Fault::Mode::Stall);
    if (timed)
        sendThroughProvider(res);
    if (!res.content_provider_)
        return;
    // The old provider is wrapped, not replaced: the checks run before each piece, and then it
    // produces the bytes.
    auto inner = res.content_provider_;
    const auto started = Fault::Clock::now();
    std::optional<Fault::Clock::time_point> dropAt;
    std::string dropSeconds;
    if (atRequest && atRequest->mode == Fault::Mode::Drop) {
        // Fixed now and tested ahead of the list lookup, which is what makes this drop outlast the
        // removal of its fault.
        dropAt = started + std::chrono::duration_cast<Fault::Clock::duration>(std::chrono::duration<double>(atRequest->seconds));
        dropSeconds = secondsText(atRequest->seconds);
    }
    const std::string target = logTarget(req);
    const ClientConnection client = findConnection(req.local_port, req.remote_addr, req.remote_port);
    // Captures copies, because the provider runs after this function and its locals are gone.
    res.content_provider_ = [this, inner, started, dropAt, dropSeconds, target, client, path = req.path, action,
                             local = req.local_port, addr = req.remote_addr,
                             port = req.remote_port](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        const auto now = Fault::Clock::now();
        // Time is looked at only when the library asks for a piece, so the cut comes at the first
        // request for data after the deadline.
        if (dropAt && now >= *dropAt) {
            logLine("✂️ Falha simulada: conexão cortada após " + dropSeconds + " s em " + target);
            resetConnection(local, addr, port);
            return false;
        }
        std::optional<Fault> fault;
        {
            // Looked up again for each piece, so a fault set in mid-transfer takes effect. The
            // block releases the mutex before holdStalled(), which locks it again through
            // faultListed().
            std::lock_guard lock(m_faultsMutex);
            if (const Fault *found = findFault(m_faults, path, action))
                fault = *found;
        }
        if (fault) {
            // For an answer begun at second 100, a 5-second drop set at 130 cuts at 135; one set
            // at 90 cuts at 105.
            const auto after = std::max(started, fault->since)
                               + std::chrono::duration_cast<Fault::Clock::duration>(std::chrono::duration<double>(fault->seconds));
            if (fault->mode == Fault::Mode::Down) {
                logLine("🔌 Falha simulada: servidor fora do ar, transmissão cortada em " + target);
                resetConnection(local, addr, port);
                return false;
            }
            if (fault->mode == Fault::Mode::Drop && now >= after) {
                logLine("✂️ Falha simulada: conexão cortada após " + secondsText(fault->seconds) + " s em " + target);
                resetConnection(local, addr, port);
                return false;
            }
            // Blocks inside the provider while stalled. When it returns true, control falls
            // through to the inner provider, which continues at the same offset.
            if (fault->mode == Fault::Mode::Stall && now >= after
                && !holdStalled(client, fault->serial, target, secondsText(fault->seconds)))
                return false;
        }
        return inner(offset, length, sink);
    };
}

// Changes the shared serial counter without locking, so the caller must hold m_faultsMutex, as
// start() does.
void DevServer::bringIntoForce(Fault &fault)
{
    fault.since = Fault::Clock::now();
    fault.serial = m_nextFaultSerial++;
}

// Goes by serial and not by content, so a fault taken off and set again with the same values
// counts as a new one and the old stall ends. Must not be called with m_faultsMutex held, since
// std::mutex is not recursive.
bool DevServer::faultListed(std::uint64_t serial)
{
    std::lock_guard lock(m_faultsMutex);
    return std::any_of(m_faults.begin(), m_faults.end(), [serial](const Fault &f) { return f.serial == serial; });
}

// A stalled answer sends nothing until the fault is taken off the list (true:
// the answer goes on), or the client goes, the server stops or kStallLimit
// passes (false: the answer ends).
bool DevServer::holdStalled(const ClientConnection &client, std::uint64_t serial, const std::string &target,
                            const std::string &seconds)
{
    logLine("⏸️ Falha simulada: transmissão parada após " + seconds + " s em " + target);
    const auto giveUp = Fault::Clock::now() + kStallLimit;
    for (;;) {
        // The gate wait doubles as the pause between checks and returns false at once when the
        // server stops.
        if (!m_gate.waitFor(kStallCheck) || connectionGone(client) || Fault::Clock::now() >= giveUp) {
            logLine("⏹️ Transmissão parada encerrada: " + target);
            return false;
        }
        if (!faultListed(serial)) {
            logLine("▶️ Transmissão retomada: " + target);
            return true;
        }
    }
}

void DevServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
    const std::string &path = req.path;
    if (const Route *exact = findRoute(path)) {
        if (exact->takes(req.method))
            return (this->*exact->handler)(req, res);
        if (exact->methods == Methods::PostOnly)
            return methodNotAllowed(res);
    }
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (get && path.starts_with("/images/") && path.find('/', 8) == std::string::npos)
        return picture(path.substr(8), res);
    // The player's self-test clip: a public sample, no account needed.
    if (get && path == "/media/sample.mp4")
        return serveFile(req, res, m_media.clipFor(1), "video/mp4");
    if (get && (timeshift(req, res) || stream(req, res)))
        return;
    res.status = 404;
    res.set_content("Não encontrado\n", "text/plain; charset=utf-8");
}

// Reached through route() like the rest, so a fault that matches its path applies to the health
// check too.
void DevServer::health(const httplib::Request &, httplib::Response &res)
{
    res.set_content(R"({"status":"ok"})", "application/json");
}

void DevServer::home(const httplib::Request &, httplib::Response &res)
{
    res.set_content("zelmora-devserver\n", "text/plain; charset=utf-8");
}

} // namespace devserver
