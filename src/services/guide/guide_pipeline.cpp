/*
 * Takes a document's bytes on the caller's thread, parses the pieces cut from them on reader
 * threads, and delivers the results in order on one consumer thread. feed() cuts and submit()
 * numbers each piece: ordinary ones pass through m_work to a reader, raw ones go straight to
 * m_done. The consumer takes m_done strictly by seq, whatever order the readers end in. m_mutex
 * and m_changed guard and signal what the threads share. A failure on a reader or the consumer is
 * kept in m_failure and thrown on the caller's thread by feed() or finish(), which comes last.
 */
#include "services/guide/guide_pipeline.h"

#include "services/guide/xmltv_parser.h"

#include <pthread.h>

#include <algorithm>

namespace guide {

namespace {

// A document that gives no place to cut for this many pieces' worth of
// bytes is read on as one stream rather than held.
constexpr std::size_t kMaxPiecesWithoutCut = 16;
constexpr std::string_view kEpilogue = "</tv>";

} // namespace

// Two readers give 2 * 2 + 2 = 6 pieces in flight. m_work holds as many, so the wait in submit()
// is what slows the caller, not a full queue.
PiecewiseReader::PiecewiseReader(Consumer consume, Options options)
    : m_consume(std::move(consume)), m_options(options), m_maxInFlight(std::size_t(std::max(1, options.readers)) * 2 + 2),
      m_work(m_maxInFlight)
{
    m_buffer.reserve(m_options.pieceBytes + 64 * 1024);
    for (int i = 0; i < std::max(1, m_options.readers); ++i)
        m_readers.emplace_back([this] { readPieces(); });
    m_consumer = std::thread([this] { consumePieces(); });
}

PiecewiseReader::~PiecewiseReader()
{
    {
        // Set under the lock, or a thread that has just tested its condition could go to sleep and
        // miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_changed.notify_all();
    }
    // Readers sleep in m_work and the consumer on m_changed, so both must be woken before the
    // joins.
    m_work.abort();
    for (std::thread &reader : m_readers) {
        if (reader.joinable())
            reader.join();
    }
    if (m_consumer.joinable())
        m_consumer.join();
}

// ---- the download's thread: cutting and handing out

void PiecewiseReader::feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    m_documentBytes += qint64(size);
    if (m_documentBytes > m_options.maxDocumentBytes)
        throw GuideReadError(
            QStringLiteral("o guia passa de %1 MB descompactado").arg(m_options.maxDocumentBytes / (1024 * 1024)));
    m_buffer.append(data, size);
    cutPieces();
}

void PiecewiseReader::cutPieces()
{
    while (m_buffer.size() >= m_options.pieceBytes) {
        // Decided once, before the first submit(): readers use m_prologue without a lock, and the
        // hand-over through the queue is what lets them see it.
        if (!m_decided) {
            DocumentHead head = readHead(m_buffer);
            m_decided = true;
            m_piecewise = head.piecewise;
            m_prologue = std::move(head.prologue);
            m_prologueLines = head.prologueLines;
        }
        bool oneStream;
        {
            std::lock_guard lock(m_mutex);
            oneStream = m_oneStream;
        }
        std::size_t cut = std::string::npos;
        if (m_piecewise && !oneStream) {
            // The search resumes at m_searched, so its result is relative: a cut at 500 with
            // m_searched at 1,000,000 means 1,000,500. The 16 bytes searched again cover the 12 of
            // </programme>.
            cut = lastCut(std::string_view(m_buffer).substr(m_searched));
            if (cut != std::string::npos) {
                cut += m_searched;
            } else if (m_buffer.size() < kMaxPiecesWithoutCut * m_options.pieceBytes) {
                // A tag may be split at the end: search it again with what comes.
                m_searched = m_buffer.size() - std::min<std::size_t>(m_buffer.size(), 16);
                return;
            } else {
                // For good: with pieces of 1 MiB this comes at 16 MiB without a cut, and all that
                // follows goes raw.
                m_piecewise = false;
            }
        }
        std::string piece;
        piece.reserve(m_options.pieceBytes + 64 * 1024);
        if (cut == std::string::npos) {
            piece.swap(m_buffer); // the rest is read as one stream
        } else {
            // Only the tail past the cut is copied; the swap then leaves it in the buffer with the
            // fresh reserve.
            piece.assign(m_buffer, cut, std::string::npos);
            m_buffer.resize(cut);
            piece.swap(m_buffer); // piece: up to the cut; the buffer: what follows it
        }
        m_searched = 0;
        submit(std::move(piece), cut == std::string::npos, false);
    }
}

