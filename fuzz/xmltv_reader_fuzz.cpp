// Arbitrary bytes through the full guide's reader, fed in pieces: plain, and
// gzip-compressed here so that the inflating path reads documents too. The
// schedule of what was read is settled as the import does.

#include "services/guide/xmltv_reader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string gzipped(const uint8_t *data, size_t size)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(size)), '\0');
    zs.next_in = const_cast<Bytef *>(data);
    zs.avail_in = uInt(size);
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the size of the pieces (1 to 64 bytes, or whole) and
    // whether the rest goes compressed.
    const uint8_t control = data[0];
    ++data;
    --size;
    const std::string bytes = (control & 0x80) ? gzipped(data, size) : std::string(reinterpret_cast<const char *>(data), size);
    const size_t piece = (control & 0x3f) ? (control & 0x3f) : bytes.size() + 1;

    std::vector<guide::GuideProgramme> programmes;
    size_t channels = 0;
    try {
        guide::XmltvReader reader({[&](guide::GuideChannel &&) { ++channels; },
                                   [&](guide::GuideProgramme &&p) { programmes.push_back(std::move(p)); }},
                                  1 << 20);
        for (size_t at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        reader.finish();
    } catch (const guide::GuideReadError &) {
    }
    guide::settleSchedule(programmes);
    for (size_t i = 1; i < programmes.size(); ++i) {
        if (programmes[i - 1].stopMs > programmes[i].startMs || programmes[i].stopMs <= programmes[i].startMs)
            __builtin_trap(); // a settled schedule never overlaps and has no empty programme
    }
    return 0;
}
