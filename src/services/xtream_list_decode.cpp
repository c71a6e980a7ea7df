// The catalogue list decode: a fast piece-by-piece pass over a list of
// objects, and the decode of the whole document it falls back to.

#include "core/log.h"
#include "xtream_json.h"
#include "xtream_json_common.h"
#include "xtream_object_view.h"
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

} // namespace xtream
