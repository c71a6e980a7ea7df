#pragma once

#include "ts_loop.h"

#include <memory>
#include <string>
#include <vector>

namespace devserver {

// The demo media: a few short H.264/AAC clips (MP4) that every movie and
// episode reuses by id, an MPEG-TS clip that live channels loop, and small
// pictures for posters and logos. Made with the ffmpeg command at first start
// and kept in the media folder; files already there are not made again.
class MediaLibrary {
public:
    static constexpr int kClips = 3;
    static constexpr int kPictures = 3;

    // Makes what is missing; the failure's text on error (the server still
    // runs, without the media it could not make).
    std::string prepare(const std::string &mediaDir, double clipSeconds);

    // The MP4 file for a movie or episode id; empty when it could not be made.
    std::string clipFor(std::int64_t id) const;
    std::shared_ptr<const TsClip> liveClip() const { return m_live; }
    // Two seconds of MPEG-TS opening on a key frame: one HLS segment, looped
    // into as many as the playlist needs.
    std::shared_ptr<const TsClip> hlsClip() const { return m_hls; }
    static constexpr double kHlsSegmentSeconds = 2;
    // The file of a picture name such as "poster-2.png"; empty when unknown.
    std::string picture(const std::string &name) const;

private:
    std::string m_dir;
    std::vector<std::string> m_clips;
    std::vector<std::string> m_pictures;
    std::shared_ptr<const TsClip> m_live;
    std::shared_ptr<const TsClip> m_hls;
};

// Runs a program with these arguments (no shell) and waits; its exit code, or
// -1 when it could not start.
int runProgram(const std::vector<std::string> &argv);

} // namespace devserver
