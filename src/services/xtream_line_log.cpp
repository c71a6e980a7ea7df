// Log lines of decodes: straight to the log, or collected on a worker thread
// and replayed on the UI thread in order.

#include "core/log.h"
#include "xtream_json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xtream {

void LineLog::operator()(const QString &line) const
{
    if (m_buffer)
        m_buffer->append(line);
    else
        zlog(line);
}

void replayLog(const QStringList &lines)
{
    for (const auto &line : lines)
        zlog(line);
}

qsizetype utf16Length(const char *utf8, size_t size)
{
    // One unit per byte that starts a code point (any but 10xxxxxx), one
    // more for each that starts a four-byte one (11110xxx and up).
    qsizetype n = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Signed, starting bytes are those above -65, four-byte leads -16..-1.
    const __m128i continuationTop = _mm_set1_epi8(-65);
    const __m128i belowFourByteLead = _mm_set1_epi8(-17);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(utf8 + i));
        const int starts = _mm_movemask_epi8(_mm_cmpgt_epi8(v, continuationTop));
        const int fourByte = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, belowFourByteLead), _mm_cmplt_epi8(v, zero)));
        n += __builtin_popcount(unsigned(starts)) + __builtin_popcount(unsigned(fourByte));
    }
#endif
    for (; i < size; ++i) {
        const auto b = uchar(utf8[i]);
        if ((b & 0xC0) != 0x80)
            n += (b >= 0xF0) ? 2 : 1;
    }
    return n;
}

qsizetype utf16Length(const QByteArray &utf8) { return utf16Length(utf8.constData(), size_t(utf8.size())); }

} // namespace xtream
