#include "services/guide/guide_pipeline.h"

#include <pthread.h>

namespace guide {

StoreStage::StoreStage(GuideImport &import) : m_import(import)
{
    m_batch.reserve(kBatchProgrammes);
    m_thread = std::thread([this] { run(); });
}

StoreStage::~StoreStage()
{
    if (m_thread.joinable()) {
        m_queue.abort();
        m_thread.join();
    }
}

void StoreStage::run()
{
    pthread_setname_np(pthread_self(), "guide-store");
    try {
        while (auto batch = m_queue.pop()) {
            for (GuideProgramme &p : *batch)
                m_import.addProgramme(std::move(p));
        }
    } catch (...) {
        m_failure = std::current_exception();
        m_queue.abort(); // the reader hears it at its next batch
    }
}

void StoreStage::raise()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
    throw GuideReadError(QStringLiteral("o guia não pôde ser gravado"));
}

void StoreStage::add(GuideProgramme &&programme)
{
    m_batch.push_back(std::move(programme));
    if (m_batch.size() < kBatchProgrammes)
        return;
    std::vector<GuideProgramme> full;
    full.reserve(kBatchProgrammes);
    full.swap(m_batch);
    if (!m_queue.push(std::move(full)))
        raise();
}

void StoreStage::finish()
{
    if (!m_thread.joinable())
        raise();
    if (!m_batch.empty() && !m_queue.push(std::move(m_batch)))
        raise();
    m_batch.clear();
    m_queue.close();
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

// ---- inflating

namespace {
constexpr std::size_t kInflateChunk = 64 * 1024;
}

BodyInflater::~BodyInflater()
{
    if (m_inflating)
        inflateEnd(&m_zs);
}

void BodyInflater::feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    switch (m_compression) {
    case Compression::Unknown:
        begin(data, size, false);
        break;
    case Compression::Plain:
        m_sink(data, size);
        break;
    case Compression::Gzip:
        inflateInto(data, size);
        break;
    }
}

void BodyInflater::finish()
{
    if (m_compression == Compression::Unknown && !m_header.empty())
        begin(nullptr, 0, true);
    if (m_compression == Compression::Gzip && !m_ended)
        throw GuideReadError(QStringLiteral("o guia compactado chegou incompleto"));
}

void BodyInflater::begin(const char *data, std::size_t size, bool last)
{
    m_header.append(data, size);
    if (m_header.size() < 2 && !last)
        return;
    if (m_header.size() >= 2 && uchar(m_header[0]) == 0x1f && uchar(m_header[1]) == 0x8b) {
        m_compression = Compression::Gzip;
        if (inflateInit2(&m_zs, 15 + 16) != Z_OK)
            throw GuideReadError(QStringLiteral("o guia compactado não pôde ser aberto"));
        m_inflating = true;
        m_out.resize(kInflateChunk);
        inflateInto(m_header.data(), m_header.size());
    } else {
        m_compression = Compression::Plain;
        m_sink(m_header.data(), m_header.size());
    }
    m_header.clear();
    m_header.shrink_to_fit();
}

void BodyInflater::inflateInto(const char *data, std::size_t size)
{
    m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_zs.avail_in = uInt(size);
    while (m_zs.avail_in > 0) {
        if (m_ended) {
            // Another gzip member follows.
            if (inflateReset(&m_zs) != Z_OK)
                throw GuideReadError(QStringLiteral("o guia compactado está corrompido"));
            m_ended = false;
        }
        m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
        m_zs.avail_out = uInt(m_out.size());
        const int rc = inflate(&m_zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw GuideReadError(QStringLiteral("o guia compactado está corrompido (%1)")
                                     .arg(QString::fromUtf8(m_zs.msg ? m_zs.msg : "zlib")));
        const std::size_t produced = m_out.size() - m_zs.avail_out;
        if (produced > 0)
            m_sink(m_out.data(), produced);
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc == Z_BUF_ERROR && produced == 0)
            break;
    }
}

// ---- reading

ParseStage::ParseStage(XmltvReader &reader, std::function<void()> end) : m_reader(reader), m_end(std::move(end))
{
    m_chunk.reserve(kChunkBytes);
    m_thread = std::thread([this] { run(); });
}

ParseStage::~ParseStage()
{
    if (m_thread.joinable()) {
        m_queue.abort();
        m_thread.join();
    }
}

void ParseStage::run()
{
    pthread_setname_np(pthread_self(), "guide-read");
    try {
        while (auto chunk = m_queue.pop())
            m_reader.feed(chunk->data(), chunk->size());
        if (m_queue.aborted())
            return; // abandoned: the document is not finished
        m_reader.finish();
        if (m_end)
            m_end();
    } catch (...) {
        m_failure = std::current_exception();
        m_queue.abort();
    }
}

void ParseStage::raise()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
    throw GuideReadError(QStringLiteral("o guia não pôde ser lido"));
}

void ParseStage::feed(const char *data, std::size_t size)
{
    m_chunk.append(data, size);
    if (m_chunk.size() < kChunkBytes)
        return;
    std::string full;
    full.reserve(kChunkBytes + kInflateChunk);
    full.swap(m_chunk);
    if (!m_queue.push(std::move(full)))
        raise();
}

void ParseStage::finish()
{
    if (!m_thread.joinable())
        raise();
    if (!m_chunk.empty() && !m_queue.push(std::move(m_chunk)))
        raise();
    m_chunk.clear();
    m_queue.close();
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

} // namespace guide
