#pragma once

// The full programme guide (XMLTV, as a panel's xmltv.php sends it), read as
// a stream: bytes go in as they arrive, gzip-compressed or not, and channels
// and programmes come out one by one (the import reads it on several threads
// at once: guide_pipeline.h). Nothing holds the whole document: the
// memory used is the reader's buffers and the one element being read.

#include "core/failure.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace guide {

// A <channel>: the guide's id, its display names (first first) and its logo.
struct GuideChannel {
    QString id;
    QStringList displayNames;
    QString icon;
};

// A <programme>. Times are milliseconds since the epoch (UTC); stopMs is 0
// when the guide gave none (settleSchedule() then ends it at the next one).
struct GuideProgramme {
    QString channelId;
    qint64 startMs = 0;
    qint64 stopMs = 0;
    QString title;
    QString subTitle;
    QString description;
    QString category;
    QString episode; // <episode-num>, as written
};

// The guide could not be read: its text says why, in the viewer's language.
class GuideReadError : public PlatformFailure {
public:
    using PlatformFailure::PlatformFailure;
};

// One channel's programmes as the grid shows them: in order of start, one
// per start time (the first given), each ending at the latest where the next
// begins (overlaps are cut), one without an end ending at the next one, or an
// hour after its start when it is the last. Programmes left without length go.
// Works on anything with startMs and stopMs.
template <class Programme>
void settleSchedule(std::vector<Programme> &programmes)
{
    constexpr qint64 kLastWithoutEndMs = 60 * 60 * 1000;
    std::stable_sort(programmes.begin(), programmes.end(),
                     [](const Programme &a, const Programme &b) { return a.startMs < b.startMs; });
    std::vector<Programme> settled;
    settled.reserve(programmes.size());
    for (std::size_t i = 0; i < programmes.size(); ++i) {
        Programme &p = programmes[i];
        if (!settled.empty() && settled.back().startMs == p.startMs)
            continue;
        std::size_t next = i + 1;
        while (next < programmes.size() && programmes[next].startMs == p.startMs)
            ++next;
        if (next < programmes.size()) {
            const qint64 nextStart = programmes[next].startMs;
            p.stopMs = p.stopMs > 0 ? std::min(p.stopMs, nextStart) : nextStart;
        } else if (p.stopMs <= 0) {
            p.stopMs = p.startMs + kLastWithoutEndMs;
        }
        if (p.stopMs > p.startMs)
            settled.push_back(std::move(p));
    }
    programmes = std::move(settled);
}

// "YYYYMMDDhhmmss ±hhmm" (seconds and the offset optional; no offset is
// UTC) as milliseconds since the epoch; nothing when it is not a time.
std::optional<qint64> parseXmltvTime(const char *text, std::size_t size);

class XmltvReader {
public:
    struct Handlers {
        std::function<void(GuideChannel &&)> channel;
        std::function<void(GuideProgramme &&)> programme;
    };
    static constexpr qint64 kDefaultMaxDocumentBytes = 512LL * 1024 * 1024;

    explicit XmltvReader(Handlers handlers, qint64 maxDocumentBytes = kDefaultMaxDocumentBytes);
    ~XmltvReader();
    XmltvReader(const XmltvReader &) = delete;
    XmltvReader &operator=(const XmltvReader &) = delete;

    // The next bytes as they came from the server. A gzip stream is known by
    // its first two bytes. Handlers run inside. Throws GuideReadError for a
    // document that is not XMLTV, damaged compression, or a document that
    // grows past the limit once decompressed.
    void feed(const char *data, std::size_t size);
    // The last byte came: throws GuideReadError when the document or its
    // compression stopped short.
    void finish();

    // The document's bytes read so far, after decompression.
    qint64 documentBytes() const;
    qint64 programmeCount() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace guide
