#pragma once

// A response body as it arrives, inflated when it is gzip (known by its
// first two bytes; concatenated members are one document), else passed on
// as it is.

#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace guide {

class BodyInflater {
public:
    using Sink = std::function<void(const char *data, std::size_t size)>;
    explicit BodyInflater(Sink sink) : m_sink(std::move(sink)) {}
    ~BodyInflater();
    BodyInflater(const BodyInflater &) = delete;
    BodyInflater &operator=(const BodyInflater &) = delete;

    // Throws GuideReadError for damaged compression, and what the sink throws.
    void feed(const char *data, std::size_t size);
    // The last byte came: throws when the compression stopped short.
    void finish();

private:
    void begin(const char *data, std::size_t size, bool last);
    void inflateInto(const char *data, std::size_t size);

    Sink m_sink;
    enum class Compression { Unknown, Plain, Gzip } m_compression = Compression::Unknown;
    std::string m_header;
    z_stream m_zs{};
    bool m_inflating = false;
    bool m_ended = false;
    std::vector<char> m_out;
};

} // namespace guide
