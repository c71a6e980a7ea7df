#pragma once

// Expat over the XML of an XMLTV document (already inflated): what it reads
// goes into a ReadBatch, which the owner empties as it likes. The parser
// reads a whole document, or a stretch of one given after the document's
// prologue (see guide_pieces.h): either way each <channel> and <programme>
// that ends is added to the batch.

#include "services/guide/read_batch.h"

#include <cstddef>
#include <memory>

namespace guide {

class XmltvParser {
public:
    explicit XmltvParser(ReadBatch &out);
    ~XmltvParser();
    XmltvParser(const XmltvParser &) = delete;
    XmltvParser &operator=(const XmltvParser &) = delete;

    // The next bytes; final: the last ones. Throws GuideReadError for a
    // document that is not XMLTV or not XML, or ends short.
    void parse(const char *data, std::size_t size, bool final);
    // Added to the line numbers the errors name: the lines of the document
    // before what this parser was given (less those of a prologue given first).
    void setLineOffset(qint64 lines);
    // Empties the batch of what was read; the texts of a programme still
    // being read stay (call this, never ReadBatch::clear(), between parses).
    void clearRead();
    // Whether the root element began.
    bool rootSeen() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace guide
