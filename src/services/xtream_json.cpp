#include "xtream_json.h"

#include "core/log.h"
#include "core/utf8_text.h"

#include <QRegularExpression>

#include <simdjson.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace xtream {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr size_t kSmallDocument = 1 << 20;

QString qs(std::string_view s) { return utf8Text(s); }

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

// Bytes allocated after the body (capacity() also counts free space before
// the data, which is no use here).
size_t spareBytes(const QByteArray &body)
{
    const qsizetype spare = const_cast<QByteArray &>(body).data_ptr().freeSpaceAtEnd(); // no detach
    return size_t(qMax<qsizetype>(spare, 0));
}

// The texts of one list decode are written one after another into shared
// blocks instead of one allocation each: a catalogue of 100,000 movies makes
// about 3,000 allocations instead of 300,000, with no per-text header. Every
// QString holds a reference to its block; a block lives while any of its
// texts does. A QString that is the last holder of its block may grow into
// the rest of it, which is safe because no other text is left there.
class TextArena {
public:
    static constexpr qsizetype kBlockUnits = 8 * 1024;
    // Longer texts get an allocation of their own.
    static constexpr qsizetype kOwnAllocation = kBlockUnits / 8;

    // UTF-8 that simdjson has checked. An escape can still spell a lone
    // surrogate, which is not UTF-8: such texts, and long ones, go through
    // utf8Text like every other decode.
    QString text(std::string_view utf8)
    {
        if (utf8.empty())
            return QString::fromLatin1("", 0); // empty, not null, as utf8Text gives
        if (qsizetype(utf8.size()) >= kOwnAllocation)
            return utf8Text(utf8);
        char16_t *out = room(qsizetype(utf8.size()));
        const qsizetype units = convert(utf8, out);
        if (units < 0)
            return utf8Text(utf8);
        return commit(units);
    }

    // Text of another origin (number forms).
    QString copy(QStringView text)
    {
        char16_t *out = room(text.size());
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        return commit(text.size());
    }

    QString latin1(std::string_view ascii)
    {
        char16_t *out = room(qsizetype(ascii.size()));
        for (char c : ascii)
            *out++ = char16_t(uchar(c));
        return commit(qsizetype(ascii.size()));
    }

    TextArena() = default;
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;
    ~TextArena() { retire(); }

private:
    // Room for units code units and the terminating null.
    char16_t *room(qsizetype units)
    {
        Q_ASSERT(units < kOwnAllocation);
        if (units + 1 > m_left) {
            retire();
            auto [header, data] = QTypedArrayData<char16_t>::allocate(kBlockUnits);
            if (!header)
                throw std::bad_alloc();
            // Reference counting is atomic and shows in a decode of 300,000
            // texts: a block takes in advance one reference for every text it
            // can hold (each takes at least its null), and gives back the
            // unused ones when it is full.
            m_header = header;
            m_next = data;
            m_left = header->alloc;
            m_spareRefs = int(header->alloc);
            header->ref_.fetchAndAddRelaxed(m_spareRefs);
        }
        return m_next;
    }

    QString commit(qsizetype units)
    {
        m_next[units] = u'\0';
        --m_spareRefs; // handed to the QString
        QString out{QStringPrivate(m_header, m_next, units)};
        m_next += units + 1;
        m_left -= units + 1;
        return out;
    }

    // Gives back the spare references and the arena's own.
    void retire()
    {
        if (!m_header)
            return;
        const int held = m_spareRefs + 1;
        if (m_header->ref_.fetchAndAddOrdered(-held) == held)
            QTypedArrayData<char16_t>::deallocate(m_header);
        m_header = nullptr;
        m_left = 0;
    }

