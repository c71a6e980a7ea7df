// The catalogue list decode: a fast piece-by-piece pass over a list of
// objects, and the decode of the whole document it falls back to.

#include "core/log.h"
#include "xtream_json.h"
#include "xtream_json_common.h"
#include "xtream_object_view.h"
#include "xtream_list_pieces.h"
#include "xtream_text_arena.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace xtream {

using namespace detail;
using simdjson::dom::element;

namespace {

// Bytes allocated after the body (capacity() also counts free space before
// the data, which is no use here).
size_t spareBytes(const QByteArray &body)
{
    const qsizetype spare = const_cast<QByteArray &>(body).data_ptr().freeSpaceAtEnd(); // no detach
    return size_t(qMax<qsizetype>(spare, 0));
}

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
// Braces before low are not looked at.
size_t separatorBefore(std::string_view text, size_t from, size_t limit, size_t low = 0)
{
    low = std::max(low, from + 1);
    while (limit > low) {
        const void *hit = memrchr(text.data() + low, '{', limit - low);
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

// The first separator after the one at cut, or end.
size_t separatorPast(std::string_view text, size_t from, size_t cut, size_t end)
{
    const void *brace = std::memchr(text.data() + cut + 1, '{', end - cut - 1); // cut's own
    if (!brace)
        return end;
    const size_t at = size_t(static_cast<const char *>(brace) - text.data()) + 1;
    const size_t next = separatorAfter(text, from, at, end);
    return next == std::string_view::npos ? end : next;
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

detail::ListPieceParser::ListPieceParser(RecordSink &sink, size_t pieceBytes)
    : m_sink(sink), m_pieceBytes(std::max<size_t>(pieceBytes, 1)), m_arena(std::make_unique<TextArena>()),
      m_view(std::make_unique<DomObjectView>(m_arena.get()))
{
    m_ready = !m_parser.allocate(2 * m_pieceBytes) && !m_doc.allocate(2 * m_pieceBytes);
}

detail::ListPieceParser::~ListPieceParser() = default;

bool detail::ListPieceParser::parse(std::string_view text, size_t from, size_t end, size_t listBytes)
{
    const size_t unread = parseUpTo(text, from, end, listBytes, false);
    return unread != std::string_view::npos && unread >= end;
}

size_t detail::ListPieceParser::parseUpTo(std::string_view text, size_t from, size_t end, size_t listBytes,
                                          bool moreToCome)
{
    if (!m_ready)
        return std::string_view::npos;
    while (from < end) {
        size_t cut = pieceEnd(text, from, end, m_pieceBytes);
        simdjson::dom::array elements;
        // A piece that does not parse is cut again at an earlier separator;
        // once there is none (a false one in the first element), at later ones.
        for (int earlier = 0, later = 0;;) {
            const size_t length = cut - from + 2;
            m_piece.resize(length + simdjson::SIMDJSON_PADDING);
            m_piece[0] = '[';
            std::memcpy(m_piece.data() + 1, text.data() + from, cut - from);
            m_piece[length - 1] = ']';
            element root;
            if (!m_parser.parse_into_document(m_doc, m_piece.data(), length, false).get(root) &&
                !root.get_array().get(elements))
                break;
            size_t next = std::string_view::npos;
            if (later == 0 && earlier + 1 < kCutAttempts
                && (next = separatorBefore(text, from, cut)) != std::string_view::npos) {
                ++earlier;
            } else if (cut < end && later < kCutAttempts) {
                next = separatorPast(text, from, cut, end);
                ++later;
            }
            if (next == std::string_view::npos)
                return moreToCome ? from : std::string_view::npos;
            cut = next;
        }
        if (!m_reserved) {
            // Records are reserved once, from the first piece: element sizes
            // of one catalogue are much alike.
            if (listBytes > 0) {
                const double perByte = double(elements.size()) / double(cut - from + 1);
                m_sink.reserve(size_t(double(listBytes) * perByte * 1.05) + 16);
            }
            m_reserved = true;
        }
        for (element item : elements) {
            simdjson::dom::object members;
            if (item.get_object().get(members))
                return std::string_view::npos;
            m_view->load(members);
            m_sink.add(*m_view);
        }
        from = cut + 1;
    }
    return from;
}

size_t detail::lastListSeparator(std::string_view text, size_t from, size_t braceFrom)
{
    return separatorBefore(text, from, text.size(), braceFrom);
}

bool detail::parseListPiecewise(const QByteArray &body, RecordSink &sink, size_t pieceBytes)
{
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

    ListPieceParser parser(sink, pieceBytes);
    return parser.parse(text, begin, end, end - begin);
}

QString listParsedLine(const QString &label, size_t count)
{
    return QStringLiteral("✅ Parsing normal bem-sucedido para %1: %2 itens").arg(label).arg(count);
}

void parseLargeJsonResponse(const QByteArray &body, const QString &label, RecordSink &sink, LineLog log)
{
    try {
        if (detail::parseListPiecewise(body, sink)) {
            log(listParsedLine(label, sink.size()));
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
        log(listParsedLine(label, sink.size()));
        return;
    } catch (const std::exception &e) {
        sink.clear();
        log(QStringLiteral("⚠️ Parsing normal falhou para %1: %2").arg(label, errorText(e)));
    }
    robustJsonParse(QString::fromUtf8(body), label, sink, log);
}

} // namespace xtream
