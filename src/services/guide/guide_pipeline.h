#pragma once

// The guide's import runs as stages on threads of their own, handed work
// through bounded queues: the reader (inflating, parsing, matching) keeps
// reading while the programmes it kept are written to the new cache file.
// A queue holds a few batches at most, so memory stays flat however big
// the guide is, and a stage that falls behind holds the one before it.

#include "services/guide/guide_store.h"

#include <zlib.h>

#include <condition_variable>
#include <functional>
#include <string>
#include <cstddef>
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

// Writes the programmes the reader keeps into a GuideImport on a thread of
// its own. The import is used by that thread only between construction and
// finish() (or destruction); before and after, by the caller's.
class StoreStage {
public:
    static constexpr std::size_t kBatchProgrammes = 512;
    static constexpr std::size_t kQueuedBatches = 8;

    explicit StoreStage(GuideImport &import);
    // Not finished: the programmes still queued are dropped and the thread
    // ends before this returns.
    ~StoreStage();
    StoreStage(const StoreStage &) = delete;
    StoreStage &operator=(const StoreStage &) = delete;

    // On the reader's thread. Throws what the writing failed with.
    void add(GuideProgramme &&programme);
    // Writes what is left and waits for the thread: the import is the
    // caller's again. Throws what the writing failed with.
    void finish();

private:
    void run();
    [[noreturn]] void raise();

    GuideImport &m_import;
    std::vector<GuideProgramme> m_batch;
    BoundedQueue<std::vector<GuideProgramme>> m_queue{kQueuedBatches};
    std::exception_ptr m_failure; // set by the thread, read once it has ended
    std::thread m_thread;
};

// Inflates the body as it arrives when it is gzip (known by its first two
// bytes; concatenated members are one document), else passes it on as it
// is. Throws GuideReadError for damaged compression.
class BodyInflater {
public:
    using Sink = std::function<void(const char *data, std::size_t size)>;
    explicit BodyInflater(Sink sink) : m_sink(std::move(sink)) {}
    ~BodyInflater();
    BodyInflater(const BodyInflater &) = delete;
    BodyInflater &operator=(const BodyInflater &) = delete;

    void feed(const char *data, std::size_t size);
    // The last byte came: throws when the compression stopped short.
    void finish();

private:
    void begin(const char *data, std::size_t size, bool last);
    void inflateInto(const char *data, std::size_t size);

    Sink m_sink;
    enum class Compression { Unknown, Plain, Gzip } m_compression = Compression::Unknown;
    std::string m_header;
    z_stream m_zs{};
    bool m_inflating = false;
    bool m_ended = false;
    std::vector<char> m_out;
};

// Runs the XMLTV reader on a thread of its own over the document's bytes:
// the caller's thread (the download's) inflates and hands them over in
// chunks. The reader, and what its handlers touch, belong to that thread
// from construction to finish() (or destruction).
class ParseStage {
public:
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    static constexpr std::size_t kQueuedChunks = 8;

    // end: run on the thread once the reader has finished the document.
    ParseStage(XmltvReader &reader, std::function<void()> end);
    ~ParseStage();
    ParseStage(const ParseStage &) = delete;
    ParseStage &operator=(const ParseStage &) = delete;

    // The document's next bytes. Throws what the reading failed with.
    void feed(const char *data, std::size_t size);
    // The last bytes: waits until the reader (and end) finished them.
    void finish();

private:
    void run();
    [[noreturn]] void raise();

    XmltvReader &m_reader;
    std::function<void()> m_end;
    std::string m_chunk;
    BoundedQueue<std::string> m_queue{kQueuedChunks};
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace guide
