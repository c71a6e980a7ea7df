#pragma once

// Cutting an XMLTV document into pieces that expat can read one apart from
// the other: a piece ends just past a </programme> or </channel>, and is read
// after the document's own prologue (its declaration, DOCTYPE and the <tv>
// start tag) with a </tv> after it. A cut in the wrong place (such a tag in a
// comment, or a programme inside another element) makes a piece that does
// not read; the import then reads on from that piece's start as one stream
// (guide_pipeline.h), so pieces change how fast a document is read, never
// what is read of it.

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <string_view>

namespace guide {

// What the first bytes of a document tell.
struct DocumentHead {
    // Whether its pieces can be read apart: a UTF-8 or single-byte charset,
    // a <tv> root, no DOCTYPE with declarations of its own (entities).
    bool piecewise = false;
    std::string prologue; // up to and with the root's start tag
    qint64 prologueLines = 0;
};

// bytes: the document's start, the whole of the first piece.
DocumentHead readHead(std::string_view bytes);

// The line breaks in bytes as XML counts them: "\n", "\r\n" and a "\r" alone.
qint64 lineBreaks(std::string_view bytes);

// Just past the last </programme> or </channel> in bytes; npos when there is none.
std::size_t lastCut(std::string_view bytes);

} // namespace guide
