#pragma once

// What the guide's reader makes of a stretch of the document: the channels
// and the programmes it read, their texts as UTF-8 in one buffer. A batch is
// a handful of allocations however many programmes it holds, so it moves
// between the import's threads in one piece and its texts go to SQLite as
// they are, never through QString.

#include "services/guide/xmltv_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace guide {

// A text of a batch: where it is in the batch's buffer. Empty: none given.
struct TextSpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    bool empty() const { return size == 0; }
};

// A <programme>, as GuideProgramme, with its texts in the batch.
struct ReadProgramme {
    qint64 startMs = 0;
    qint64 stopMs = 0;
    TextSpan channelId;
    TextSpan title;
    TextSpan subTitle;
    TextSpan description;
    TextSpan category;
    TextSpan episode;
};

struct ReadBatch {
    std::string text;
    std::vector<ReadProgramme> programmes;
    // The channels read, each with the number of programmes read before it
    // in this batch (the matching hears them in the document's order).
    std::vector<std::pair<std::size_t, GuideChannel>> channels;

    std::string_view view(TextSpan span) const { return {text.data() + span.at, span.size}; }
    QString string(TextSpan span) const { return QString::fromUtf8(text.data() + span.at, qsizetype(span.size)); }
    GuideProgramme programme(const ReadProgramme &p) const;
    bool empty() const { return programmes.empty() && channels.empty(); }
    // Hands each channel (GuideChannel &, to be moved from) and each
    // programme (const ReadProgramme &) on, in the order they were read.
    template <class OnChannel, class OnProgramme>
    void forEach(OnChannel &&onChannel, OnProgramme &&onProgramme)
    {
        std::size_t channel = 0;
        for (std::size_t i = 0; i <= programmes.size(); ++i) {
            for (; channel < channels.size() && channels[channel].first <= i; ++channel)
                onChannel(channels[channel].second);
            if (i < programmes.size())
                onProgramme(programmes[i]);
        }
    }
    void clear()
    {
        text.clear();
        programmes.clear();
        channels.clear();
    }
};

} // namespace guide
