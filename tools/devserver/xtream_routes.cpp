// The Xtream emulator's routes: player_api.php, xmltv.php, stream addresses,
// pictures.
#include "byte_range.h"
#include "file_util.h"
#include "gzip_stream.h"
#include "http_validators.h"
#include "log.h"
#include "server.h"
#include "text_util.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace devserver {

namespace {

// A live stream runs this far ahead of real time, so that a player fills its
// buffer at once; after that it is paced to real time.
constexpr double kLiveLeadSeconds = 3.0;
// A transport stream packet is 188 bytes, so one write carries 64 * 188 = 12032 bytes. pacedClip
// looks at the clock and the gate once per write, so a larger value makes pacing and stopping
// coarser.
constexpr std::size_t kLivePacketsPerWrite = 64;
// Upper bound of one write from memory or from a file. serveFile also puts a buffer of this size
// on the stack for each call.
constexpr std::size_t kFileChunk = 64 * 1024;

// The HLS channel's playlist lists this many segments.
constexpr std::int64_t kHlsWindow = 5;

void notFound(httplib::Response &res)
{
    res.status = 404;
    res.set_content("Não encontrado\n", "text/plain; charset=utf-8");
}

// Panels answer a stream over the account's limit with 403 and close.
void tooManyStreams(httplib::Response &res)
{
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("Limite de conexões atingido\n", "text/plain; charset=utf-8");
}

// The slot stays taken while the answer's body goes out: the provider holds
// it, and the library drops the provider with the answer, however it ended.
void holdWhileSending(httplib::Response &res, std::shared_ptr<StreamSlots::Slot> slot)
{
    // Answers built with set_content, such as a 503 or an empty file, have no provider; the slot
    // is then given back as soon as the caller's last reference goes.
    if (!res.content_provider_)
        return;
    // The earlier provider is copied first because the next statement overwrites the member it is
    // read from; the wrapper then passes each call on unchanged.
    auto inner = res.content_provider_;
    res.content_provider_ = [inner, slot](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        return inner(offset, length, sink);
    };
}

void accessDenied(httplib::Response &res)
{
    res.status = 401;
    res.set_content("Acesso negado\n", "text/plain; charset=utf-8");
}

// Sends bytes held in memory without copying them into the answer.
void sendShared(httplib::Response &res, std::shared_ptr<const std::string> bytes, const char *type)
{
    // An empty body goes out as plain content, since a provider of known length is meant for at
    // least one byte.
    if (bytes->empty())
        return res.set_content("", type);
    // The lambda's shared pointer keeps the bytes alive after this function returns. The library
    // calls again with a higher offset until all is sent: 150000 bytes go out as 65536, 65536 and
    // 18928.
    res.set_content_provider(bytes->size(), type, [bytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        return sink.write(bytes->data() + offset, std::min({length, bytes->size() - offset, kFileChunk}));
    });
}

// Sends bytes gzip-compressed, or a gzip stream inflated, as they are made.
void sendPumped(httplib::Response &res, std::shared_ptr<const std::string> bytes, GzipPump::Direction direction,
                const char *type)
{
    // Shared because the provider is stored as a copyable function, and every call has to continue
    // from the same compression state.
    auto pump = std::make_shared<GzipPump>(std::move(bytes), direction);
    // Chunked, because the converted size is unknown until the pump ends. The offset is ignored:
    // pieces can only be produced in order.
    res.set_chunked_content_provider(type, [pump](std::size_t, httplib::DataSink &sink) {
        const std::optional<std::string> piece = pump->next(kFileChunk);
        if (!piece)
            return false; // a damaged stream: the answer is cut
        if (piece->empty()) {
            sink.done();
            return true;
        }
        return sink.write(piece->data(), piece->size());
    });
}

// Wall time as fractional seconds since the epoch. Segment numbers derive from it, so they follow
// the system clock, unlike the pacing in pacedClip, which uses the steady clock.
double wallSeconds()
{
    const std::chrono::duration<double> since = std::chrono::system_clock::now().time_since_epoch();
    return since.count();
}

} // namespace