    // Valid UTF-8 to UTF-16 at out; -1 on a surrogate code point. A U+FEFF
    // at the start is part of the text and is kept.
    static qsizetype convert(std::string_view utf8, char16_t *out)
    {
        const auto *s = reinterpret_cast<const uchar *>(utf8.data());
        const uchar *end = s + utf8.size();
        char16_t *const start = out;
        while (s < end) {
#ifdef __SSE2__
            // 16 bytes at a time while they are ASCII. out never runs ahead
            // of s, and the room holds one unit per byte, so a full store fits.
            while (end - s >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                const int high = _mm_movemask_epi8(bytes);
                if (high) {
                    const int ascii = qCountTrailingZeroBits(uint(high));
                    s += ascii;
                    out += ascii;
                    break;
                }
                s += 16;
                out += 16;
            }
#else
            while (end - s >= 8) {
                uint64_t word;
                std::memcpy(&word, s, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = s[i];
                out += 8;
                s += 8;
            }
#endif
            if (s == end)
                break;
            const uchar b = *s;
            if (b < 0x80) {
                *out++ = b;
                s += 1;
            } else if (b < 0xE0) {
                *out++ = char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F));
                s += 2;
            } else if (b < 0xF0) {
                if (b == 0xED && s[1] >= 0xA0)
                    return -1;
                *out++ = char16_t(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                s += 3;
            } else {
                const char32_t c = char32_t(((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) |
                                            (s[3] & 0x3F)) - 0x10000;
                *out++ = char16_t(0xD800 + (c >> 10));
                *out++ = char16_t(0xDC00 + (c & 0x3FF));
                s += 4;
            }
        }
        return out - start;
    }

    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_next = nullptr;
    qsizetype m_left = 0;
    int m_spareRefs = 0;
};

// A view over one object of the simdjson document tree. Objects are small,
// so a key is found by a walk over the members, the last one first (a
// repeated key reads its last value). With an arena, texts are written into
// it; without, each is a QString of its own.
class DomObjectView final : public JsonObjectView {
public:
    explicit DomObjectView(TextArena *arena = nullptr) : m_arena(arena) {}

    void load(simdjson::dom::object object)
    {
        m_count = 0;
        for (auto field : object) {
            if (m_count == m_members.size()) {
                m_members.emplace_back();
                m_tags.resize((m_members.size() + 3) & ~size_t(3));
            }
            m_tags[m_count] = tagOf(field.key);
            Member &m = m_members[m_count++];
            m.key = field.key;
            m.value = field.value;
        }
    }

    JsonKind kind(std::string_view key) const override
    {
        const Member *m = find(key);
        return m ? kindOf(m->value) : JsonKind::Absent;
    }

    OptText text(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        return makeText(m->value);
    }

    std::optional<bool> boolean(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        if (!m->value.is_bool())
            return OrderedJsonView(wrap(key, m->value)).boolean(key); // raises the type error
        return m->value.get_bool().value_unsafe();
    }

    std::optional<QStringList> stringList(std::string_view key) const override
    {
        const Member *m = find(key);
        if (!m || m->value.is_null())
            return std::nullopt;
        return OrderedJsonView(wrap(key, m->value)).stringList(key);
    }

private:
    struct Member {
        std::string_view key;
        element value;
    };

    // Keys are short: compared in place, not through a call to memcmp.
    static bool sameKey(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }

    // Length, first and last byte of a key: most members are told apart
    // from the key looked for without comparing their text.
    static uint32_t tagOf(std::string_view key)
    {
        if (key.empty())
            return 0;
        return uint32_t(std::min<size_t>(key.size(), 0xFFFF)) | uint32_t(uchar(key.front())) << 16 |
               uint32_t(uchar(key.back())) << 24;
    }

    static Json wrap(std::string_view key, element value)
    {
        Json j = Json::object();
        j[std::string(key)] = toOrdered(value);
        return j;
    }

