#pragma once

#include <QString>

namespace test {

// Short media clips made with ffmpeg at test time, cached in the build folder.
struct ClipSpec {
    QString name;            // file name, e.g. "clip-3s.mp4" or "live.ts"
    double seconds = 3.0;
    int width = 320;
    int height = 240;
    bool audio = true;
};

// Returns the clip's path, generating it on first use; empty on failure.
QString ensureClip(const ClipSpec &spec);

// The folder clips are written to.
QString mediaDir();

} // namespace test
