#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace devserver {

// An MPEG-TS clip held in memory, with what looping it needs: its packets and
// how long one pass lasts in 90 kHz ticks.
class TsClip {
public:
    static constexpr std::size_t kPacket = 188;

    // Reads and checks a file; nothing and the failure's text when it is not
    // a transport stream with timestamps.
    static std::shared_ptr<const TsClip> load(const std::string &path, std::string &error);
    static std::shared_ptr<const TsClip> fromBytes(std::string bytes, std::string &error);

    const std::string &bytes() const { return m_bytes; }
    std::size_t packetCount() const { return m_bytes.size() / kPacket; }
    std::uint64_t loopTicks() const { return m_loopTicks; }
    double loopSeconds() const { return double(m_loopTicks) / 90000.0; }

    // Per PID: the continuity counter a looped stream starts with, and how
    // many packets with payload (each one counter step) one pass holds.
    struct Continuity {
        int first = 0;
        std::uint64_t steps = 0;
    };
    const std::map<int, Continuity> &continuity() const { return m_continuity; }

private:
    std::string m_bytes;
    std::uint64_t m_loopTicks = 0;
    std::map<int, Continuity> m_continuity;
};

// Plays a clip over and over as one endless stream: each pass has its PCR,
// PTS and DTS moved on by one pass length and its continuity counters carried
// on, so that a player sees one channel whose clock never goes back.
class TsLoopReader {
public:
    explicit TsLoopReader(std::shared_ptr<const TsClip> clip);
    // Starts at the beginning of that pass, with the timestamps and counters
    // the endless stream has there: pass N read alone is byte for byte what
    // a reader from the start hands out as its N-th pass.
    TsLoopReader(std::shared_ptr<const TsClip> clip, std::uint64_t startPass);

    // Appends up to maxPackets packets (fewer at the end of a pass).
    void read(std::string &out, std::size_t maxPackets);

    // How much media time has been handed out so far.
    double mediaSeconds() const;
    std::uint64_t passes() const { return m_pass; }

private:
    void rewrite(unsigned char *packet);

    std::shared_ptr<const TsClip> m_clip;
    std::uint64_t m_pass = 0;
    std::size_t m_next = 0; // packet index within the pass
    std::map<int, int> m_continuity;
};

// Timestamp fields of MPEG-TS headers (33 bits, 90 kHz).
std::uint64_t readPesTimestamp(const unsigned char *field);
void writePesTimestamp(unsigned char *field, std::uint64_t value);

} // namespace devserver
