/*
 * Compresses and decompresses gzip data with zlib, either a whole buffer in one call or piece by
 * piece through GzipPump. Both ways feed the input in slices, give zlib output space anew each
 * round and, when compressing, ask it to finish once the last slice is handed over. A pump keeps
 * its zlib state and its place in the source between calls to next, so calls on one pump must not
 * overlap.
 */
#include "gzip_stream.h"

#include <algorithm>
#include <limits>

namespace devserver {

namespace {

// 15 is zlib's largest window (32 KiB); adding 16 selects the gzip wrapper instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// zlib counts in uInt: a large buffer is fed in slices of this size.
constexpr std::size_t kMaxSlice = std::size_t(1) << 30;

Bytef *input(const std::string &source, std::size_t offset)
{
    return reinterpret_cast<Bytef *>(const_cast<char *>(source.data() + offset));
}

} // namespace

std::string gzipCompress(std::string_view bytes, int level)
{
    z_stream z{};
    // An empty result means failure: even empty input compresses to a gzip header and trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, uLong(std::min<std::size_t>(bytes.size(), std::numeric_limits<uLong>::max()))), '\0');
    std::size_t read = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (z.avail_in == 0 && read < bytes.size()) {
            const std::size_t slice = std::min(bytes.size() - read, kMaxSlice);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + read));
            z.avail_in = uInt(slice);
            read += slice;
        }
        // The output position comes from zlib's own count, and next_out is set anew each round
        // because resize may move the buffer.
        const std::size_t written = z.total_out;
        if (written == out.size())
            out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        z.avail_out = uInt(std::min(out.size() - written, kMaxSlice));
        // Z_FINISH starts with the last slice and stays: 2.5 GiB goes in as 1, 1 and 0.5 GiB, and
        // only the third is sent with it. Z_BUF_ERROR just means no progress, which more room or
        // input cures.
        result = deflate(&z, read == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            deflateEnd(&z);
            return {};
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool looksGzipped(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

GzipPump::GzipPump(std::shared_ptr<const std::string> source, Direction direction, int level)
    : m_source(std::move(source)), m_direction(direction)
{
    // m_ready guards the rest: when it is false, next returns nullopt and the destructor leaves
    // the stream alone.
    m_ready = direction == Direction::Compress
                  ? deflateInit2(&m_stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK
                  : inflateInit2(&m_stream, kGzipWindowBits) == Z_OK;
}

GzipPump::~GzipPump()
{
    if (!m_ready)
        return;
    if (m_direction == Direction::Compress)
        deflateEnd(&m_stream);
    else
        inflateEnd(&m_stream);
}

std::optional<std::string> GzipPump::next(std::size_t pieceBytes)
{
    if (!m_ready)
        return std::nullopt;
    // Requests under 1024 bytes are raised to 1024.
    std::string out(std::max<std::size_t>(pieceBytes, 1024), '\0');
    std::size_t written = 0;
    const std::string &source = *m_source;
    // Runs until the piece is full or the stream ends, so an empty piece can only mean the end.
    while (!m_ended && written < out.size()) {
        if (m_stream.avail_in == 0 && m_consumed < source.size()) {
            const std::size_t slice = std::min(source.size() - m_consumed, kMaxSlice);
            m_stream.next_in = input(source, m_consumed);
            m_stream.avail_in = uInt(slice);
            m_consumed += slice;
        }
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        m_stream.avail_out = uInt(out.size() - written);
        const uInt before = m_stream.avail_out;
        int result = Z_OK;
        if (m_direction == Direction::Compress) {
            const bool last = m_consumed == source.size();
            result = deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                m_ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                return std::nullopt;
        } else {
            result = inflate(&m_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                // Another member may follow.
                const bool more = m_stream.avail_in > 0 || m_consumed < source.size();
                // inflateReset keeps the unread input, so the next member starts where this one
                // stopped.
                if (more && inflateReset(&m_stream) != Z_OK)
                    return std::nullopt;
                m_ended = !more;
            } else if (result == Z_BUF_ERROR && m_stream.avail_in == 0 && m_consumed == source.size()) {
                // The loop guarantees output room, so a stall here means missing input. Output
                // gathered in this call is dropped.
                return std::nullopt; // cut short
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return std::nullopt;
            }
        }
        written += before - m_stream.avail_out;
    }
    out.resize(written);
    return out;
}

} // namespace devserver
