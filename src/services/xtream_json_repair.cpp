// The tolerant path for answers that are not valid JSON: the whole-answer
// ladder, and the element-by-element list decode that keeps every readable
// element.

#include "xtream_json.h"
#include "xtream_json_common.h"

namespace xtream {

using namespace detail;

// The prefix is added here, so throwing code passes only the bare message.
JsonFormatError::JsonFormatError(const QString &message)
    : PlatformFailure(QStringLiteral("FormatException: ") + message)
{
}

// ---- whole answers

Json safeJsonDecode(const QString &text, LineLog log)
{
    try {
        return parseStrict(text);
    } catch (const std::exception &e) {
        log(QStringLiteral("⚠️ Erro no JSON parse: %1").arg(errorText(e)));
    }
    // Only the strict decode sees the cleaned text; the manual step below starts again from the
    // original.
    try {
        return parseStrict(cleanJsonString(text));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Falha na limpeza do JSON: %1").arg(errorText(e)));
    }
    try {
        const QString t = text.trimmed();
        if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
            return manualObjectParse(text, log);
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
            return manualArrayParse(text, log);
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Falha total no parsing: %1").arg(errorText(e)));
    }
    // Reached when the text has neither outer bracket pair or a manual parse threw. Callers get an
    // empty list even where they expected an object.
    return Json::array();
}

QString cleanJsonString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Drops the control characters below 0x20 and DEL, but keeps line feed (0x0A) and carriage
        // return (0x0D).
        const bool drop = (u <= 0x09) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
        if (!drop)
            out.append(c);
    }
    // Supplies the comma missing between adjacent objects: {"a":1}{"a":2} becomes {"a":1},{"a":2}.
    out.replace(QStringLiteral("}{"), QStringLiteral("},{"));
    out.replace(QStringLiteral(",]"), QStringLiteral("]"));
    out.replace(QStringLiteral(",}"), QStringLiteral("}"));
    out.replace(re(R"re(([{,]\s*)"([^"]+)"\s*:)re"), QStringLiteral("\\1\"\\2\":"));
    // The plain replacements above need the comma right against the bracket; this one also removes
    // a trailing comma followed by white space, together with that space.
    out.replace(re(R"re(,\s*([}\]]))re"), QStringLiteral("\\1"));
    return out;
}

