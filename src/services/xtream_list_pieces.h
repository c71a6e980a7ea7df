#pragma once

// The piece-by-piece list pass, shared by the decode of a whole body and the
// decode of a body as it arrives. Internal to the list decoding sources.

#include "xtream_json.h"

#include <simdjson.h>

#include <memory>
#include <string_view>
#include <vector>

namespace xtream::detail {

class TextArena;
class DomObjectView;

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The last comma in text after from that separates two objects ("}," then
// "{", blanks allowed) and whose "{" is at or after braceFrom, or npos. It can
// be a false one inside a string; the pieces cut there then do not parse.
size_t lastListSeparator(std::string_view text, size_t from, size_t braceFrom = 0);

// Parses runs of list elements into a sink, in pieces of about pieceBytes
// cut at separators, each parsed between brackets with the document parser.
// Keeps its parser, its text blocks and the sink's reservation from one run
// to the next.
class ListPieceParser {
public:
    explicit ListPieceParser(RecordSink &sink, size_t pieceBytes = 32 * 1024);
    ~ListPieceParser();
    ListPieceParser(const ListPieceParser &) = delete;
    ListPieceParser &operator=(const ListPieceParser &) = delete;

    // Reads the elements in [from, end) of text: end is a separator or the
    // end of the list's inside. listBytes, when not 0, is the expected size of
    // the whole inside, for the sink's reservation. False when a piece does
    // not parse (after a few earlier cuts) or an element is not an object;
    // the sink may then hold records. Throws what the sink throws.
    bool parse(std::string_view text, size_t from, size_t end, size_t listBytes);
    // The same over a text that goes on: with moreToCome, a piece that does
    // not parse may just be cut at a separator that is not one (inside a
    // string, whose end has not come yet), so the run stops there instead of
    // failing. Returns where the unread text starts (past end when all of
    // it was read), npos on a failure.
    size_t parseUpTo(std::string_view text, size_t from, size_t end, size_t listBytes, bool moreToCome);

private:
    RecordSink &m_sink;
    size_t m_pieceBytes;
    simdjson::dom::parser m_parser;
    simdjson::dom::document m_doc;
    std::vector<char> m_piece;
    std::unique_ptr<TextArena> m_arena;
    std::unique_ptr<DomObjectView> m_view;
    bool m_ready = false;
    bool m_reserved = false;
};

} // namespace xtream::detail