    const Member *find(std::string_view key) const
    {
        const uint32_t tag = tagOf(key);
#ifdef __SSE2__
        // Four tags at a time; the tags array is padded to a multiple of four.
        const __m128i wanted = _mm_set1_epi32(int(tag));
        for (size_t base = (m_count + 3) & ~size_t(3); base > 0; base -= 4) {
            const __m128i tags = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_tags.data() + base - 4));
            uint32_t hits = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(tags, wanted))));
            while (hits) {
                const int lane = 31 - qCountLeadingZeroBits(hits);
                const size_t i = base - 4 + size_t(lane);
                if (i < m_count && sameKey(m_members[i].key, key))
                    return &m_members[i];
                hits &= ~(1u << lane);
            }
        }
#else
        for (size_t i = m_count; i-- > 0;) {
            if (m_tags[i] == tag && sameKey(m_members[i].key, key))
                return &m_members[i];
        }
#endif
        return nullptr;
    }

    QString makeText(element e) const
    {
        if (!m_arena)
            return *elementText(e);
        char digits[24];
        switch (e.type()) {
        case element_type::STRING:
            return m_arena->text(e.get_string().value_unsafe());
        case element_type::INT64: {
            const auto r = std::to_chars(digits, digits + sizeof digits, e.get_int64().value_unsafe());
            return m_arena->latin1(std::string_view(digits, size_t(r.ptr - digits)));
        }
        case element_type::UINT64: {
            const auto r = std::to_chars(digits, digits + sizeof digits, e.get_uint64().value_unsafe());
            return m_arena->latin1(std::string_view(digits, size_t(r.ptr - digits)));
        }
        case element_type::DOUBLE:
            return m_arena->copy(realText(e.get_double().value_unsafe()));
        default:
            return *elementText(e);
        }
    }

    TextArena *m_arena;
    std::vector<Member> m_members;
    std::vector<uint32_t> m_tags; // tagOf each member's key
    size_t m_count = 0;
};

// ---- fast list pass
//
// A catalogue is a list of flat objects. The fast pass cuts the inside of the
// list into pieces of about 32 KB at commas that separate two objects
// ("}," then "{", blanks allowed) and parses each piece, put between
// brackets, with the document parser: the parser's working memory stays the
// size of one piece instead of several times the body, and stays in cache.
//
// A cut can only land inside a string or inside an element by mistake (a
// title holding "},{"), and then its piece does not parse: the text before
// the cut ends in an open string or with unbalanced brackets. So when every
// piece parses, the pieces joined by their commas are exactly the inside of
// the list, and every byte has been checked as the whole-document parse
// checks it (the bracket around each piece adds the same one level of
// nesting as the list). A piece that does not parse is tried again with an
// earlier cut; then, and on anything else out of the ordinary (a root that is
// not a list, an element that is not an object, a record that throws), the
// pass is abandoned and the whole-document decode below runs from the start
// and decides, with its own messages.

constexpr int kCutAttempts = 4;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The comma before the object that opens at brace, when it separates two
// objects: "}" then "," then "{", with only blanks between, inside
// [from, brace]; npos otherwise.
size_t separatorOf(std::string_view text, size_t from, size_t brace)
{
    size_t c = brace;
    while (c > from && isJsonSpace(text[c - 1]))
        --c;
    if (c == from || text[c - 1] != ',')
        return std::string_view::npos;
    size_t before = c - 1;
    while (before > from && isJsonSpace(text[before - 1]))
        --before;
    return before > from && text[before - 1] == '}' ? c - 1 : std::string_view::npos;
}

// The last separator comma in (from, limit), or npos. Searched by the
// opening braces, which are far fewer than commas.
size_t separatorBefore(std::string_view text, size_t from, size_t limit)
{
    while (limit > from + 1) {
        const void *hit = memrchr(text.data() + from + 1, '{', limit - from - 1);
        if (!hit)
            return std::string_view::npos;
        const size_t brace = size_t(static_cast<const char *>(hit) - text.data());
        const size_t c = separatorOf(text, from, brace);
        if (c != std::string_view::npos)
            return c;
        limit = brace;
    }
    return std::string_view::npos;
}

