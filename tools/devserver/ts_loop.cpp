/*
 * Loads an MPEG-TS clip and replays it as an endless stream. fromBytes() walks the packets once to
 * check their sync bytes, measure one pass from the PES timestamps and note the continuity counter
 * of each PID. TsLoopReader copies packets out of that shared, unchanging clip and has rewrite()
 * patch the copy, adding pass number times pass length to the clocks. Position, pass and counters
 * carry over from one read() to the next, so each listener position needs a reader of its own.
 */
#include "ts_loop.h"

#include "file_util.h"

#include <algorithm>

namespace devserver {

namespace {

constexpr std::uint64_t kMask33 = (std::uint64_t(1) << 33) - 1;

int pidOf(const unsigned char *p) { return ((p[1] & 0x1F) << 8) | p[2]; }
int adaptationControl(const unsigned char *p) { return (p[3] >> 4) & 3; }
bool hasPcr(const unsigned char *p) { return (adaptationControl(p) & 2) && p[4] >= 7 && (p[5] & 0x10); }

std::uint64_t readPcrBase(const unsigned char *p)
{
    return (std::uint64_t(p[6]) << 25) | (std::uint64_t(p[7]) << 17) | (std::uint64_t(p[8]) << 9)
           | (std::uint64_t(p[9]) << 1) | (p[10] >> 7);
}

void writePcrBase(unsigned char *p, std::uint64_t base)
{
    p[6] = static_cast<unsigned char>(base >> 25);
    p[7] = static_cast<unsigned char>(base >> 17);
    p[8] = static_cast<unsigned char>(base >> 9);
    p[9] = static_cast<unsigned char>(base >> 1);
    // Bit 7 holds the lowest bit of the base; the other seven are reserved bits and the top of the
    // PCR extension, and are kept.
    p[10] = static_cast<unsigned char>(((base & 1) << 7) | (p[10] & 0x7F));
}

// Where the PTS (and DTS) of a PES header start in this packet, if it opens one.
struct PesTimes {
    int pts = -1;
    int dts = -1;
};

PesTimes pesTimes(const unsigned char *p)
{
    PesTimes t;
    const bool unitStart = p[1] & 0x40;
    const int afc = adaptationControl(p);
    if (!unitStart || !(afc & 1))
        return t;
    // The payload starts after the 4 header bytes and, if there is one, the adaptation field with
    // its length byte. Without the field offset is 4 and the PTS is at 13; with a length of 7 they
    // are 12 and 21.
    const int offset = 4 + ((afc & 2) ? 1 + p[4] : 0);
    if (offset + 14 > int(TsClip::kPacket) || p[offset] != 0 || p[offset + 1] != 0 || p[offset + 2] != 1)
        return t;
    const int streamId = p[offset + 3];
    // Streams without the optional PES header.
    if (streamId == 0xBC || streamId == 0xBE || streamId == 0xBF || streamId == 0xF0 || streamId == 0xF1
        || streamId == 0xF2 || streamId == 0xF8 || streamId == 0xFF)
        return t;
    const int flags = p[offset + 7] >> 6;
    if (flags & 2)
        t.pts = offset + 9;
    if (flags == 3 && offset + 19 <= int(TsClip::kPacket))
        t.dts = offset + 14;
    return t;
}

} // namespace

std::uint64_t readPesTimestamp(const unsigned char *q)
{
    return (std::uint64_t((q[0] >> 1) & 7) << 30) | (std::uint64_t(q[1]) << 22) | (std::uint64_t(q[2] >> 1) << 15)
           | (std::uint64_t(q[3]) << 7) | (q[4] >> 1);
}

void writePesTimestamp(unsigned char *q, std::uint64_t v)
{
    q[0] = static_cast<unsigned char>((q[0] & 0xF1) | ((v >> 29) & 0x0E));
    q[1] = static_cast<unsigned char>(v >> 22);
    q[2] = static_cast<unsigned char>(((v >> 14) & 0xFE) | 1);
    q[3] = static_cast<unsigned char>(v >> 7);
    q[4] = static_cast<unsigned char>(((v << 1) & 0xFE) | 1);
}

std::shared_ptr<const TsClip> TsClip::load(const std::string &path, std::string &error)
{
    auto bytes = readFile(path, 256u * 1024 * 1024);
    if (!bytes) {
        error = "cannot read " + path;
        return nullptr;
    }
    auto clip = fromBytes(std::move(*bytes), error);
    if (!clip)
        error = path + ": " + error;
    return clip;
}

std::shared_ptr<const TsClip> TsClip::fromBytes(std::string bytes, std::string &error)
{
    if (bytes.empty() || bytes.size() % kPacket != 0) {
        error = "not a whole number of 188-byte packets";
        return nullptr;
    }
    struct Track {
        std::uint64_t first = ~std::uint64_t(0);
        std::uint64_t last = 0;
        std::uint64_t step = 0;
        bool seen = false;
    };
    std::map<int, Track> tracks;
    std::map<int, Continuity> continuity;
    std::uint64_t start = ~std::uint64_t(0);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = 0; i < bytes.size(); i += kPacket) {
        const unsigned char *p = data + i;
        if (p[0] != 0x47) {
            error = "lost packet sync at byte " + std::to_string(i);
            return nullptr;
        }
        const bool payload = adaptationControl(p) & 1;
        // A packet without payload repeats the counter of the last one that had some, so the next
        // payload packet is due one higher: a 5 here gives a first of 6.
        if (const auto [it, added] = continuity.try_emplace(pidOf(p)); added)
            it->second.first = payload ? (p[3] & 0x0F) : ((p[3] + 1) & 0x0F);
        if (payload)
            ++continuity[pidOf(p)].steps;
        const PesTimes t = pesTimes(p);
        if (t.pts < 0)
            continue;
        const std::uint64_t pts = readPesTimestamp(p + t.pts);
        Track &track = tracks[pidOf(p)];
        // PTS may arrive out of display order, so last is the highest so far and step the latest
        // rise above it.
        if (track.seen && pts > track.last)
            track.step = pts - track.last;
        track.first = std::min(track.first, pts);
        track.last = std::max(track.last, pts);
        track.seen = true;
        start = std::min(start, t.dts >= 0 ? std::min(pts, readPesTimestamp(p + t.dts)) : pts);
    }
    std::uint64_t end = 0;
    // The last frame lasts one more step: PTS of 0, 3600 and 7200 end at 10800, not 7200, so the
    // next pass does not begin on top of that frame.
    for (const auto &[pid, track] : tracks)
        end = std::max(end, track.last + track.step);
    if (tracks.empty() || end <= start) {
        error = "no timestamps";
        return nullptr;
    }
    auto clip = std::make_shared<TsClip>();
    clip->m_bytes = std::move(bytes);
    clip->m_loopTicks = end - start;
    clip->m_continuity = std::move(continuity);
    return clip;
}