void PiecewiseReader::finish()
{
    if (m_documentBytes == 0)
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
    if (!m_decided) {
        m_decided = true; // small enough to be read as one stream
        m_piecewise = false;
    }
    bool oneStream;
    {
        std::lock_guard lock(m_mutex);
        oneStream = m_oneStream;
    }
    // Sent even when the buffer is empty, since only a final piece ends the parse and sets
    // m_finished.
    submit(std::move(m_buffer), !m_piecewise || oneStream, true);
    m_buffer = {};
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished || m_failure || m_aborted; });
    }
    // Readers idle in pop() end only once the queue is closed or aborted; without this the joins
    // would hang.
    m_work.close();
    for (std::thread &reader : m_readers)
        reader.join();
    m_consumer.join();
    std::lock_guard lock(m_mutex);
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void PiecewiseReader::submit(std::string &&bytes, bool raw, bool final)
{
    Piece piece;
    piece.bytes = std::move(bytes);
    piece.raw = raw;
    piece.final = final;
    {
        std::unique_lock lock(m_mutex);
        // A piece counts until it is consumed, so those waiting in m_done are bounded too.
        m_changed.wait(lock, [this] { return m_aborted || m_failure || m_inFlight < m_maxInFlight; });
        if (m_aborted || m_failure) {
            // raise() takes m_mutex again, which would deadlock if it were still held here.
            lock.unlock();
            raise();
        }
        ++m_inFlight;
        piece.seq = m_nextSeq++;
        if (raw) {
            m_done.emplace(piece.seq, std::move(piece));
            m_changed.notify_all();
            return;
        }
    }
    if (!m_work.push(std::move(piece)))
        raise();
}

void PiecewiseReader::raise()
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        // Copied, not moved, so a later call throws the same failure.
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
    throw GuideReadError(QStringLiteral("o guia não pôde ser lido"));
}

void PiecewiseReader::fail(std::exception_ptr failure)
{
    {
        std::lock_guard lock(m_mutex);
        // The first failure wins. It is stored before the queue is aborted, so a push() refused
        // because of it finds it in raise().
        if (!m_failure)
            m_failure = std::move(failure);
        m_changed.notify_all();
    }
    m_work.abort();
}

// ---- the readers

void PiecewiseReader::readPieces()
{
    pthread_setname_np(pthread_self(), "guide-read");
    while (auto piece = m_work.pop()) {
        try {
            readPiece(*piece);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        std::lock_guard lock(m_mutex);
        // Copied first, because the piece is moved away in the same call that needs its key.
        const std::uint64_t seq = piece->seq;
        m_done.emplace(seq, std::move(*piece));
        m_changed.notify_all();
    }
}

void PiecewiseReader::readPiece(Piece &piece)
{
    piece.lines = lineBreaks(piece.bytes);
    XmltvParser parser(piece.batch);
    try {
        // The first piece holds the prologue itself and the last its own </tv>; one in between is
        // parsed as prologue, bytes, </tv>.
        if (piece.seq > 0)
            parser.parse(m_prologue.data(), m_prologue.size(), false);
        parser.parse(piece.bytes.data(), piece.bytes.size(), piece.final);
        if (!piece.final)
            parser.parse(kEpilogue.data(), kEpilogue.size(), true);
        piece.read = true;
    } catch (const GuideReadError &) {
        // Read again by the consumer as part of one stream, which tells
        // whether the document is at fault and where.
        piece.batch.clear();
    }
}

// ---- the consumer

void PiecewiseReader::consumePieces()
{
    pthread_setname_np(pthread_self(), "guide-store");
    try {
        for (std::uint64_t next = 0;; ++next) {
            Piece piece;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_aborted || m_failure || m_done.count(next) > 0; });
                if (m_aborted || m_failure)
                    return;
                piece = std::move(m_done.extract(next).mapped());
            }
            // Runs without the lock, so slow storing does not keep readers from delivering.
            consumePiece(piece);
            std::lock_guard lock(m_mutex);
            --m_inFlight;
            m_finished = piece.final;
            m_changed.notify_all();
            if (piece.final)
                return;
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void PiecewiseReader::consumePiece(Piece &piece)
{
    // Once the stream exists every later piece goes to it, even one already read apart, because
    // its parser needs the bytes without a gap.
    if (!m_stream && !piece.raw && piece.read) {
        m_consume(piece.batch);
        m_lineBase += piece.lines;
        ++m_piecesReadApart;
        return;
    }
    if (!m_stream) {
        m_stream = std::make_unique<XmltvParser>(m_streamBatch);
        {
            std::lock_guard lock(m_mutex);
            m_oneStream = true; // what has not been cut yet goes as it comes
        }
        if (piece.seq > 0) {
            // The prologue's own breaks are counted again: with 5000 lines consumed and 3 in the
            // prologue, the offset is 4997, and the piece starts at 5000.
            m_stream->setLineOffset(m_lineBase - m_prologueLines);
            m_stream->parse(m_prologue.data(), m_prologue.size(), false);
        }
    }
    m_stream->parse(piece.bytes.data(), piece.bytes.size(), piece.final);
    if (piece.final && !m_stream->rootSeen())
        throw GuideReadError(QStringLiteral("o guia chegou vazio"));
    if (!m_streamBatch.empty())
        m_consume(m_streamBatch);
    m_stream->clearRead();
}

} // namespace guide
