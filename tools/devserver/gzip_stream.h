#pragma once

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// gzip with zlib (deflate and inflate with windowBits 15+16).
std::string gzipCompress(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION);
// A gzip member's first two bytes.
bool looksGzipped(std::string_view bytes);

// Compresses a buffer into a gzip stream, or a gzip stream back into its
// bytes, one piece at a time: an answer sent in chunks without the whole
// result ever being held. Concatenated gzip members inflate one after the other.
class GzipPump {
public:
    enum class Direction { Compress, Decompress };

    GzipPump(std::shared_ptr<const std::string> source, Direction direction, int level = Z_BEST_SPEED);
    ~GzipPump();
    GzipPump(const GzipPump &) = delete;
    GzipPump &operator=(const GzipPump &) = delete;

    // The next piece of output, at most about pieceBytes long; empty once the
    // stream has ended, nullopt when the source is not a gzip stream it can read.
    std::optional<std::string> next(std::size_t pieceBytes);

private:
    std::shared_ptr<const std::string> m_source;
    Direction m_direction;
    z_stream m_stream{};
    std::size_t m_consumed = 0; // source bytes handed to zlib
    bool m_ready = false;
    bool m_ended = false;
};

} // namespace devserver