TsLoopReader::TsLoopReader(std::shared_ptr<const TsClip> clip) : m_clip(std::move(clip)) {}

TsLoopReader::TsLoopReader(std::shared_ptr<const TsClip> clip, std::uint64_t startPass)
    : m_clip(std::move(clip)), m_pass(startPass)
{
    // This reads m_clip because clip has been moved from. With a first of 3, 10 steps and pass 2
    // the counter starts at 23 & 15 = 7.
    for (const auto &[pid, c] : m_clip->continuity())
        m_continuity[pid] = int((std::uint64_t(c.first) + startPass * c.steps) & 0x0F);
}

void TsLoopReader::rewrite(unsigned char *p)
{
    const int pid = pidOf(p);
    const bool payload = adaptationControl(p) & 1;
    auto it = m_continuity.find(pid);
    if (it == m_continuity.end())
        it = m_continuity.emplace(pid, payload ? (p[3] & 0x0F) : ((p[3] + 1) & 0x0F)).first;
    int &next = it->second;
    if (payload) {
        p[3] = static_cast<unsigned char>((p[3] & 0xF0) | next);
        next = (next + 1) & 0x0F;
    } else {
        // Adding 15 goes one back modulo 16, to the counter of the last payload packet; next
        // itself stays put.
        p[3] = static_cast<unsigned char>((p[3] & 0xF0) | ((next + 15) & 0x0F));
    }
    if (m_pass == 0)
        return;
    // Unsigned overflow does not disturb the result, since 2^64 is a multiple of 2^33.
    const std::uint64_t offset = m_pass * m_clip->loopTicks();
    if (hasPcr(p))
        writePcrBase(p, (readPcrBase(p) + offset) & kMask33);
    const PesTimes t = pesTimes(p);
    if (t.pts >= 0)
        writePesTimestamp(p + t.pts, (readPesTimestamp(p + t.pts) + offset) & kMask33);
    if (t.dts >= 0)
        writePesTimestamp(p + t.dts, (readPesTimestamp(p + t.dts) + offset) & kMask33);
}

void TsLoopReader::read(std::string &out, std::size_t maxPackets)
{
    const std::size_t total = m_clip->packetCount();
    // A call stops at the end of a pass, because rewrite() uses one m_pass for the whole batch:
    // with 10 packets left, a request for 20 gives 10.
    const std::size_t count = std::min(maxPackets, total - m_next);
    const std::size_t at = out.size();
    out.append(m_clip->bytes(), m_next * TsClip::kPacket, count * TsClip::kPacket);
    auto *data = reinterpret_cast<unsigned char *>(out.data() + at);
    for (std::size_t i = 0; i < count; ++i)
        rewrite(data + i * TsClip::kPacket);
    m_next += count;
    if (m_next == total) {
        m_next = 0;
        ++m_pass;
    }
}

double TsLoopReader::mediaSeconds() const
{
    // Progress within a pass is measured in packets, not timestamps: halfway through pass 2 of a
    // 10 second clip gives 25. A reader begun at a later pass counts the passes before it as well.
    const double fraction = double(m_next) / double(m_clip->packetCount());
    return (double(m_pass) + fraction) * m_clip->loopSeconds();
}

} // namespace devserver