// Answers with a whole file or one byte range of it. The status and headers are settled here,
// while the content is read piece by piece later, when the library calls the provider.
void serveFile(const httplib::Request &req, httplib::Response &res, const std::string &path, const std::string &mime)
{
    // An empty path means there is no clip, and it takes the same 503 route as a file whose size
    // can't be read.
    const std::int64_t size = path.empty() ? -1 : fileSize(path);
    if (size < 0) {
        res.status = 503;
        res.set_content("Mídia indisponível\n", "text/plain; charset=utf-8");
        return;
    }
    const ByteRange range = parseByteRange(req.get_header_value("Range"), std::uint64_t(size));
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        res.status = 503;
        res.set_content("Mídia indisponível\n", "text/plain; charset=utf-8");
        return;
    }
    // The descriptor must outlive this function, so the provider shares it; the deleter closes it
    // when the last copy goes, also on the early return for an empty body.
    auto fd = std::shared_ptr<int>(new int(raw), [](int *p) {
        ::close(*p);
        delete p;
    });
    std::uint64_t first = 0;
    std::uint64_t length = std::uint64_t(size);
    if (range.kind == ByteRange::Kind::Part) {
        first = range.first;
        // Both ends of the range are inclusive: bytes 100-199 give 199 - 100 + 1 = 100 bytes.
        length = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/"
                                            + std::to_string(size));
    } else {
        res.status = 200;
    }
    if (length == 0) {
        res.set_content("", mime);
        return;
    }
    // Offsets count from the start of the part, not of the file: with first = 100, offset 50 reads
    // at file position 150. pread takes that position explicitly, so no seek state is kept between
    // calls.
    res.set_content_provider(length, mime, [fd, first](std::size_t offset, std::size_t want, httplib::DataSink &sink) {
        char buffer[kFileChunk];
        const ssize_t n = ::pread(*fd, buffer, std::min(want, sizeof buffer), off_t(first + offset));
        // Zero means the file ended before the announced length, for example because it was
        // truncated meanwhile. Returning false breaks off the answer, as the promised length can't
        // be met.
        if (n <= 0)
            return false;
        return sink.write(buffer, std::size_t(n));
    });
}

// The lookup lambda captures the request by reference, so it is valid only during this call; the
// answer is complete before the function returns.
void DevServer::playerApi(const httplib::Request &req, httplib::Response &res)
{
    const auto answer = m_api->answer([&](const std::string &key) { return req.get_param_value(key); },
                                      publicAddress(req), nowSeconds());
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType);
}

// The full guide, as panels send it from xmltv.php: gzip when the client takes
// it, with validators that let a client ask again for nothing (304).
void DevServer::fullGuide(const httplib::Request &req, httplib::Response &res)
{
    if (!m_api->authorised(req.get_param_value("username"), req.get_param_value("password")))
        return accessDenied(res);
    const std::shared_ptr<const GuideDocument> document = m_guide.document(publicAddress(req).base(), nowSeconds());
    // The validators are set before the 304 test so that both a full answer and a 304 carry them.
    // Vary tells caches that the body depends on the accepted encoding.
    res.set_header("ETag", document->etag);
    res.set_header("Last-Modified", httpDate(document->lastModified));
    res.set_header("Vary", "Accept-Encoding");
    if (notModified(req.get_header_value("If-None-Match"), req.get_header_value("If-Modified-Since"), document->etag,
                    document->lastModified)) {
        res.status = 304;
        return;
    }
    constexpr const char *kType = "application/xml; charset=utf-8";
    res.status = 200;
    const bool gzip = acceptsGzip(req.get_header_value("Accept-Encoding"));
    if (gzip)
        res.set_header("Content-Encoding", "gzip");
    // Stored bytes are used as they are when their form suits the client. Plain bytes for a gzip
    // client come from the ready compressed copy if there is one. Otherwise the pump converts
    // while sending: for example, a gzipped document is inflated for a client that doesn't accept
    // gzip.
    if (document->gzipped == gzip)
        sendShared(res, document->bytes, kType);
    else if (gzip && document->compressed)
        sendShared(res, document->compressed, kType);
    else
        sendPumped(res, document->bytes, gzip ? GzipPump::Direction::Compress : GzipPump::Direction::Decompress, kType);
}

// A channel counts as live if either source knows it; the list is optional, hence the null test.
bool DevServer::liveChannel(std::int64_t id) const
{
    return m_catalogue.channel(id) || (m_liveList && m_liveList->streamIds.contains(id));
}

