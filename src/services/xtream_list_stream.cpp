#include "xtream_list_stream.h"

#include "xtream_list_pieces.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

namespace xtream {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bytes left unread past a separator before the pass gives up.
constexpr size_t kMaxUnreadBytes = 4 * 1024 * 1024;

} // namespace

// ---- the pass

detail::ListStreamDecoder::ListStreamDecoder(RecordSink &sink, size_t pieceBytes)
    : m_sink(sink), m_parser(std::make_unique<ListPieceParser>(sink, pieceBytes))
{
}

detail::ListStreamDecoder::~ListStreamDecoder() = default;

void detail::ListStreamDecoder::fail()
{
    m_failed = true;
    m_text.clear();
    m_text.shrink_to_fit();
}

// Skips a leading byte-order mark (as the HTTP client does), blanks and the
// opening bracket. False while more bytes are needed to tell.
bool detail::ListStreamDecoder::open()
{
    if (!m_markChecked) {
        const size_t n = std::min(m_text.size(), kByteOrderMark.size());
        if (std::string_view(m_text).substr(0, n) != kByteOrderMark.substr(0, n)) {
            m_markChecked = true;
        } else if (n == kByteOrderMark.size()) {
            m_text.erase(0, n);
            m_utf16 -= 1;
            m_markChecked = true;
        } else {
            return false;
        }
    }
    size_t at = 0;
    while (at < m_text.size() && isJsonSpace(m_text[at]))
        ++at;
    if (at == m_text.size())
        return false;
    if (m_text[at] != '[') {
        fail();
        return false;
    }
    m_text.erase(0, at + 1);
    m_opened = true;
    return true;
}

void detail::ListStreamDecoder::feed(const char *data, size_t size)
{
    if (m_failed || size == 0)
        return;
    m_utf16 += xtream::utf16Length(data, size);
    // Only braces that just came can make a new separator: what comes
    // before a brace decides whether it is one, and that came with it or earlier.
    size_t fresh = m_text.size();
    m_text.append(data, size);
    if (!m_opened) {
        if (!open())
            return;
        fresh = 0;
    }
    const size_t cut = lastListSeparator(m_text, 0, fresh);
    if (cut == std::string_view::npos)
        return;
    size_t read = 0; // where the unread text starts
    try {
        read = m_parser->parseUpTo(m_text, 0, cut, m_expected, true);
    } catch (const std::exception &) {
        read = std::string_view::npos;
    }
    if (read == std::string_view::npos) {
        fail();
        return;
    }
    m_text.erase(0, read);
    // A list broken early would otherwise be gathered whole, and tried
    // again at every run: the whole-body decode will have it.
    if (m_text.size() > kMaxUnreadBytes)
        fail();
}

bool detail::ListStreamDecoder::finish()
{
    if (m_failed)
        return false;
    if (!m_opened) {
        m_markChecked = true; // a lone partial mark is just bytes
        if (!open())
            return false;
    }
    size_t end = m_text.size();
    while (end > 0 && isJsonSpace(m_text[end - 1]))
        --end;
    if (end == 0 || m_text[end - 1] != ']') {
        fail();
        return false;
    }
    --end;
    size_t first = 0;
    while (first < end && isJsonSpace(m_text[first]))
        ++first;
    bool read = first == end; // nothing left: an empty list (a separator always leaves an element behind it)
    if (!read) {
        try {
            read = m_parser->parse(m_text, 0, end, m_expected);
        } catch (const std::exception &) {
            read = false;
        }
    }
    if (!read) {
        fail();
        return false;
    }
    m_text.clear();
    return true;
}

// ---- the observer

struct ListStream::State {
    explicit State(std::unique_ptr<RecordSink> s) : sink(std::move(s)), decoder(*sink) {}
    std::unique_ptr<RecordSink> sink;
    detail::ListStreamDecoder decoder;
    // Read by the client's thread to stop gathering; written by the worker.
    std::atomic<bool> failed{false};
    bool read = false;
};

ListStream::ListStream(std::unique_ptr<RecordSink> sink) : m_state(std::make_shared<State>(std::move(sink))) {}

// A run still going keeps the state alive and ends on its own.
ListStream::~ListStream() = default;

void ListStream::started(int status, const QByteArray &contentType, qint64 contentLength)
{
    // A second answer (after a redirect) once bytes came: too late to follow.
    if (m_receiving) {
        m_active = false;
        return;
    }
    m_active = status == 200 && HttpClient::isUtf8Body(contentType);
    if (m_active && contentLength > 0)
        m_state->decoder.setExpectedBytes(size_t(contentLength));
}

void ListStream::received(const char *data, qsizetype size)
{
    m_receiving = true;
    if (!m_active || size <= 0)
        return;
    if (m_state->failed.load(std::memory_order_relaxed)) {
        m_active = false;
        m_pending = QByteArray();
        return;
    }
    if (m_pending.capacity() < 2 * kRunBytes)
        m_pending.reserve(2 * kRunBytes);
    m_pending.append(data, size);
    if (m_pending.size() >= kRunBytes && (!m_run.isValid() || m_run.isFinished()))
        launch(false);
}

void ListStream::launch(bool last)
{
    m_run = QtConcurrent::run([state = m_state, bytes = std::exchange(m_pending, QByteArray()), last] {
        state->decoder.feed(bytes.constData(), size_t(bytes.size()));
        if (last)
            state->read = state->decoder.finish();
        if (state->decoder.failed())
            state->failed.store(true, std::memory_order_relaxed);
    });
}

QCoro::Task<bool> ListStream::finish()
{
    if (!m_active || !m_receiving)
        co_return false;
    m_active = false;
    if (m_run.isValid()) {
        QFuture<void> running = m_run;
        co_await running;
    }
    launch(true);
    QFuture<void> last = m_run;
    co_await last;
    co_return m_state->read;
}

qsizetype ListStream::utf16Length() const { return m_state->decoder.utf16Length(); }

RecordSink &ListStream::sink() { return *m_state->sink; }

} // namespace xtream
