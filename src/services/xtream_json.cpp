#include "xtream_json.h"

#include "core/log.h"

#include <QRegularExpression>

#include <simdjson.h>

#include <array>
#include <unordered_map>

namespace xtream {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr size_t kSmallDocument = 1 << 20;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string toStd(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// The text of a failure, for log lines.
QString errorText(const std::exception &e) { return failureText(e); }

// "Cut to 100": the text, or its first 100 characters and "...".
QString cut(const QString &s, qsizetype n = 100) { return s.size() <= n ? s : s.left(n) + QStringLiteral("..."); }

const QRegularExpression &re(const char *pattern)
{
    // Patterns are few and fixed; each is compiled once per thread.
    thread_local std::unordered_map<const char *, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        QRegularExpression rx(QString::fromLatin1(pattern));
        rx.optimize();
        it = cache.emplace(pattern, std::move(rx)).first;
    }
    return it->second;
}

// ---- simdjson DOM -> ordered_json

Json toOrdered(element e);

void insertMember(Json::object_t &obj, std::unordered_map<std::string_view, size_t> *index, std::string_view key,
                  Json value)
{
    if (index) {
        auto [it, inserted] = index->emplace(key, obj.size());
        if (!inserted) {
            (obj.begin() + std::ptrdiff_t(it->second))->second = std::move(value);
            return;
        }
    } else {
        for (auto &member : obj) {
            if (member.first == key) {
                member.second = std::move(value);
                return;
            }
        }
    }
    // ordered_map is a vector of pairs; append without its linear lookup.
    static_cast<std::vector<std::pair<const std::string, Json>> &>(obj).emplace_back(std::string(key),
                                                                                    std::move(value));
}

Json toOrdered(element e)
{
    switch (e.type()) {
    case element_type::ARRAY: {
        Json out = Json::array();
        auto &arr = out.get_ref<Json::array_t &>();
        simdjson::dom::array a = e.get_array().value_unsafe();
        arr.reserve(a.size());
        for (element child : a)
            arr.push_back(toOrdered(child));
        return out;
    }
    case element_type::OBJECT: {
        Json out = Json::object();
        auto &obj = out.get_ref<Json::object_t &>();
        simdjson::dom::object o = e.get_object().value_unsafe();
        const size_t n = o.size();
        obj.reserve(n);
        std::unordered_map<std::string_view, size_t> index;
        auto *idx = n > 16 ? &index : nullptr;
        for (auto field : o)
            insertMember(obj, idx, field.key, toOrdered(field.value));
        return out;
    }
    case element_type::INT64:
        return Json(e.get_int64().value_unsafe());
    case element_type::UINT64:
        return Json(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return Json(e.get_double().value_unsafe());
    case element_type::STRING:
        return Json(std::string(e.get_string().value_unsafe()));
    case element_type::BOOL:
        return Json(e.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
        return Json(nullptr);
    }
    return Json(nullptr);
}

JsonKind kindOf(element e)
{
    switch (e.type()) {
    case element_type::ARRAY:
        return JsonKind::List;
    case element_type::OBJECT:
        return JsonKind::Object;
    case element_type::INT64:
    case element_type::UINT64:
        return JsonKind::Integer;
    case element_type::DOUBLE:
        return JsonKind::Real;
    case element_type::STRING:
        return JsonKind::String;
    case element_type::BOOL:
        return JsonKind::Boolean;
    case element_type::NULL_VALUE:
        return JsonKind::Null;
    }
    return JsonKind::Null;
}

OptText elementText(element e)
{
    switch (e.type()) {
    case element_type::STRING:
        return qs(e.get_string().value_unsafe());
    case element_type::INT64:
        return QString::number(e.get_int64().value_unsafe());
    case element_type::UINT64:
        return QString::number(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return realText(e.get_double().value_unsafe());
    case element_type::BOOL:
        return e.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case element_type::NULL_VALUE:
        return std::nullopt;
    case element_type::ARRAY:
    case element_type::OBJECT:
        return jsonValueText(toOrdered(e));
    }
    return std::nullopt;
}

// A view over one simdjson object: its members are hashed once, so each key
// lookup of fromJson costs one hash and a probe instead of a member walk.
class SimdObjectView final : public JsonObjectView {
public:
    explicit SimdObjectView(simdjson::dom::object object)
    {
        const size_t n = object.size();
        size_t cap = 32;
        while (cap < n * 2)
            cap *= 2;
        if (cap > m_inline.size()) {
            m_heap.resize(cap);
            m_slots = m_heap.data();
        } else {
            m_slots = m_inline.data();
            for (size_t i = 0; i < cap; ++i)
                m_slots[i] = Slot{};
        }
        m_mask = cap - 1;
        for (auto field : object) {
            Slot &slot = probe(field.key);
            slot.key = field.key; // a repeated key keeps its last value
            slot.value = field.value;
            slot.used = true;
        }
    }

    JsonKind kind(std::string_view key) const override
    {
        const Slot *s = find(key);
        return s ? kindOf(s->value) : JsonKind::Absent;
    }

    OptText text(std::string_view key) const override
    {
        const Slot *s = find(key);
        return s ? elementText(s->value) : std::nullopt;
    }

    std::optional<bool> boolean(std::string_view key) const override
    {
        const Slot *s = find(key);
        if (!s || s->value.is_null())
            return std::nullopt;
        if (!s->value.is_bool())
            return OrderedJsonView(wrap(key, s->value)).boolean(key); // raises the type error
        return s->value.get_bool().value_unsafe();
    }

    std::optional<QStringList> stringList(std::string_view key) const override
    {
        const Slot *s = find(key);
        if (!s || s->value.is_null())
            return std::nullopt;
        return OrderedJsonView(wrap(key, s->value)).stringList(key);
    }

private:
    struct Slot {
        std::string_view key;
        element value;
        bool used = false;
    };

    static Json wrap(std::string_view key, element value)
    {
        Json j = Json::object();
        j[std::string(key)] = toOrdered(value);
        return j;
    }

    static size_t hash(std::string_view key)
    {
        // FNV-1a: keys are short.
        size_t h = 1469598103934665603ULL;
        for (unsigned char c : key)
            h = (h ^ c) * 1099511628211ULL;
        return h;
    }

    Slot &probe(std::string_view key)
    {
        size_t i = hash(key) & m_mask;
        while (m_slots[i].used && m_slots[i].key != key)
            i = (i + 1) & m_mask;
        return m_slots[i];
    }

    const Slot *find(std::string_view key) const
    {
        size_t i = hash(key) & m_mask;
        while (m_slots[i].used) {
            if (m_slots[i].key == key)
                return &m_slots[i];
            i = (i + 1) & m_mask;
        }
        return nullptr;
    }

    std::array<Slot, 64> m_inline;
    std::vector<Slot> m_heap;
    Slot *m_slots = nullptr;
    size_t m_mask = 0;
};

QString simdError(simdjson::error_code code) { return QString::fromUtf8(simdjson::error_message(code)); }

// Parses utf8 with parser; the bytes are copied into padded memory unless
// the caller's buffer already has the padding.
simdjson::simdjson_result<element> parseWith(simdjson::dom::parser &parser, const char *data, size_t size,
                                             size_t capacity)
{
    const bool padded = capacity >= size + simdjson::SIMDJSON_PADDING;
    return parser.parse(data, size, !padded);
}

} // namespace

// ---- log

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

JsonFormatError::JsonFormatError(const QString &message)
    : PlatformFailure(QStringLiteral("FormatException: ") + message)
{
}

// ---- strict decoder

Json parseStrict(std::string_view utf8)
{
    simdjson::dom::parser local;
    thread_local simdjson::dom::parser shared;
    simdjson::dom::parser &parser = utf8.size() > kSmallDocument ? local : shared;
    element root;
    const auto error = parseWith(parser, utf8.data(), utf8.size(), 0).get(root);
    if (error)
        throw JsonFormatError(simdError(error));
    Json out = toOrdered(root);
    if (&parser == &shared && shared.capacity() > kSmallDocument)
        shared = simdjson::dom::parser{};
    return out;
}

Json parseStrict(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseStrict(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// ---- whole answers

Json safeJsonDecode(const QString &text, LineLog log)
{
    try {
        return parseStrict(text);
    } catch (const std::exception &e) {
        log(QStringLiteral("⚠️ Erro no JSON parse: %1").arg(errorText(e)));
    }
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
    return Json::array();
}

QString cleanJsonString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool drop = (u <= 0x09) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
        if (!drop)
            out.append(c);
    }
    out.replace(QStringLiteral("}{"), QStringLiteral("},{"));
    out.replace(QStringLiteral(",]"), QStringLiteral("]"));
    out.replace(QStringLiteral(",}"), QStringLiteral("}"));
    out.replace(re(R"re(([{,]\s*)"([^"]+)"\s*:)re"), QStringLiteral("\\1\"\\2\":"));
    out.replace(re(R"re(,\s*([}\]]))re"), QStringLiteral("\\1"));
    return out;
}

Json manualObjectParse(const QString &text, LineLog log)
{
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
        for (QString piece : inner.split(QStringLiteral("},{"))) {
            try {
                if (!piece.startsWith(QLatin1Char('{')))
                    piece.prepend(QLatin1Char('{'));
                if (!piece.endsWith(QLatin1Char('}')))
                    piece.append(QLatin1Char('}'));
                Json map = manualObjectParse(piece, log);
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
        if (c == u',' && depth == 0) {
            const QString piece = text.mid(start, i - start).trimmed();
            if (!piece.isEmpty())
                pieces.append(piece);
            start = i + 1;
        }
    }
    const QString rest = text.mid(start).trimmed();
    if (!rest.isEmpty())
        pieces.append(rest);
    return pieces;
}

QString cleanJsonObject(const QString &text)
{
    QString out = text;
    out.replace(re(R"re("(\w+)"\s*:)re"), QStringLiteral("\"\\1\":"));
    out.replace(QStringLiteral(",,"), QStringLiteral(","));
    return out;
}

void parseLargeJsonResponse(const QByteArray &body, const QString &label, RecordSink &sink, LineLog log)
{
    try {
        simdjson::dom::parser parser;
        element root;
        // Bytes allocated after the body (capacity() also counts free space
        // before the data, which is no use here).
        const qsizetype spare = const_cast<QByteArray &>(body).data_ptr().freeSpaceAtEnd(); // no detach
        const auto error =
            parseWith(parser, body.constData(), size_t(body.size()), size_t(body.size() + qMax<qsizetype>(spare, 0)))
                .get(root);
        if (error)
            throw JsonFormatError(simdError(error));
        if (!root.is_array())
            return;
        simdjson::dom::array list = root.get_array().value_unsafe();
        sink.reserve(list.size());
        for (element item : list) {
            if (!item.is_object())
                throw JsonTypeError(QStringLiteral("type '%1' is not a subtype of type 'Map<String, dynamic>'")
                                        .arg(item.is_array() ? QStringLiteral("List<dynamic>")
                                                             : QStringLiteral("primitive")));
            sink.add(SimdObjectView(item.get_object().value_unsafe()));
        }
        log(QStringLiteral("✅ Parsing normal bem-sucedido para %1: %2 itens").arg(label).arg(sink.size()));
        return;
    } catch (const std::exception &e) {
        sink.clear();
        log(QStringLiteral("⚠️ Parsing normal falhou para %1: %2").arg(label, errorText(e)));
    }
    robustJsonParse(QString::fromUtf8(body), label, sink, log);
}

void robustJsonParse(const QString &body, const QString &label, RecordSink &sink, LineLog log)
{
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
                if (!piece.startsWith(QLatin1Char('{')))
                    piece.prepend(QLatin1Char('{'));
                if (!piece.endsWith(QLatin1Char('}')))
                    piece.append(QLatin1Char('}'));
                const Json value = parseStrict(cleanJsonObject(piece));
                if (value.is_object()) {
                    sink.add(OrderedJsonView(value));
                    ++successes;
                }
            } catch (const std::exception &e) {
                ++errors;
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

// ---- guide fields

QString decodeJsonString(const Json &value, LineLog log)
{
    if (!value.is_string())
        return jsonValueText(value).value_or(QStringLiteral("null"));
    const QString s = QString::fromStdString(value.get_ref<const std::string &>()).trimmed();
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
    return cut(s);
}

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
            return stringOrBase64(QString::fromStdString(first.get_ref<const std::string &>()));
        return fallback;
    }
    if (value.is_string())
        return stringOrBase64(QString::fromStdString(value.get_ref<const std::string &>()));
    return fallback;
}

namespace {

// Standard Base64, then strict UTF-8. Throws with the reason.
QString base64ToText(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw PlatformFailure(QStringLiteral("FormatException: Invalid character or padding in Base64 text"));
    const QByteArray &bytes = decoded.decoded;
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        throw PlatformFailure(QStringLiteral("FormatException: Invalid UTF-8 byte sequence"));
    return QString::fromUtf8(bytes);
}

} // namespace

bool isBase64Encoded(const QString &text)
{
    try {
        if (text.size() % 4 != 0)
            return false;
        for (QChar c : text) {
            if (c.unicode() > 0x7F)
                return false;
        }
        if (!re(R"re(^[a-zA-Z0-9+/]*={0,2}$)re").match(text).hasMatch())
            return false;
        const QString decoded = base64ToText(text);
        if (decoded.isEmpty())
            return false;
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
        return base64ToText(text.trimmed());
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Erro ao decodificar Base64: %1").arg(errorText(e)));
        throw AppException(QStringLiteral("Falha na decodificação Base64: %1").arg(errorText(e)));
    }
}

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
