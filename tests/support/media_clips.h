#pragma once

#include <QList>
#include <QString>

namespace test {

// A stream's language and title tags.
struct ClipTrack {
    QString language; // ISO 639, e.g. "por"; empty: untagged
    QString title;
};

// Short media clips made with ffmpeg at test time, cached in the build folder.
struct ClipSpec {
    QString name;            // file name, e.g. "clip-3s.mp4" or "live.ts"
    double seconds = 3.0;
    int width = 320;
    int height = 240;
    bool audio = true;
    // Tagged audio tracks (each a tone of its own pitch) and subtitle tracks
    // (one cue over the whole clip), for a Matroska clip (".mkv"). Without
    // them the clip has one untagged audio track when audio is set.
    QList<ClipTrack> audioTracks = {};
    QList<ClipTrack> subtitleTracks = {};
};

// Returns the clip's path, generating it on first use; empty on failure.
QString ensureClip(const ClipSpec &spec);

// The folder clips are written to.
QString mediaDir();

} // namespace test
