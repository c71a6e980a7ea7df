#pragma once

// Tolerant decoding of Xtream server answers.
//
// Servers send answers that are not valid JSON. Whole answers go through the
// safeJsonDecode ladder (strict decode, clean-up, manual flat parse); long
// catalogue lists go through parseLargeJsonResponse, which falls back to a
// piece-by-piece robustJsonParse that keeps every readable element. The field
// decoders turn one guide value (maybe Base64, maybe embedded JSON) into text.
//
// Nothing here throws to its caller except decodeBase64. Every function that
// logs takes a LineLog, so the same code can run on a worker thread with its
// lines collected and replayed on the UI thread in order.

#include "models/playlist_models.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace xtream {

using Json = nlohmann::ordered_json;

// Where log lines go: straight to zlog, or into a buffer to replay later.
class LineLog {
public:
    LineLog() = default;
    explicit LineLog(QStringList *buffer) : m_buffer(buffer) {}
    void operator()(const QString &line) const;

private:
    QStringList *m_buffer = nullptr;
};

// Writes collected lines to the log, in order.
void replayLog(const QStringList &lines);

// A failure of the strict decoder; text "FormatException: ...".
class JsonFormatError : public PlatformFailure {
public:
    explicit JsonFormatError(const QString &message);
};

// The standard decoder: strict RFC 8259 (simdjson), integers and reals kept
// apart, member order kept. A key repeated in one object keeps its first
// position and its last value. Throws JsonFormatError.
Json parseStrict(std::string_view utf8);
Json parseStrict(const QString &text);

// The whole-answer ladder: strict decode, then the cleaned text, then the
// manual parse of an object-like or list-like text; an empty list when
// nothing could be read.
Json safeJsonDecode(const QString &text, LineLog log = {});
QString cleanJsonString(const QString &text);
Json manualObjectParse(const QString &text, LineLog log = {});
Json manualArrayParse(const QString &text, LineLog log = {});

// Pieces of the inside of a list text, one per top-level element. Braces are
// counted outside string literals only.
QStringList splitJsonObjects(const QString &text);
QString cleanJsonObject(const QString &text);

// Field decoders of guide values.
QString decodeJsonString(const Json &value, LineLog log = {});
QString extractStringFromJson(const Json &value, LineLog log = {});
bool isBase64Encoded(const QString &text);
QString decodeBase64(const QString &text, LineLog log = {}); // throws AppException

// Receives the records of a list decode. Implemented by RecordList<T>.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void reserve(size_t count) = 0;
    virtual void add(const JsonObjectView &object) = 0; // may throw
    virtual void clear() = 0;
    virtual size_t size() const = 0;
};

template <typename T>
class RecordList final : public RecordSink {
public:
    using Convert = T (*)(const JsonObjectView &);
    explicit RecordList(Convert convert) : m_convert(convert) {}
    void reserve(size_t count) override { m_items.reserve(count); }
    void add(const JsonObjectView &object) override
    {
        // Built straight in the vector's storage, not moved there.
        m_items.emplace_back(Built{m_convert, object});
    }
    void clear() override { m_items.clear(); }
    size_t size() const override { return m_items.size(); }
    std::vector<T> take()
    {
        // A reservation from an estimate that fell short doubled the capacity.
        if (m_items.capacity() - m_items.size() > m_items.size() / 4)
            m_items.shrink_to_fit();
        return std::move(m_items);
    }

private:
    struct Built {
        Convert convert;
        const JsonObjectView &object;
        operator T() const { return convert(object); }
    };

    Convert m_convert;
    std::vector<T> m_items;
};

// Catalogue list decode into sink. body is the answer as UTF-8. A list of
// objects is parsed piece by piece (parseListPiecewise); every other body
// goes to parseListThroughTree, whose outcome (records and log lines) the
// piecewise pass reproduces exactly.
void parseLargeJsonResponse(const QByteArray &body, const QString &label, RecordSink &sink, LineLog log = {});
// The line it logs when the normal decode read the list.
QString listParsedLine(const QString &label, size_t count);

namespace detail {
// The list decode through the simdjson document tree of the whole body, then
// the robust path when the body does not parse.
void parseListThroughTree(const QByteArray &body, const QString &label, RecordSink &sink, LineLog log = {});
// The fast pass alone: true when it read the whole list into sink; false
// when the whole-document decode has to decide (sink may then hold records).
// Exposed, with the tree decode, so tests and the fuzzer can hold one to the
// other.
// pieceBytes is the size pieces are cut to (tests and the fuzzer cut small).
bool parseListPiecewise(const QByteArray &body, RecordSink &sink, size_t pieceBytes = 32 * 1024);
} // namespace detail
void robustJsonParse(const QString &body, const QString &label, RecordSink &sink, LineLog log = {});

template <typename T>
std::vector<T> parseLargeJsonResponse(const QByteArray &body, const QString &label,
                                      typename RecordList<T>::Convert convert, LineLog log = {})
{
    RecordList<T> list(convert);
    parseLargeJsonResponse(body, label, list, log);
    return list.take();
}

template <typename T>
std::vector<T> robustJsonParse(const QString &body, const QString &label,
                               typename RecordList<T>::Convert convert, LineLog log = {})
{
    RecordList<T> list(convert);
    robustJsonParse(body, label, list, log);
    return list.take();
}

// Length of UTF-8 text in UTF-16 code units (the "characters" of the log).
qsizetype utf16Length(const QByteArray &utf8);
qsizetype utf16Length(const char *utf8, size_t size);

} // namespace xtream
