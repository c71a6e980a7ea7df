#include "xtream_json.h"

#include "core/log.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// Bytes allocated after the body (capacity() also counts free space before
// the data, which is no use here).
size_t spareBytes(const QByteArray &body)
{
    const qsizetype spare = const_cast<QByteArray &>(body).data_ptr().freeSpaceAtEnd(); // no detach
    return size_t(qMax<qsizetype>(spare, 0));
}

// ---- streaming list pass
//
// The list decode first walks the answer once with simdjson On-Demand and
// builds each record while its object is being read: no document tree, and
// only escaped strings are copied. Every value is still read and checked, so
// a body this pass accepts is one the document parser accepts, with the same
// values. Anything out of the ordinary (a root that is not a list, an element
// that is not an object, a record reading a nested value, a record that
// throws, any parse error) abandons the pass, and the document-tree decode
// below runs from the start and decides, with its own messages.

namespace od = simdjson::ondemand;

// Nesting deeper than this inside an element is left to the document parser.
constexpr int kStreamMaxDepth = 64;

// Integers of up to this many characters (category ids, years) are shared.
constexpr size_t kSharedIntegerDigits = 5;

// Thrown by StreamObjectView when a record needs a value the pass does not
// keep (a nested list or object, a wrong type for boolean()).
struct NeedsTree {};

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimToken(std::string_view token)
{
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    return token;
}

