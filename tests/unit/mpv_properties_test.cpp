// The engine's property values as the player reads them, without an engine.

#include "media/mpv_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace media::mpvprop;

namespace {

// A node tree built by hand, as the engine hands one over.
struct TrackNode {
    // add() appends to keys and values together, so entry i of one names entry i of the other.
    std::vector<std::string> keys;
    std::vector<mpv_node> values;
    std::vector<char *> keyPointers;
    // After build(), node points at list and list at the vectors above, so a TrackNode must stay
    // in place and outlive any copy of its node.
    mpv_node_list list{};
    mpv_node node{};

    // Keeps the pointer, not a copy of the text: the string must outlive the node, as the literals
    // passed here do. The const_cast is needed because mpv_node holds a plain char *.
    TrackNode &text(const char *key, const char *value)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_STRING;
        n.u.string = const_cast<char *>(value);
        return add(key, n);
    }
    TrackNode &integer(const char *key, int64_t value)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_INT64;
        n.u.int64 = value;
        return add(key, n);
    }
    TrackNode &flag(const char *key, bool value)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_FLAG;
        n.u.flag = value;
        return add(key, n);
    }
    TrackNode &add(const char *key, mpv_node n)
    {
        keys.emplace_back(key);
        values.push_back(n);
        return *this;
    }
    // To be called after the last add(): it records the vectors' addresses, which a later append
    // may change.
    const mpv_node &build()
    {
        // Pointers are taken here and not in add(), because a growing vector moves its strings,
        // and a short string keeps its characters inside itself.
        keyPointers.clear();
        for (std::string &k : keys)
            keyPointers.push_back(k.data());
        list.num = int(values.size());
        list.values = values.data();
        list.keys = keyPointers.data();
        node.format = MPV_FORMAT_NODE_MAP;
        node.u.list = &list;
        return node;
    }
};

} // namespace

// 1.2345 s is 1234.5 ms and rounds up to 1235, while 0.0004 s is 0.4 ms and rounds to 0. NaN,
// infinity and negatives give 0 from both functions. A huge finite figure passes unchanged, but
// its milliseconds stop at 1e15.
TEST(MpvProperties, NumbersBecomeWholeMillisecondsAndFiguresOnlyWhenFiniteAndPositive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        qint64 ms;
        double figure;
    };
    const Case cases[] = {
        {1.2345, 1235, 1.2345}, {0.0004, 0, 0.0004}, {0, 0, 0}, {-3, 0, 0},
        {nan, 0, 0},            {inf, 0, 0},         {1e300, qint64(1e15), 1e300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secondsToMs(c.in), c.ms);
        EXPECT_EQ(figure(c.in), c.figure);
    }
}

// The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
// asCount() also limits what it reads: -7 becomes 0 and 2^62 becomes 2^40.
TEST(MpvProperties, AValueOfAnotherFormatOrWithoutDataGivesTheFallback)
{
    const double d = 2.5;
    const int on = 1;
    const int64_t negative = -7, huge = int64_t(1) << 62, count = 12;
    const char *text = "h264";
    EXPECT_EQ((Value{&d, MPV_FORMAT_DOUBLE}.asDouble(9)), 2.5);
    EXPECT_EQ((Value{&on, MPV_FORMAT_FLAG}.asDouble(9)), 9);
    EXPECT_EQ((Value{nullptr, MPV_FORMAT_DOUBLE}.asDouble(9)), 9);
    EXPECT_TRUE((Value{&on, MPV_FORMAT_FLAG}.asFlag(false)));
    // The fallback is true here and false in the check above, so neither result can come from
    // mixing up the data and the fallback.
    EXPECT_TRUE((Value{&d, MPV_FORMAT_DOUBLE}.asFlag(true)));
    EXPECT_EQ((Value{&count, MPV_FORMAT_INT64}.asCount()), 12);
    EXPECT_EQ((Value{&negative, MPV_FORMAT_INT64}.asCount()), 0);
    EXPECT_EQ((Value{&huge, MPV_FORMAT_INT64}.asCount()), int64_t(1) << 40);
    EXPECT_EQ((Value{&d, MPV_FORMAT_DOUBLE}.asCount()), 0);
    // For a string the data is the address of a char pointer, not of the characters, hence &text.
    EXPECT_EQ((Value{&text, MPV_FORMAT_STRING}.asText()), QStringLiteral("h264"));
    EXPECT_TRUE((Value{&text, MPV_FORMAT_NODE}.asText()).isEmpty());
}

TEST(MpvProperties, TheTrackListKeepsAudioAndSubtitlesAndLeavesTheRestOut)
{
    TrackNode video, audio, subtitle, noId;
    video.text("type", "video").integer("id", 1).flag("selected", true);
    audio.text("type", "audio").integer("id", 2).text("title", "Dublado").text("lang", "por").flag("selected", true);
    subtitle.text("type", "sub").integer("id", 3).text("lang", "eng");
    noId.text("type", "sub").text("id", "4"); // an id that is not a number reads as 0
    // These copies are shallow: they still point into the four TrackNodes, which stay alive to the
    // end of the test.
    std::vector<mpv_node> entries{video.build(), audio.build(), subtitle.build(), noId.build()};
    mpv_node scalar{};
    scalar.format = MPV_FORMAT_INT64; // an entry that is not a map is no track
    entries.push_back(scalar);
    mpv_node_list list{};
    list.num = int(entries.size());
    // Taken after the last push_back, which may have moved the entries.
    list.values = entries.data();
    mpv_node array{};
    array.format = MPV_FORMAT_NODE_ARRAY;
    array.u.list = &list;

    const TrackLists tracks = decodeTrackList(Value{&array, MPV_FORMAT_NODE});
    ASSERT_EQ(tracks.audio.size(), 1u);
    EXPECT_EQ(tracks.audio[0].id, 2);
    EXPECT_EQ(tracks.audio[0].title, QStringLiteral("Dublado"));
    EXPECT_EQ(tracks.audio[0].language, QStringLiteral("por"));
    EXPECT_TRUE(tracks.audio[0].selected);
    ASSERT_EQ(tracks.subtitles.size(), 2u);
    EXPECT_EQ(tracks.subtitles[0].id, 3);
    // The subtitle has no "selected" key at all; a missing flag reads as false.
    EXPECT_FALSE(tracks.subtitles[0].selected);
    EXPECT_EQ(tracks.subtitles[1].id, 0);

    // Not a list, no data, another format: no tracks.
    EXPECT_TRUE(decodeTrackList(Value{&scalar, MPV_FORMAT_NODE}).audio.empty());
    EXPECT_TRUE(decodeTrackList(Value{nullptr, MPV_FORMAT_NODE}).subtitles.empty());
    EXPECT_TRUE(decodeTrackList(Value{&array, MPV_FORMAT_STRING}).audio.empty());
}

TEST(MpvProperties, EveryWatchedPropertyHasItsOwnIdAndName)
{
    std::set<uint64_t> ids;
    std::set<std::string> names;
    for (const PropSpec &p : table()) {
        ids.insert(p.id);
        names.insert(p.name);
    }
    // A set drops duplicates, so a repeated id or name would leave it smaller than the table.
    EXPECT_EQ(ids.size(), table().size());
    EXPECT_EQ(names.size(), table().size());
}
