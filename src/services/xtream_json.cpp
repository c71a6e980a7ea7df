#include "xtream_json.h"

#include "core/log.h"

namespace xtream {

void LineLog::operator()(const QString &line) const
{
    if (m_buffer)
        m_buffer->append(line);
    else
        zlog(line);
}

void replayLog(const QStringList &lines)
{
    for (const auto &line : lines)
        zlog(line);
}

JsonFormatError::JsonFormatError(const QString &message) : PlatformFailure(QStringLiteral("FormatException: ") + message) {}

Json parseStrict(std::string_view utf8)
{
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const std::exception &e) {
        throw JsonFormatError(QString::fromUtf8(e.what()));
    }
}

Json parseStrict(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseStrict(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// Work in progress: the full ladder follows.
Json safeJsonDecode(const QString &text, LineLog) { try { return parseStrict(text); } catch (...) { return Json::array(); } }
QString cleanJsonString(const QString &text) { return text; }
Json manualObjectParse(const QString &, LineLog) { return Json::object(); }
Json manualArrayParse(const QString &, LineLog) { return Json::array(); }
QStringList splitJsonObjects(const QString &) { return {}; }
QString cleanJsonObject(const QString &text) { return text; }
QString decodeJsonString(const Json &value, LineLog) { return jsonValueText(value).value_or(QString()); }
QString extractStringFromJson(const Json &, LineLog) { return QStringLiteral("Programa"); }
bool isBase64Encoded(const QString &) { return false; }
QString decodeBase64(const QString &text, LineLog) { return text; }
void parseLargeJsonResponse(const QByteArray &, const QString &, RecordSink &, LineLog) {}
void robustJsonParse(const QString &, const QString &, RecordSink &, LineLog) {}

qsizetype utf16Length(const QByteArray &utf8)
{
    qsizetype n = 0;
    for (char c : utf8) {
        const auto b = uchar(c);
        if ((b & 0xC0) != 0x80)
            n += (b >= 0xF0) ? 2 : 1;
    }
    return n;
}

} // namespace xtream
