#pragma once

// The engine properties the player watches, and the pure decoders of their
// values: one table, dispatched by reply id; nothing here needs an engine, so
// the decoders are tested on hand-built values.

#include "media_player.h"

#include <QString>

#include <cstdint>
#include <vector>

#include <mpv/client.h>

namespace media::mpvprop {

// The watched properties; the reply id of each is its value.
enum Prop : uint64_t {
    PropDuration = 1,
    PropTimePos,
    PropPause,
    PropPausedForCache,
    PropSpeed,
    PropVolume,
    PropMute,
    PropCacheTime,
    PropSeekable,
    PropFileFormat,
    PropEofReached,
    PropTrackList,
    // Stream information: from here on, every change updates the figures.
    PropVideoFormat,
    PropAudioCodec,
    PropWidth,
    PropHeight,
    PropContainerFps,
    PropMeasuredFps,
    PropVideoBitrate,
    PropAudioBitrate,
    PropCacheDuration,
    PropOutputDrops,
    PropDecoderDrops,
};

struct PropSpec {
    Prop id;
    const char *name;
    mpv_format format;
};

// Every watched property with its name and format.
const std::vector<PropSpec> &table();
// Asks engine h to report every property of the table.
void observeAll(mpv_handle *h);

// Seconds as whole milliseconds, rounded; 0 for anything not finite and positive.
qint64 secondsToMs(double seconds);
// A stream figure: anything but a finite positive value is "unknown" (0).
double figure(double value);

// One property value as the engine delivered it (data may be null).
struct Value {
    const void *data = nullptr;
    int format = MPV_FORMAT_NONE;

    double asDouble(double fallback) const;
    bool asFlag(bool fallback) const;
    // A count: never negative, never near overflowing a sum.
    int64_t asCount() const;
    QString asText() const;
};

// The audio and subtitle tracks of a "track-list" node; anything malformed is left out.
struct TrackLists {
    std::vector<MediaTrack> audio;
    std::vector<MediaTrack> subtitles;
};
TrackLists decodeTrackList(const Value &value);

} // namespace media::mpvprop
