/*
 * Hands a body to the sink piece by piece, inflating it on the way when it is gzip. feed() holds
 * back the first bytes until there are two to tell the compression by; later chunks go straight to
 * the sink or through zlib. The caller closes with finish(), which releases a lone held byte and
 * rejects a gzip body that stops inside a member. Inflated pieces share one reused buffer, so the
 * sink must use or copy them before it returns.
 */
#include "services/guide/body_inflater.h"

#include "services/guide/xmltv_reader.h"

namespace guide {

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
    // A one-byte body is passed on as plain here; an empty one ends without the sink being called.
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
        // Set only once zlib's state exists, since the destructor calls inflateEnd on the strength
        // of it.
        m_inflating = true;
        m_out.resize(kInflateChunk);
        inflateInto(m_header.data(), m_header.size());
    } else {
        m_compression = Compression::Plain;
        m_sink(m_header.data(), m_header.size());
    }
    // Comes after the held bytes are used, because zlib's input pointer refers to this buffer
    // during inflateInto.
    m_header.clear();
    m_header.shrink_to_fit();
}

void BodyInflater::inflateInto(const char *data, std::size_t size)
{
    m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_zs.avail_in = uInt(size);
    while (m_zs.avail_in > 0) {
        // Reset waits until more input is there. A member ending exactly at a chunk's end leaves
        // m_ended true, which is how finish() knows the body is complete.
        if (m_ended) {
            // Another gzip member follows.
            if (inflateReset(&m_zs) != Z_OK)
                throw GuideReadError(QStringLiteral("o guia compactado está corrompido"));
            m_ended = false;
        }
        m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
        m_zs.avail_out = uInt(m_out.size());
        const int rc = inflate(&m_zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means zlib could make no progress with the buffers it had, so it is not
        // treated as damage.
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

} // namespace guide