// Returns false only when the address doesn't have the form of a stream, leaving the request to
// the caller. Once the form fits, it returns true even for errors, because the answer has then
// been filled in.
bool DevServer::stream(const httplib::Request &req, httplib::Response &res)
{
    const std::vector<std::string> segments = pathSegments(req.target);
    if (segments.size() != 4 && segments.size() != 5)
        return false;
    const std::string &kind = segments[0];
    if (kind != "live" && kind != "movie" && kind != "series")
        return false;
    // An HLS segment: /live/{user}/{password}/{channel}/{sequence}.ts
    const bool segment = segments.size() == 5;
    // A channel number of 0 means there is no HLS channel. The segment's channel is compared as
    // text, so a form such as "007" doesn't match channel 7.
    if (segment && (kind != "live" || !m_hlsChannel || segments[3] != std::to_string(m_hlsChannel)))
        return false;
    if (!m_api->authorised(segments[1], segments[2])) {
        accessDenied(res);
        return true;
    }
    // A copy, since it is cut at the last dot: "12.m3u8" becomes the id 12 and the extension
    // "m3u8", while "12" leaves the extension empty.
    std::string name = segments.back();
    std::string extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
    const auto id = parseInt(name);
    if (!id) {
        notFound(res);
        return true;
    }

    // What the address names, checked before a slot is taken.
    enum class Answer { Live, Playlist, Segment, File } answer = Answer::File;
    if (segment) {
        // The newest segment allowed is the last one an unfrozen playlist lists now: at sequence
        // 40 that is 40 + 5 - 1 = 44, and 45 gets a 404. Older ones down to 0 stay available. The
        // clip is tested here because hlsSegment uses it without a null test.
        if (extension != "ts" || *id < 0 || *id > hlsSequence(wallSeconds()) + kHlsWindow - 1 || !m_media.hlsClip()) {
            notFound(res);
            return true;
        }
        answer = Answer::Segment;
    } else if (kind == "live") {
        if (!liveChannel(*id) || !(extension.empty() || extension == "ts" || (*id == m_hlsChannel && extension == "m3u8"))) {
            notFound(res);
            return true;
        }
        // Without an extension the HLS channel answers with its playlist, and any other channel
        // with the continuous stream; "ts" selects the continuous stream for both.
        answer = *id == m_hlsChannel && extension != "ts" ? Answer::Playlist : Answer::Live;
    } else {
        const bool known = kind == "movie" ? m_catalogue.movie(*id) != nullptr : m_catalogue.episode(*id) != nullptr;
        if (!known) {
            notFound(res);
            return true;
        }
    }

    auto slot = m_slots.acquire(segments[1], req.path, findConnection(req.local_port, req.remote_addr, req.remote_port), m_gate);
    if (!slot) {
        logLine("🚫 Limite de conexões atingido (" + std::to_string(m_slots.limit()) + "): " + logTarget(req));
        tooManyStreams(res);
        return true;
    }
    // These calls mostly just prepare the answer; the body is sent after this function has
    // returned. That is why the slot is handed to holdWhileSending afterwards, when the provider
    // it wraps exists.
    switch (answer) {
    case Answer::Live: liveStream(*id, res); break;
    case Answer::Playlist: hlsPlaylist(req, res); break;
    case Answer::Segment: hlsSegment(*id, res); break;
    case Answer::File: serveFile(req, res, m_media.clipFor(*id), "video/mp4"); break;
    }
    holdWhileSending(res, std::move(slot));
    return true;
}

// Counts whole segment lengths since the epoch, less the base. If a segment lasted 2 seconds, a
// wall time of 1001 and a base of 490 would give 500 - 490 = 10. A time before the base gives a
// negative number.
std::int64_t DevServer::hlsSequence(double wall) const
{
    return std::int64_t(std::floor(wall / MediaLibrary::kHlsSegmentSeconds)) - m_hlsBase;
}