// QString::fromUtf8 drops a byte order mark at the start of a text; texts
// decoded here do the same.
std::string_view withoutBom(std::string_view utf8)
{
    if (utf8.size() >= 3 && utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        utf8.remove_prefix(3);
    return utf8;
}

// UTF-16 length of valid UTF-8.
qsizetype utf16Units(std::string_view utf8)
{
    qsizetype units = 0;
    for (char c : utf8) {
        const auto b = uchar(c);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

// Writes valid UTF-8 as units UTF-16 code units at out.
void writeUtf16(std::string_view utf8, qsizetype units, char16_t *out)
{
    if (units == qsizetype(utf8.size())) {
        for (char c : utf8)
            *out++ = char16_t(uchar(c));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    decoder.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// UTF-8 to QString with a buffer of exactly the UTF-16 length (fromUtf8
// reserves one unit per byte). Text that may not be valid UTF-8 (escapes
// can spell lone surrogates) goes through fromUtf8.
QString exactText(std::string_view bytes, bool valid)
{
    if (!valid && !simdjson::validate_utf8(bytes.data(), bytes.size()))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    bytes = withoutBom(bytes);
    const qsizetype units = utf16Units(bytes);
    if (units == qsizetype(bytes.size()))
        return QString::fromLatin1(bytes.data(), units);
    QString out(units, Qt::Uninitialized);
    writeUtf16(bytes, units, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

// Short values repeat across a catalogue (category ids, ratings, years):
// records of one decode share one QString per value. Direct-mapped with a
// fixed size. A value gets its shared text the second time it is seen in a
// row on its slot, and keeps the slot from then on, so unique values (ids)
// neither fill it nor push the repeated ones out.
class TextCache {
public:
    static constexpr size_t kMaxBytes = 16;

    TextCache() : m_slots(kSlots) {}

    template <typename Make>
    QString get(char tag, std::string_view bytes, Make make)
    {
        if (bytes.size() > kMaxBytes)
            return make();
        size_t h = 1469598103934665603ULL ^ uchar(tag);
        for (char c : bytes)
            h = (h ^ uchar(c)) * 1099511628211ULL;
        Slot &slot = m_slots[(h ^ (h >> 29)) & (kSlots - 1)];
        const bool same =
            slot.tag == tag && slot.size == bytes.size() && std::memcmp(slot.bytes, bytes.data(), bytes.size()) == 0;
        if (same && slot.shared)
            return slot.text;
        if (same) {
            slot.text = make();
            slot.shared = true;
            return slot.text;
        }
        if (!slot.shared) {
            slot.tag = tag;
            slot.size = uint8_t(bytes.size());
            std::memcpy(slot.bytes, bytes.data(), bytes.size());
        }
        return make();
    }

private:
    static constexpr size_t kSlots = 4096;
    struct Slot {
        char tag = 0;
        bool shared = false;
        uint8_t size = 0;
        char bytes[kMaxBytes];
        QString text;
    };
    std::vector<Slot> m_slots;
};

// One member read by the pass. bytes is the string (unescaped when it had
// escapes) or the number as written.
struct StreamMember {
    std::string_view key;
    std::string_view bytes;
    bool validUtf8 = true; // false for strings with escapes until checked
    JsonKind kind = JsonKind::Null;
    od::number_type numberType = od::number_type::signed_integer;
    union {
        int64_t i;
        uint64_t u;
        double d;
        bool b;
    } value{};
    mutable bool hasText = false;
    mutable QString text;
};

// Checks one value completely (numbers parsed, literals spelled out, escapes
// decoded) without keeping it.
bool checkValue(od::value value, const char *end, int depth);

// The key of field; keys with escapes are decoded (and so checked).
bool fieldKey(od::field &field, const char *end, std::string_view &key)
{
    const char *start = field.key().raw();
    const auto *quote = static_cast<const char *>(std::memchr(start, '"', size_t(end - start)));
    if (!quote)
        return false;
    if (!std::memchr(start, '\\', size_t(quote - start))) {
        key = std::string_view(start, size_t(quote - start));
        return true;
    }
    return !field.unescaped_key().get(key);
}

// The content of a string value: a view into the body when it has no escape.
bool stringContent(od::value &value, std::string_view &out, bool &validUtf8)
{
    std::string_view token = trimToken(value.raw_json_token());
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return false;
    token = token.substr(1, token.size() - 2);
    if (!std::memchr(token.data(), '\\', token.size())) {
        // Consumed without copying: a value left unread would be skipped
        // without its object's commas and colons being checked.
        od::raw_json_string raw;
        out = token;
        validUtf8 = true; // checked with the whole body
        return !value.get_raw_json_string().get(raw);
    }
    validUtf8 = false;
    return !value.get_string().get(out);
}

size_t mantissaDigits(std::string_view token)
{
    size_t digits = 0;
    for (char c : token) {
        if (c == 'e' || c == 'E')
            break;
        digits += c >= '0' && c <= '9';
    }
    return digits;
}

bool readNumber(od::value &value, StreamMember &m)
{
    m.bytes = trimToken(value.raw_json_token());
    // The typed getters, not get_number(): that one reads reals of more
    // than 19 digits as 0 in this simdjson (3.0).
    if (value.get_number_type().get(m.numberType))
        return false;
    switch (m.numberType) {
    case od::number_type::signed_integer:
        m.kind = JsonKind::Integer;
        return !value.get_int64().get(m.value.i);
    case od::number_type::unsigned_integer:
        m.kind = JsonKind::Integer;
        return !value.get_uint64().get(m.value.u);
    case od::number_type::floating_point_number:
        m.kind = JsonKind::Real;
        // Reals of more than 19 digits take simdjson's slow path, which in
        // its inline (On-Demand) copy misreads some (0.0999...9 with 21
        // digits reads as 0.0078); the document parser reads them right.
        return mantissaDigits(m.bytes) <= 19 && !value.get_double().get(m.value.d);
    }
    return false;
}

bool readValue(od::value &value, StreamMember &m, const char *end, int depth)
{
    od::json_type type;
    if (value.type().get(type))
        return false;
    switch (type) {
    case od::json_type::string:
        m.kind = JsonKind::String;
        return stringContent(value, m.bytes, m.validUtf8);
    case od::json_type::number:
        return readNumber(value, m);
    case od::json_type::boolean:
        m.kind = JsonKind::Boolean;
        return !value.get_bool().get(m.value.b);
    case od::json_type::null: {
        bool isNull = false;
        m.kind = JsonKind::Null;
        return !value.is_null().get(isNull) && isNull;
    }
    case od::json_type::array:
        m.kind = JsonKind::List;
        return checkValue(value, end, depth);
    case od::json_type::object:
        m.kind = JsonKind::Object;
        return checkValue(value, end, depth);
    }
    return false;
}

bool checkValue(od::value value, const char *end, int depth)
{
    if (depth > kStreamMaxDepth)
        return false;
    od::json_type type;
    if (value.type().get(type))
        return false;
    if (type == od::json_type::array) {
        od::array list;
        if (value.get_array().get(list))
            return false;
        for (auto item : list) {
            od::value v;
            if (item.get(v) || !checkValue(v, end, depth + 1))
                return false;
        }
        return true;
    }
    if (type == od::json_type::object) {
        od::object object;
        if (value.get_object().get(object))
            return false;
        for (auto f : object) {
            od::field field;
            std::string_view key;
            if (std::move(f).get(field) || !fieldKey(field, end, key) || !checkValue(field.value(), end, depth + 1))
                return false;
        }
        return true;
    }
    StreamMember scratch;
    return readValue(value, scratch, end, depth);
}

// The members of one element, read in one pass.
class StreamObjectView final : public JsonObjectView {
public:
    StreamObjectView(const char *end, TextCache &cache) : m_end(end), m_cache(cache) {}

    bool load(od::object object)
    {
        m_members.clear();
        for (auto f : object) {
            od::field field;
            if (std::move(f).get(field))
                return false;
            StreamMember &m = m_members.emplace_back();
            if (!fieldKey(field, m_end, m.key) || !readValue(field.value(), m, m_end, 1))
                return false;
        }
        packLongTexts();
        ++m_objects;
        return true;
    }

    JsonKind kind(std::string_view key) const override
    {
        const StreamMember *m = find(key);
        return m ? m->kind : JsonKind::Absent;
    }

    OptText text(std::string_view key) const override
    {
        const StreamMember *m = find(key);
        if (!m || m->kind == JsonKind::Null)
            return std::nullopt;
        if (m_objects < kLearnObjects && m->kind == JsonKind::String)
            learn(m->key);
        if (!m->hasText) {
            m->text = makeText(*m);
            m->hasText = true;
        }
        return m->text;
    }

    std::optional<bool> boolean(std::string_view key) const override
    {
        const StreamMember *m = find(key);
        if (!m || m->kind == JsonKind::Null)
            return std::nullopt;
        if (m->kind != JsonKind::Boolean)
            throw NeedsTree{};
        return m->value.b;
    }

    std::optional<QStringList> stringList(std::string_view key) const override
    {
        const StreamMember *m = find(key);
        if (!m || m->kind == JsonKind::Null)
            return std::nullopt;
        throw NeedsTree{};
    }

private:
    // Keys whose text the records read, learned from the first objects.
    static constexpr int kLearnObjects = 32;

    static bool isLong(const StreamMember &m) { return m.kind == JsonKind::String && m.bytes.size() > TextCache::kMaxBytes; }

    void learn(std::string_view key) const
    {
        if (std::find(m_readKeys.begin(), m_readKeys.end(), key) == m_readKeys.end())
            m_readKeys.push_back(key);
    }

    // The long texts a record reads (names, addresses, plots) go into one
    // allocation that their QStrings share, instead of one each: a third of
    // the allocations of a catalogue and their headers. The block lives while
    // any of them does.
    void packLongTexts()
    {
        qsizetype total = 0;
        int count = 0;
        for (StreamMember &m : m_members) {
            if (!isLong(m) || std::find(m_readKeys.begin(), m_readKeys.end(), m.key) == m_readKeys.end() ||
                find(m.key) != &m)
                continue;
            if (!m.validUtf8 && !simdjson::validate_utf8(m.bytes.data(), m.bytes.size()))
                continue;
            m.validUtf8 = true;
            m.hasText = true; // marks the member for the block
            total += utf16Units(withoutBom(m.bytes)) + 1;
            ++count;
        }
        if (count < 2) {
            for (StreamMember &m : m_members)
                m.hasText = false;
            return;
        }
        auto [header, data] = QTypedArrayData<char16_t>::allocate(total);
        if (!header)
            throw std::bad_alloc();
        const QStringPrivate block(header, data, 0); // holds the allocation until every text has its share
        char16_t *out = data;
        for (StreamMember &m : m_members) {
            if (!m.hasText)
                continue;
            const std::string_view bytes = withoutBom(m.bytes);
            const qsizetype units = utf16Units(bytes);
            writeUtf16(bytes, units, out);
            out[units] = u'\0';
            header->ref();
            m.text = QString(QStringPrivate(header, out, units));
            out += units + 1;
        }
    }

    const StreamMember *find(std::string_view key) const
    {
        // Objects are small; a repeated key reads its last value.
        for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
            if (it->key.size() == key.size() && std::memcmp(it->key.data(), key.data(), key.size()) == 0)
                return &*it;
        }
        return nullptr;
    }

    static QString integerText(const StreamMember &m)
    {
        return m.numberType == od::number_type::unsigned_integer ? QString::number(m.value.u)
                                                                 : QString::number(m.value.i);
    }

    QString makeText(const StreamMember &m) const
    {
        switch (m.kind) {
        case JsonKind::String:
            return m_cache.get('s', m.bytes, [&] { return exactText(m.bytes, m.validUtf8); });
        case JsonKind::Integer:
            // Long integers are ids, one per record: not worth a slot.
            if (m.bytes.size() > kSharedIntegerDigits)
                return integerText(m);
            return m_cache.get('n', m.bytes, [&] { return integerText(m); });
        case JsonKind::Real:
            return m_cache.get('n', m.bytes, [&] { return realText(m.value.d); });
        case JsonKind::Boolean:
            return m.value.b ? QStringLiteral("true") : QStringLiteral("false");
        default:
            throw NeedsTree{};
        }
    }

    const char *m_end;
    TextCache &m_cache;
    std::vector<StreamMember> m_members;
    mutable std::vector<std::string_view> m_readKeys;
    int m_objects = 0;
};

// The streaming pass. False when the document-tree decode has to decide;
// sink may then hold records and must be cleared.
bool streamList(const QByteArray &body, RecordSink &sink)
{
    const size_t size = size_t(body.size());
    const size_t spare = spareBytes(body);
    simdjson::padded_string copy;
    const char *data = body.constData();
    size_t capacity = size + spare;
    if (spare < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(data, size);
        data = copy.data();
        capacity = size + simdjson::SIMDJSON_PADDING;
    }
    od::parser parser;
    od::document doc;
    if (parser.iterate(data, size, capacity).get(doc))
        return false;
    od::array list;
    size_t count = 0;
    if (doc.get_array().get(list) || list.count_elements().get(count))
        return false;
    sink.reserve(count);
    TextCache cache;
    StreamObjectView view(data + size, cache);
    for (auto item : list) {
        od::object object;
        if (item.get_object().get(object) || !view.load(object))
            return false;
        sink.add(view);
    }
    // Nothing may follow the list.
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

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
        if (streamList(body, sink)) {
            log(QStringLiteral("✅ Parsing normal bem-sucedido para %1: %2 itens").arg(label).arg(sink.size()));
            return;
        }
    } catch (const NeedsTree &) {
    } catch (const std::exception &) {
    }
    sink.clear();
    detail::parseListThroughTree(body, label, sink, log);
}

void detail::parseListThroughTree(const QByteArray &body, const QString &label, RecordSink &sink, LineLog log)
{
    try {
        simdjson::dom::parser parser;
        element root;
        const auto error = parseWith(parser, body.constData(), size_t(body.size()), size_t(body.size()) + spareBytes(body))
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
