/*
 * Keeps the one list of engine properties to watch, subscribes an engine to it, and turns the raw
 * payloads that come back into plain numbers, text and track lists. Each row's id is handed to mpv
 * as the reply id, so a change event leads straight back to its row. The Value readers and
 * decodeTrackList() check both format and data pointer before they cast, because mpv reports an
 * unavailable property with no data. No state is kept beyond the constant table.
 */
#include "mpv_properties.h"

#include <algorithm>
#include <cmath>

namespace media::mpvprop {

namespace {

// The result points into the node's own storage, so it is good only as long as the event data. A
// node that is no map and a missing key both give null, which the callers accept.
const mpv_node *mapValue(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (qstrcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    }
    return nullptr;
}

QString nodeText(const mpv_node *n) { return n && n->format == MPV_FORMAT_STRING ? QString::fromUtf8(n->u.string) : QString(); }

} // namespace

const std::vector<PropSpec> &table()
{
    // The format asked for here must match the Value reader used later: width arrives as INT64, so
    // asDouble() on it would return the fallback.
    static const std::vector<PropSpec> props{
        {PropDuration, "duration", MPV_FORMAT_DOUBLE},
        {PropTimePos, "time-pos", MPV_FORMAT_DOUBLE},
        {PropPause, "pause", MPV_FORMAT_FLAG},
        {PropPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
        {PropSpeed, "speed", MPV_FORMAT_DOUBLE},
        {PropVolume, "volume", MPV_FORMAT_DOUBLE},
        {PropMute, "mute", MPV_FORMAT_FLAG},
        {PropCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
        {PropSeekable, "seekable", MPV_FORMAT_FLAG},
        {PropFileFormat, "file-format", MPV_FORMAT_STRING},
        {PropEofReached, "eof-reached", MPV_FORMAT_FLAG},
        {PropTrackList, "track-list", MPV_FORMAT_NODE},
        {PropVideoFormat, "video-format", MPV_FORMAT_STRING},
        {PropAudioCodec, "audio-codec-name", MPV_FORMAT_STRING},
        {PropWidth, "width", MPV_FORMAT_INT64},
        {PropHeight, "height", MPV_FORMAT_INT64},
        {PropContainerFps, "container-fps", MPV_FORMAT_DOUBLE},
        {PropMeasuredFps, "estimated-vf-fps", MPV_FORMAT_DOUBLE},
        {PropVideoBitrate, "video-bitrate", MPV_FORMAT_DOUBLE},
        {PropAudioBitrate, "audio-bitrate", MPV_FORMAT_DOUBLE},
        {PropCacheDuration, "demuxer-cache-duration", MPV_FORMAT_DOUBLE},
        {PropOutputDrops, "frame-drop-count", MPV_FORMAT_INT64},
        {PropDecoderDrops, "decoder-frame-drop-count", MPV_FORMAT_INT64},
    };
    return props;
}

void observeAll(mpv_handle *h)
{
    for (const PropSpec &p : table())
        mpv_observe_property(h, p.id, p.name, p.format);
}

// Adding 0.5 before the cast rounds: 1.2346 s becomes 1235.1, then 1235 ms. NaN fails s > 0, and
// the cap of 1e12 s keeps the product within qint64, where an overflowing cast would be undefined.
qint64 secondsToMs(double s) { return s > 0 && std::isfinite(s) ? qint64(std::min(s, 1e12) * 1000.0 + 0.5) : 0; }

double figure(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

double Value::asDouble(double fallback) const
{
    return format == MPV_FORMAT_DOUBLE && data ? *static_cast<const double *>(data) : fallback;
}

bool Value::asFlag(bool fallback) const
{
    // mpv delivers a flag as an int, so it is read at that width and not as a bool.
    return format == MPV_FORMAT_FLAG && data ? *static_cast<const int *>(data) != 0 : fallback;
}

int64_t Value::asCount() const
{
    // A negative count becomes 0 and a huge one stops at 2^40, which leaves ample headroom in 64
    // bits for adding counts together.
    return format == MPV_FORMAT_INT64 && data ? std::clamp<int64_t>(*static_cast<const int64_t *>(data), 0, int64_t(1) << 40)
                                              : 0;
}

QString Value::asText() const
{
    // For a string, data points to a char pointer, hence the extra dereference. fromUtf8 copies
    // the text, so the result outlives the event.
    return format == MPV_FORMAT_STRING && data ? QString::fromUtf8(*static_cast<char *const *>(data)) : QString();
}

TrackLists decodeTrackList(const Value &value)
{
    TrackLists out;
    if (value.format != MPV_FORMAT_NODE || !value.data)
        return out;
    const auto *list = static_cast<const mpv_node *>(value.data);
    // The outer format only says that a node came; the node carries its own format, which must be
    // an array before its list may be read.
    if (list->format != MPV_FORMAT_NODE_ARRAY || !list->u.list)
        return out;
    for (int i = 0; i < list->u.list->num; ++i) {
        const mpv_node &t = list->u.list->values[i];
        const QString type = nodeText(mapValue(t, "type"));
        const mpv_node *idNode = mapValue(t, "id");
        const mpv_node *sel = mapValue(t, "selected");
        MediaTrack track;
        // A missing or mistyped id becomes 0 and the track is still listed.
        track.id = idNode && idNode->format == MPV_FORMAT_INT64 ? int(idNode->u.int64) : 0;
        track.title = nodeText(mapValue(t, "title"));
        track.language = nodeText(mapValue(t, "lang"));
        track.selected = sel && sel->format == MPV_FORMAT_FLAG && sel->u.flag;
        // Tracks of other types, such as video, are dropped; the rest keep the engine's order.
        if (type == QLatin1String("audio"))
            out.audio.push_back(std::move(track));
        else if (type == QLatin1String("sub"))
            out.subtitles.push_back(std::move(track));
    }
    return out;
}

} // namespace media::mpvprop
