// The catalogue list decode on arbitrary bodies: the strict path, the robust
// path when it fails, and the records built from either. No crash, no hang,
// and never more records than the list has top-level pieces.

#include "core/log.h"
#include "services/xtream_json.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        setLogStream(nullptr);
        return true;
    }();
    (void)quiet;

    // Bodies reach the decoder as valid UTF-8 (the HTTP client decodes them).
    const QByteArray body =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).toUtf8();
    QStringList log;
    const xtream::LineLog sink(&log);

    const auto movies = xtream::parseLargeJsonResponse<VodItem>(body, QStringLiteral("movies"), &VodItem::fromJson, sink);
    const auto channels =
        xtream::parseLargeJsonResponse<Channel>(body, QStringLiteral("live streams"), &Channel::fromJson, sink);
    const auto series =
        xtream::parseLargeJsonResponse<SeriesItem>(body, QStringLiteral("series"), &SeriesItem::fromJson, sink);
    // Pieces are split at commas of the cleaned text (which turns "}{" into
    // "},{"); a strict decode has no more elements than the body has commas.
    const QString cleaned = xtream::cleanJsonString(QString::fromUtf8(body));
    const auto bound = size_t(qMax(body.count(','), cleaned.count(QLatin1Char(',')))) + 1;
    check(movies.size() <= bound && channels.size() <= bound && series.size() <= bound);
    for (const auto &s : series)
        check(s.episodes.empty());
    for (const auto &m : movies)
        (void)m.toJson().dump();

    (void)xtream::splitJsonObjects(QString::fromUtf8(body));
    return 0;
}
