#pragma once

// The catalogue list decode of a body as it arrives. Whole pieces of the list
// are parsed on a worker while the rest is still downloading, so a big
// catalogue is decoded by the time its last byte lands.
//
// The streamed pass is the piece-by-piece pass of parseLargeJsonResponse run
// on the pieces as they come: when it reads the whole list, its records are
// exactly the whole-body decode's. On anything else (not a list, an element
// that is not an object, a piece that does not parse, a record that throws, a
// body that is not UTF-8 JSON) it gives up quietly and the caller decodes the
// whole body as before, with the same records and log lines as ever.

#include "core/http_client.h"
#include "xtream_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>

#include <atomic>
#include <memory>
#include <string>

namespace xtream {

namespace detail {
class ListPieceParser;

// The streamed pass without threads: feed it the body in any cuts, then
// finish. Tests and the fuzzer drive it directly.
class ListStreamDecoder {
public:
    explicit ListStreamDecoder(RecordSink &sink, size_t pieceBytes = 32 * 1024);
    ~ListStreamDecoder();
    ListStreamDecoder(const ListStreamDecoder &) = delete;
    ListStreamDecoder &operator=(const ListStreamDecoder &) = delete;

    // The expected size of the body in bytes, when announced: it sizes the
    // sink's reservation as the whole-body pass does.
    void setExpectedBytes(size_t bytes) { m_expected = bytes; }
    // The next bytes of the body. Parses every whole piece they complete.
    void feed(const char *data, size_t size);
    // After the last byte: reads the rest. True when the body was a list of
    // objects read whole into the sink.
    bool finish();
    bool failed() const { return m_failed; }
    // The body's length in UTF-16 code units, a leading byte-order mark not
    // counted (meaningful when the body is valid UTF-8).
    qsizetype utf16Length() const { return m_utf16; }

private:
    bool open();
    void fail();

    RecordSink &m_sink;
    std::unique_ptr<ListPieceParser> m_parser;
    std::string m_text; // bytes not parsed yet
    size_t m_expected = 0;
    qsizetype m_utf16 = 0;
    bool m_markChecked = false;
    bool m_opened = false;
    bool m_failed = false;
};
} // namespace detail

// A body observer for one list request: bytes are gathered on the client's
// thread and handed to a worker in runs of kRunBytes, one run at a time.
class ListStream final : public HttpBodyObserver {
public:
    static constexpr qsizetype kRunBytes = 256 * 1024;

    explicit ListStream(std::unique_ptr<RecordSink> sink);
    ~ListStream() override;

    void started(int status, const QByteArray &contentType, qint64 contentLength) override;
    void received(const char *data, qsizetype size) override;

    // After the request ended: waits for the worker and reads the rest. True
    // when the whole list was read; the records are then in sink().
    QCoro::Task<bool> finish();
    qsizetype utf16Length() const;
    RecordSink &sink();

private:
    struct State;
    void launch(bool last);

    std::shared_ptr<State> m_state;
    QFuture<void> m_run;
    QByteArray m_pending;
    bool m_active = false;
    bool m_receiving = false;
};

} // namespace xtream