void DevServer::hlsPlaylist(const httplib::Request &req, httplib::Response &res)
{
    const auto clip = m_media.hlsClip();
    if (!clip) {
        res.status = 503;
        res.set_content("Mídia indisponível\n", "text/plain; charset=utf-8");
        return;
    }
    // A frozen playlist stays at the time its fault came into force.
    double wall = wallSeconds();
    {
        // The lock is held for as long as the pointer into the fault list is in use.
        std::lock_guard lock(m_faultsMutex);
        const Fault *fault = findFault(m_faults, req.path, {});
        if (fault && fault->mode == Fault::Mode::Freeze) {
            const std::chrono::duration<double> frozenFor = Fault::Clock::now() - fault->since;
            // Both times advance together, so the difference stands still: at 1000 with 30 seconds
            // frozen it is 970, and ten seconds later 1010 - 40 is 970 again. The lower bound of 0
            // keeps the playlist from running ahead.
            wall -= std::max(0.0, frozenFor.count());
        }
    }
    // Never below 0, because stream rejects negative segment numbers.
    const std::int64_t first = std::max<std::int64_t>(0, hlsSequence(wall));
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", clip->loopSeconds());
    // The target is rounded to whole seconds as the format requires, and is at least 1: a loop of
    // 2.4 seconds gives a target of 2 with entries of 2.400.
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:"
                       + std::to_string(std::max<long>(1, std::lround(clip->loopSeconds())))
                       + "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    // Relative to the playlist's address, whichever form it was asked by.
    const std::string channel = std::to_string(m_hlsChannel);
    // With first = 40 this lists 40 to 44. Resolved against /live/{user}/{password}/, each entry
    // becomes the five-part address that stream recognises as a segment.
    for (std::int64_t n = first; n < first + kHlsWindow; ++n)
        text += std::string("#EXTINF:") + duration + ",\n" + channel + "/" + std::to_string(n) + ".ts\n";
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(text, "application/vnd.apple.mpegurl");
}

void DevServer::hlsSegment(std::int64_t sequence, httplib::Response &res)
{
    // The sequence-th pass of the looped clip: timestamps and continuity
    // counters go on from one segment to the next.
    const auto clip = m_media.hlsClip();
    TsLoopReader reader(clip, std::uint64_t(sequence));
    auto bytes = std::make_shared<std::string>();
    // One pass is exactly the clip's packet count. The whole segment is built in memory, so its
    // length is known before sending.
    reader.read(*bytes, clip->packetCount());
    res.status = 200;
    // A segment may be cached, unlike the playlist, since its content depends on just the clip and
    // the sequence number.
    res.set_header("Cache-Control", "max-age=60");
    res.set_content_provider(bytes->size(), "video/mp2t", [bytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        return sink.write(bytes->data() + offset, std::min({length, bytes->size() - offset, kFileChunk}));
    });
}

void DevServer::liveStream(std::int64_t channelId, httplib::Response &res)
{
    auto clip = m_media.liveClip();
    if (!clip) {
        res.status = 503;
        res.set_content("Mídia indisponível\n", "text/plain; charset=utf-8");
        return;
    }
    logLine("📺 Transmissão ao vivo iniciada: canal " + std::to_string(channelId));
    pacedClip(std::move(clip), std::nullopt, "⏹️ Transmissão ao vivo encerrada: canal " + std::to_string(channelId), res);
}

// Sends the looped clip at real-time speed, until the given media time or, without one, until the
// client leaves or the gate closes. The end line is logged when the library releases the provider,
// whether or not the stream completed.
void DevServer::pacedClip(std::shared_ptr<const TsClip> clip, std::optional<double> seconds, std::string endLine,
                          httplib::Response &res)
{
    // Shared so that successive provider calls continue at the same place in the loop.
    auto reader = std::make_shared<TsLoopReader>(std::move(clip));
    const auto started = std::chrono::steady_clock::now();
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    // The provider uses this object's gate on every call, so the server object must outlive its
    // running answers.
    res.set_chunked_content_provider(
        "video/mp2t",
        [this, reader, started, seconds](std::size_t, httplib::DataSink &sink) {
            if (seconds && reader->mediaSeconds() >= *seconds) {
                sink.done();
                return true;
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            // After 8 seconds of media in 4 seconds of real time, 8 - 4 - 3 = 1 second is waited.
            // At the start the result is -3, so the lead goes out without waiting.
            const double ahead = reader->mediaSeconds() - elapsed.count() - kLiveLeadSeconds;
            if (ahead > 0 && !m_gate.waitFor(std::chrono::duration<double>(ahead)))
                return false;
            // A stream that is behind its schedule skips the wait above, so the gate is tested
            // here as well; otherwise such a stream would go on after closing.
            if (m_gate.isClosed())
                return false;
            std::string chunk;
            reader->read(chunk, kLivePacketsPerWrite);
            return sink.write(chunk.data(), chunk.size());
        },
        [endLine = std::move(endLine)](bool) { logLine(endLine); });
}

// An unknown name and an unreadable file both give a 404. A found picture is held in memory and
// may be cached for a day, 86400 seconds.
void DevServer::picture(const std::string &name, httplib::Response &res)
{
    const std::string path = m_media.picture(name);
    if (path.empty())
        return notFound(res);
    const auto bytes = readFile(path, 4 * 1024 * 1024);
    if (!bytes)
        return notFound(res);
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(*bytes, "image/png");
}

} // namespace devserver
