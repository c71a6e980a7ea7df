// Arbitrary answer bodies through the guide reader: the JSON layouts, the
// XMLTV path, the time readers and the entity decoder.

#include "core/log.h"
#include "services/xtream_epg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        setLogStream(nullptr);
        return true;
    }();
    (void)quiet;

    // The first byte picks the requested channel id; the rest is the body.
    static const QString ids[] = {QStringLiteral("1"), QString(), QStringLiteral("canal.br"), QStringLiteral("42")};
    const QString channelId = size ? ids[data[0] % 4] : QString();
    const QString body = size ? QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)) : QString();

    const XtreamEpgParser parser;
    parser.parseEpgResponse(body, channelId, 0);
    parser.parseXmltvEpg(body, channelId);
    parser.parseXmltvTime(body);
    XtreamEpgParser::decodeXmlEntities(body);
    const xtream::Json entry = {{"start", body.toStdString()}, {"end_time", body.size()}};
    XtreamEpgParser::extractTimestamp(entry, QStringLiteral("start"));
    parser.createEpgProgramFromMap(entry, channelId);
    return 0;
}