// The first separator comma of an object opening at or after at, or npos.
size_t separatorAfter(std::string_view text, size_t from, size_t at, size_t end)
{
    while (at < end) {
        const void *hit = std::memchr(text.data() + at, '{', end - at);
        if (!hit)
            return std::string_view::npos;
        const size_t brace = size_t(static_cast<const char *>(hit) - text.data());
        const size_t c = separatorOf(text, from, brace);
        if (c != std::string_view::npos)
            return c;
        at = brace + 1;
    }
    return std::string_view::npos;
}

// Where the piece starting at from ends: a separator comma about pieceBytes
// on, or end.
size_t pieceEnd(std::string_view text, size_t from, size_t end, size_t pieceBytes)
{
    if (end - from <= pieceBytes)
        return end;
    size_t cut = separatorBefore(text, from, from + pieceBytes);
    if (cut == std::string_view::npos)
        cut = separatorAfter(text, from, from + pieceBytes, end);
    return cut == std::string_view::npos ? end : cut;
}

} // namespace

bool detail::parseListPiecewise(const QByteArray &body, RecordSink &sink, size_t pieceBytes)
{
    pieceBytes = std::max<size_t>(pieceBytes, 1);
    const std::string_view text(body.constData(), size_t(body.size()));
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isJsonSpace(text[begin]))
        ++begin;
    while (end > begin && isJsonSpace(text[end - 1]))
        --end;
    if (end - begin < 2 || text[begin] != '[' || text[end - 1] != ']')
        return false;
    ++begin;
    --end;
    size_t first = begin;
    while (first < end && isJsonSpace(text[first]))
        ++first;
    if (first == end)
        return true; // an empty list

    simdjson::dom::parser parser;
    simdjson::dom::document doc;
    if (parser.allocate(2 * pieceBytes) || doc.allocate(2 * pieceBytes))
        return false;
    std::vector<char> piece;
    TextArena arena;
    DomObjectView view(&arena);
    bool reserved = false;
    for (size_t from = begin; from < end;) {
        size_t cut = pieceEnd(text, from, end, pieceBytes);
        simdjson::dom::array elements;
        for (int attempt = 0;; ++attempt) {
            const size_t length = cut - from + 2;
            piece.resize(length + simdjson::SIMDJSON_PADDING);
            piece[0] = '[';
            std::memcpy(piece.data() + 1, text.data() + from, cut - from);
            piece[length - 1] = ']';
            element root;
            if (!parser.parse_into_document(doc, piece.data(), length, false).get(root) &&
                !root.get_array().get(elements))
                break;
            if (attempt + 1 == kCutAttempts)
                return false;
            cut = separatorBefore(text, from, cut);
            if (cut == std::string_view::npos)
                return false;
        }
        if (!reserved) {
            // Records are reserved once, from the first piece: element sizes
            // of one catalogue are much alike.
            const double perByte = double(elements.size()) / double(cut - from + 1);
            sink.reserve(size_t(double(end - begin) * perByte * 1.05) + 16);
            reserved = true;
        }
        for (element item : elements) {
            simdjson::dom::object members;
            if (item.get_object().get(members))
                return false;
            view.load(members);
            sink.add(view);
        }
        from = cut + 1;
    }
    return true;
}

namespace {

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
        if (detail::parseListPiecewise(body, sink)) {
            log(QStringLiteral("✅ Parsing normal bem-sucedido para %1: %2 itens").arg(label).arg(sink.size()));
            return;
        }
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
        DomObjectView view;
        for (element item : list) {
            if (!item.is_object())
                throw JsonTypeError(QStringLiteral("type '%1' is not a subtype of type 'Map<String, dynamic>'")
                                        .arg(item.is_array() ? QStringLiteral("List<dynamic>")
                                                             : QStringLiteral("primitive")));
            view.load(item.get_object().value_unsafe());
            sink.add(view);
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
    const QString s = utf8Text(value.get_ref<const std::string &>()).trimmed();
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
