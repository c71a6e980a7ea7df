#pragma once

// The guide's import reads the document on several threads at once: the
// download's thread cuts the inflated XML into pieces between programmes
// (guide_pieces.h), a few readers parse the pieces side by side, and one
// consumer thread takes what they read in the document's order (matching it
// and writing the new cache file). Pieces in flight are bounded, so memory
// stays flat however big the guide is, and a stage that falls behind holds
// the one before it.

#include "services/guide/guide_pieces.h"
#include "services/guide/read_batch.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace guide {

// One producer, one consumer. push() waits while the queue is full, pop()
// while it is empty; close() lets the consumer drain what is left, abort()
// drops it and wakes both sides.
template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity) {}

    // False when the queue was aborted: the item is dropped.
    bool push(T &&item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_aborted || m_items.size() < m_capacity; });
        if (m_aborted)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // Nothing once the queue was closed and drained, or aborted.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        m_notFull.notify_one();
        return item;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
    }

    bool aborted() const
    {
        std::lock_guard lock(m_mutex);
        return m_aborted;
    }

    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_items.clear();
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<T> m_items;
    bool m_closed = false;
    bool m_aborted = false;
};

class XmltvParser;

// Reads a document's XML (inflated) in pieces on `readers` threads
// ("guide-read") and hands what was read, in the document's order, to the
// consumer on a thread of its own ("guide-store"). Whatever the pieces, the
// consumer hears what XmltvReader would read, and the same failure: a piece
// that does not read by itself (a cut in the wrong place, or the document's
// own fault) is read again, with all that follows, as one stream by the
// consumer's thread. A document that cannot be cut (a wide charset, a DOCTYPE
// with declarations, a root other than <tv>, one too small to share) is read
// that way from its start.
class PiecewiseReader {
public:
    using Consumer = std::function<void(ReadBatch &)>;
    struct Options {
        int readers = 2;
        std::size_t pieceBytes = 1024 * 1024;
        qint64 maxDocumentBytes = XmltvReader::kDefaultMaxDocumentBytes;
    };

    PiecewiseReader(Consumer consume, Options options);
    // Not finished: the pieces in flight are dropped and every thread ends
    // before this returns; the consumer may have heard part of the document.
    ~PiecewiseReader();
    PiecewiseReader(const PiecewiseReader &) = delete;
    PiecewiseReader &operator=(const PiecewiseReader &) = delete;

    // The document's next bytes. Throws GuideReadError past the size limit,
    // and what the reading or the consumer failed with.
    void feed(const char *data, std::size_t size);
    // The last bytes: returns once the consumer has heard all of the
    // document; throws what the reading or the consumer failed with.
    void finish();

    qint64 documentBytes() const { return m_documentBytes; }
    // After finish(): the pieces the readers read apart (the rest went as one stream).
    qint64 piecesReadApart() const { return m_piecesReadApart; }

private:
    struct Piece {
        std::uint64_t seq = 0;
        bool raw = false;   // read by the consumer as part of one stream
        bool final = false; // the document's last bytes
        std::string bytes;
        bool read = false; // read by itself, into batch
        ReadBatch batch;
        qint64 lines = 0;
    };

    void cutPieces();
    void submit(std::string &&bytes, bool raw, bool final);
    void readPieces();
    void readPiece(Piece &piece);
    void consumePieces();
    void consumePiece(Piece &piece);
    void fail(std::exception_ptr failure);
    [[noreturn]] void raise();

    Consumer m_consume;
    const Options m_options;
    const std::size_t m_maxInFlight;

    // The download's thread.
    std::string m_buffer;
    bool m_decided = false;
    bool m_piecewise = false;
    std::uint64_t m_nextSeq = 0;
    std::size_t m_searched = 0; // the buffer has no cut before this
    qint64 m_documentBytes = 0;
    std::string m_prologue; // set before the first piece goes out, read-only after
    qint64 m_prologueLines = 0;

    // Shared: the pieces handed out and read, in flight.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Piece> m_done; // read (or raw), by seq
    std::size_t m_inFlight = 0;
    bool m_aborted = false;
    bool m_oneStream = false; // the consumer reads on as one stream: no more pieces
    std::exception_ptr m_failure;
    bool m_finished = false; // the consumer heard the final piece

    BoundedQueue<Piece> m_work;
    // The consumer's thread.
    std::unique_ptr<XmltvParser> m_stream;
    ReadBatch m_streamBatch;
    qint64 m_lineBase = 0;
    qint64 m_piecesReadApart = 0;

    std::vector<std::thread> m_readers;
    std::thread m_consumer;
};

} // namespace guide
