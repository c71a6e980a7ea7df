// Decoders of guide values: a text that may be Base64 or embedded JSON.

#include "core/utf8_text.h"
#include "xtream_json.h"
#include "xtream_json_common.h"

#include <simdjson.h>

namespace xtream {

using namespace detail;

// ---- guide fields

QString decodeJsonString(const Json &value, LineLog log)
{
    // Values that are not strings skip the Base64 and JSON steps; one that yields no text comes
    // out as the word null, not as an empty result.
    if (!value.is_string())
        return jsonValueText(value).value_or(QStringLiteral("null"));
    const QString s = utf8Text(value.get_ref<const std::string &>()).trimmed();
    // The trim above matters here: the check counts characters, so one stray blank would spoil the
    // multiple of four.
    if (isBase64Encoded(s)) {
        log(QStringLiteral("🔓 String detectada como Base64, decodificando..."));
        try {
            const QString decoded = decodeBase64(s, log);
            log(QStringLiteral("✅ Base64 decodificado: %1...").arg(decoded.left(50)));
            return decoded;
        } catch (const std::exception &e) {
            log(QStringLiteral("⚠️ Falha na decodificação Base64: %1").arg(errorText(e)));
            return cut(s);
        }
    }
    // Only the outer brackets are compared, which is cheap; whether the text really is JSON is
    // left to parseStrict, whose exception leads back to the shortened raw text.
    const bool objectLike = s.startsWith(QLatin1Char('{')) && s.endsWith(QLatin1Char('}'));
    const bool listLike = s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']'));
    if (objectLike || listLike) {
        try {
            return extractStringFromJson(parseStrict(s), log);
        } catch (const std::exception &e) {
            log(QStringLiteral("⚠️ Não foi possível decodificar JSON: %1").arg(errorText(e)));
            return cut(s);
        }
    }
    // Undecoded text is limited to 100 characters plus "...", while decoded text is returned in
    // full.
    return cut(s);
}

// Picks one title out of a parsed value. An object offers four keys, a list only its first
// element. A decoding failure inside an object falls back to the raw text; for a plain string or a
// list element it passes to the caller.
QString extractStringFromJson(const Json &value, LineLog log)
{
    static const QString fallback = QStringLiteral("Programa");
    auto stringOrBase64 = [&](const QString &s) { return isBase64Encoded(s) ? decodeBase64(s, log) : s; };

    if (value.is_object()) {
        OrderedJsonView view(value);
        const OptText t = view.firstText({"title", "name", "program_title", "label"});
        if (!t)
            return fallback;
        if (isBase64Encoded(*t)) {
            try {
                return decodeBase64(*t, log);
            } catch (const std::exception &e) {
                log(QStringLiteral("⚠️ Erro ao decodificar Base64 do JSON: %1").arg(errorText(e)));
            }
        }
        return *t;
    }
    if (value.is_array()) {
        if (value.empty())
            return fallback;
        const Json &first = value.front();
        if (first.is_object())
            return OrderedJsonView(first).firstText({"title", "name"}).value_or(fallback);
        if (first.is_string())
            return stringOrBase64(utf8Text(first.get_ref<const std::string &>()));
        return fallback;
    }
    if (value.is_string())
        return stringOrBase64(utf8Text(value.get_ref<const std::string &>()));
    return fallback;
}

namespace {

// Standard Base64, then strict UTF-8. Throws with the reason.
QString base64ToText(const QString &text)
{
    // Characters outside Latin-1 become '?', which is not in the Base64 alphabet, so they end in
    // the error status too.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw PlatformFailure(QStringLiteral("FormatException: Invalid character or padding in Base64 text"));
    const QByteArray &bytes = decoded.decoded;
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        throw PlatformFailure(QStringLiteral("FormatException: Invalid UTF-8 byte sequence"));
    return utf8Text(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace

bool isBase64Encoded(const QString &text)
{
    try {
        // An empty text passes this test and the pattern; the empty decoded result rejects it
        // further down.
        if (text.size() % 4 != 0)
            return false;
        for (QChar c : text) {
            if (c.unicode() > 0x7F)
                return false;
        }
        if (!re(R"re(^[a-zA-Z0-9+/]*={0,2}$)re").match(text).hasMatch())
            return false;
        // The alphabet alone cannot tell a word from encoded text, so it is decoded on trial:
        // "News" gives the bytes 35 EC 2C, which are not UTF-8, and stays plain text.
        const QString decoded = base64ToText(text);
        if (decoded.isEmpty())
            return false;
        // Tab, line feed and carriage return are accepted; "AAAA" decodes to three null characters
        // and is refused.
        for (QChar c : decoded) {
            const char16_t u = c.unicode();
            if (u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F))
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

QString decodeBase64(const QString &text, LineLog log)
{
    try {
        // Surrounding blanks are tolerated here, unlike in isBase64Encoded.
        return base64ToText(text.trimmed());
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro ao decodificar Base64: %1").arg(errorText(e)));
        throw AppException(QStringLiteral("Falha na decodificação Base64: %1").arg(errorText(e)));
    }
}

} // namespace xtream
