/*
 * Makes the demo media by running ffmpeg, then keeps the file paths and the loaded MPEG-TS clips
 * for later lookups. prepare goes through the files in turn: make skips those already there and
 * has runProgram start ffmpeg for the rest. The first failure is remembered and returned at the
 * end, while the remaining files are still attempted. clipFor and picture only consult what
 * prepare stored, so they find nothing before it has run.
 */
#include "media_library.h"

#include "file_util.h"
#include "log.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace devserver {

namespace {

struct ClipLook {
    const char *video;
    int frequency;
};
constexpr ClipLook kLooks[MediaLibrary::kClips] = {{"testsrc2", 440}, {"smptebars", 660}, {"testsrc", 880}};
constexpr const char *kPosterSources[MediaLibrary::kPictures] = {"testsrc2", "smptebars", "rgbtestsrc"};
constexpr const char *kLogoColours[MediaLibrary::kPictures] = {"0x1E88E5", "0xE53935", "0x43A047"};

// %g drops trailing zeros: 6.0 gives "6" and 0.5 gives "0.5". The text is used both in ffmpeg
// arguments and in file names.
std::string secondsText(double seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return buffer;
}

// The output path must stay last, because make overwrites the last argument with its temporary
// name. At 25 frames a second, -g 25 puts key frames at most one second apart, and -bf 0 leaves
// out B-frames, so frames are stored in display order.
std::vector<std::string> encodeArgs(const ClipLook &look, double seconds, const std::string &out, int sampleRate = 48000)
{
    const std::string s = secondsText(seconds);
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  std::string(look.video) + "=size=320x180:rate=25:duration=" + s, "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(look.frequency) + ":sample_rate=" + std::to_string(sampleRate) + ":duration=" + s,
                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0",
                                  "-c:a", "aac", "-b:a", "64k", "-shortest"};
    // faststart moves the MP4 index to the front, so a player can begin before the whole file has
    // arrived.
    if (out.ends_with(".mp4")) {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.push_back(out);
    return args;
}

// Makes path with the command unless it exists; writes to a temporary name
// first so that a half-made file never counts as made.
std::string make(const std::string &path, std::vector<std::string> args)
{
    if (fileSize(path) > 0)
        return {};
    const std::size_t dot = path.rfind('.');
    // The extension stays at the end because ffmpeg picks the container from it: in process 1234,
    // clip-1-6s.mp4 is first written as clip-1-6s.part1234.mp4.
    const std::string tmp = path.substr(0, dot) + ".part" + std::to_string(::getpid()) + path.substr(dot);
    args.back() = tmp;
    const int code = runProgram(args);
    if (code != 0 || fileSize(tmp) <= 0) {
        ::unlink(tmp.c_str());
        return code < 0 ? "the ffmpeg command could not start" : "ffmpeg failed making " + path;
    }
    // Both names are in the same folder, so the rename puts the finished file in place in one
    // step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return "cannot rename " + tmp;
    }
    return {};
}

} // namespace

int runProgram(const std::vector<std::string> &argv)
{
    // These pointers borrow the strings of argv, which outlives the call; posix_spawnp also needs
    // the null pointer at the end.
    std::vector<char *> raw;
    for (const std::string &a : argv)
        raw.push_back(const_cast<char *>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, which must then be repeated or the child would not be
    // reaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit code and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MediaLibrary::prepare(const std::string &mediaDir, double clipSeconds)
{
    m_dir = mediaDir;
    if (std::string error = makeDirectories(mediaDir); !error.empty())
        return error;
    // The length is part of the file name, so another clip length makes new files instead of
    // reusing those of the old one.
    const std::string tag = secondsText(clipSeconds) + "s";
    std::string firstError;
    auto note = [&](std::string error) {
        if (!error.empty() && firstError.empty())
            firstError = std::move(error);
    };

    bool announced = false;
    auto announce = [&](const std::string &path) {
        if (!announced && fileSize(path) <= 0) {
            logLine("🎬 Gerando mídia de demonstração em " + mediaDir + " ...");
            announced = true;
        }
    };

    m_clips.clear();
    for (int i = 0; i < kClips; ++i) {
        const std::string path = mediaDir + "/clip-" + std::to_string(i + 1) + "-" + tag + ".mp4";
        announce(path);
        const std::string error = make(path, encodeArgs(kLooks[i], clipSeconds, path));
        note(error);
        // A failed clip keeps its slot as an empty path, so the other ids still map to the same
        // clips.
        m_clips.push_back(error.empty() ? path : std::string());
    }

    const std::string livePath = mediaDir + "/live-" + tag + ".ts";
    announce(livePath);
    note(make(livePath, encodeArgs(ClipLook{"testsrc2", 550}, clipSeconds, livePath)));
    if (fileSize(livePath) > 0) {
        std::string error;
        m_live = TsClip::load(livePath, error);
        note(error);
    }

    const std::string hlsPath = mediaDir + "/hls-" + secondsText(kHlsSegmentSeconds) + "s-64k.ts";
    announce(hlsPath);
    // At 64 kHz two seconds are a whole number of AAC frames (125): a segment
    // lasts 2 s and one frame, the encoder's priming.
    note(make(hlsPath, encodeArgs(ClipLook{"smptebars", 330}, kHlsSegmentSeconds, hlsPath, 64000)));
    if (fileSize(hlsPath) > 0) {
        std::string error;
        m_hls = TsClip::load(hlsPath, error);
        note(error);
    }

    m_pictures.clear();
    for (int i = 0; i < kPictures; ++i) {
        const std::string poster = mediaDir + "/poster-" + std::to_string(i + 1) + ".png";
        announce(poster);
        note(make(poster, {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           std::string(kPosterSources[i]) + "=size=200x300:rate=1", "-frames:v", "1", poster}));
        const std::string logo = mediaDir + "/logo-" + std::to_string(i + 1) + ".png";
        note(make(logo, {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         std::string("color=c=") + kLogoColours[i] + ":size=128x128:rate=1", "-frames:v", "1", logo}));
        // Listed even if making it failed; picture checks the file itself at each lookup.
        m_pictures.push_back(poster);
        m_pictures.push_back(logo);
    }
    return firstError;
}

std::string MediaLibrary::clipFor(std::int64_t id) const
{
    if (m_clips.empty())
        return {};
    // Ids go round the clips: 7 % 3 is 1, the second clip, so the same id plays the same clip each
    // time.
    return m_clips[static_cast<std::size_t>(id % kClips)];
}

std::string MediaLibrary::picture(const std::string &name) const
{
    for (const std::string &path : m_pictures) {
        // Only paths listed by prepare are compared, so a name can select one of them but cannot
        // lead to another file.
        if (path.size() > name.size() && path.ends_with("/" + name) && fileSize(path) > 0)
            return path;
    }
    return {};
}

} // namespace devserver
