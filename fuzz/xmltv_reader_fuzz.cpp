// Arbitrary bytes through the full guide's reader, fed in pieces: plain, and
// gzip-compressed here so that the inflating path reads documents too. The
// schedule of what was read is settled as the import does. The same bytes go
// through the reader of pieces on several threads, which must read what the
// one stream reads, and fail where it fails.

#include "services/guide/body_inflater.h"
#include "services/guide/guide_pipeline.h"
#include "services/guide/xmltv_reader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr qint64 kMaxBytes = 1 << 20;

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

std::string describe(const guide::GuideProgramme &p)
{
    return (p.channelId + u' ' + QString::number(p.startMs) + u' ' + QString::number(p.stopMs) + u'|' + p.title + u'|'
            + p.subTitle + u'|' + p.description + u'|' + p.category + u'|' + p.episode)
        .toStdString();
}

std::string describe(const guide::GuideChannel &c)
{
    return (c.id + u'|' + c.displayNames.join(u'|') + u'|' + c.icon).toStdString();
}

struct Heard {
    std::vector<std::string> items;
    std::string error;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the size of the pieces fed (1 to 64 bytes, or whole),
    // and whether the rest goes compressed. The pieces the readers cut are
    // as small as the control's low bits say too.
    const uint8_t control = data[0];
    ++data;
    --size;
    const bool compressed = control & 0x80;
    const std::string bytes = compressed ? gzipped(data, size) : std::string(reinterpret_cast<const char *>(data), size);
    const size_t piece = (control & 0x3f) ? (control & 0x3f) : bytes.size() + 1;

    std::vector<guide::GuideProgramme> programmes;
    Heard stream;
    try {
        guide::XmltvReader reader({[&](guide::GuideChannel &&c) { stream.items.push_back(describe(c)); },
                                   [&](guide::GuideProgramme &&p) {
                                       stream.items.push_back(describe(p));
                                       programmes.push_back(std::move(p));
                                   }},
                                  kMaxBytes);
        for (size_t at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        reader.finish();
    } catch (const guide::GuideReadError &e) {
        stream.error = e.what();
    }
    guide::settleSchedule(programmes);
    for (size_t i = 1; i < programmes.size(); ++i) {
        if (programmes[i - 1].stopMs > programmes[i].startMs || programmes[i].stopMs <= programmes[i].startMs)
            __builtin_trap(); // a settled schedule never overlaps and has no empty programme
    }

    Heard pieces;
    try {
        guide::PiecewiseReader reader(
            [&](guide::ReadBatch &batch) {
                batch.forEach([&](guide::GuideChannel &c) { pieces.items.push_back(describe(c)); },
                              [&](const guide::ReadProgramme &p) { pieces.items.push_back(describe(batch.programme(p))); });
            },
            {1 + (control & 1), std::size_t(16 + (control & 0x3f) * 8), kMaxBytes});
        guide::BodyInflater inflater([&](const char *d, std::size_t n) { reader.feed(d, n); });
        for (size_t at = 0; at < bytes.size(); at += piece)
            inflater.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        inflater.finish();
        reader.finish();
    } catch (const guide::GuideReadError &e) {
        pieces.error = e.what();
    }
    // A document past the limit fails in both, maybe at another fault
    // first; a gzip fault and an XML one may come in either order.
    const auto overLimit = [](const std::string &e) { return e.find("descompactado") != std::string::npos; };
    if (overLimit(stream.error) || overLimit(pieces.error))
        return 0;
    if (stream.error.empty() != pieces.error.empty())
        __builtin_trap(); // one read the document, the other did not
    if (stream.error.empty() && stream.items != pieces.items)
        __builtin_trap(); // they read it differently
    // Which fault expat names first may depend on how its input was split
    // (a token read whole or in parts), so only the kind of failure is
    // compared.
    const auto kind = [](const std::string &e) { return e.substr(0, e.find(" (")); };
    if (!compressed && kind(stream.error) != kind(pieces.error))
        __builtin_trap(); // they failed differently
    return 0;
}