Json manualObjectParse(const QString &text, LineLog log)
{
    // Collects key and value pairs wherever the pattern matches, ignoring structure. Nested
    // members therefore land at the top level: {"a":{"b":1}} gives only b. Every value is stored
    // as a string, so 7 becomes "7" and null becomes "null".
    Json result = Json::object();
    auto &obj = result.get_ref<Json::object_t &>();
    std::unordered_map<std::string, size_t> index;
    try {
        auto it = re(R"re("([^"]+)"\s*:\s*("[^"]*"|\d+|true|false|null))re").globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            std::string key = toStd(m.captured(1));
            QString value = m.captured(2);
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            // The index maps a key to its position in obj, so a repeated key keeps its first place
            // and takes the last value. The key is copied into the index here, which leaves the
            // original free to be moved into obj.
            auto [pos, inserted] = index.emplace(key, obj.size());
            if (inserted)
                static_cast<std::vector<std::pair<const std::string, Json>> &>(obj).emplace_back(
                    std::move(key), Json(toStd(value)));
            else
                (obj.begin() + std::ptrdiff_t(pos->second))->second = toStd(value);
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro no parsing manual de objeto: %1").arg(errorText(e)));
    }
    return result;
}

Json manualArrayParse(const QString &text, LineLog log)
{
    Json result = Json::array();
    try {
        const QString inner = text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
        // Splitting on the separator eats the braces around it: {"a":1},{"b":2} yields {"a":1 and
        // "b":2}. The loop puts the missing ones back before parsing each piece.
        for (QString piece : inner.split(QStringLiteral("},{"))) {
            try {
                if (!piece.startsWith(QLatin1Char('{')))
                    piece.prepend(QLatin1Char('{'));
                if (!piece.endsWith(QLatin1Char('}')))
                    piece.append(QLatin1Char('}'));
                Json map = manualObjectParse(piece, log);
                // A piece without a single recognisable pair adds nothing, so the result can be
                // shorter than the list.
                if (!map.empty())
                    result.push_back(std::move(map));
            } catch (const std::exception &) {
                // One unreadable piece costs only that piece.
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro no parsing manual de array: %1").arg(errorText(e)));
    }
    return result;
}

// ---- catalogue lists

QStringList splitJsonObjects(const QString &text)
{
    QStringList pieces;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = 0;
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (inString) {
            // A backslash shields exactly one following character, so an escaped quote does not
            // end the string and an escaped backslash does not shield the quote after it.
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            --depth;
        }
        // Commas between the members of an object sit at depth 1 or more and stay in the piece:
        // {"a":1,"b":2},{"c":3} gives two pieces.
        if (c == u',' && depth == 0) {
            const QString piece = text.mid(start, i - start).trimmed();
            // Empty stretches between commas are skipped, so positions logged by robustJsonParse
            // count kept pieces, not commas.
            if (!piece.isEmpty())
                pieces.append(piece);
            start = i + 1;
        }
    }
    // The last element has no comma after it and is collected here; after a trailing comma nothing
    // is left to add.
    const QString rest = text.mid(start).trimmed();
    if (!rest.isEmpty())
        pieces.append(rest);
    return pieces;
}

QString cleanJsonObject(const QString &text)
{
    QString out = text;
    out.replace(re(R"re("(\w+)"\s*:)re"), QStringLiteral("\"\\1\":"));
    // Closes the gap left by a missing member: {"a":1,,"b":2} becomes {"a":1,"b":2}, which the
    // strict decoder accepts.
    out.replace(QStringLiteral(",,"), QStringLiteral(","));
    return out;
}

void robustJsonParse(const QString &body, const QString &label, RecordSink &sink, LineLog log)
{
    // Cleans the whole body, cuts it into elements and decodes each on its own, so a bad element
    // costs only itself. Records are appended to sink without clearing it first, and failures end
    // up in the log instead of reaching the caller.
    log(QStringLiteral("🔧 Iniciando parsing robusto para %1...").arg(label));
    try {
        // White space around the list does not make it unreadable.
        const QString cleaned = cleanJsonString(body).trimmed();
        if (!cleaned.startsWith(QLatin1Char('[')) || !cleaned.endsWith(QLatin1Char(']'))) {
            log(QStringLiteral("❌ JSON não é um array válido"));
            return;
        }
        const QStringList pieces = splitJsonObjects(cleaned.mid(1, cleaned.size() - 2));
        log(QStringLiteral("🔄 Processando %1 objetos...").arg(pieces.size()));
        int successes = 0;
        int errors = 0;
        for (qsizetype j = 0; j < pieces.size(); ++j) {
            try {
                QString piece = pieces[j];
                // Bare members gain their braces, so "id":5 becomes {"id":5} and is read as a
                // record. A bare 5 becomes {5}, which fails the strict decode and counts as an
                // error.
                if (!piece.startsWith(QLatin1Char('{')))
                    piece.prepend(QLatin1Char('{'));
                if (!piece.endsWith(QLatin1Char('}')))
                    piece.append(QLatin1Char('}'));
                const Json value = parseStrict(cleanJsonObject(piece));
                if (value.is_object()) {
                    // The view is built on value, which lives only for this pass of the loop. add
                    // may throw when a record cannot be converted; that element then counts as an
                    // error too.
                    sink.add(OrderedJsonView(value));
                    ++successes;
                }
            } catch (const std::exception &e) {
                ++errors;
                // Only the first 10 failures are logged in detail, with a zero-based position and
                // at most 100 characters of text; the closing line still reports the full count.
                if (errors <= 10)
                    log(QStringLiteral("⚠️ Ignorando objeto inválido na posição %1: %2")
                            .arg(j)
                            .arg(errorText(e).left(100)));
            }
        }
        log(QStringLiteral("✅ Parsing robusto concluído: %1 sucessos, %2 erros").arg(successes).arg(errors));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro no parsing robusto: %1").arg(errorText(e)));
    }
}

} // namespace xtream
