#include "xtream_text_arena.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xtream::detail {

namespace {

// Copies the ASCII bytes at s to out, 16 (or 8) at a time, up to the first
// byte that is not ASCII or to the last whole block; the caller goes on byte
// by byte. out never runs ahead of s, and the room holds one unit per byte,
// so a full store fits.
template <typename Unit>
void copyAsciiRun(const uchar *&s, const uchar *end, Unit *&out)
{
#ifdef __SSE2__
    while (end - s >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        if constexpr (sizeof(Unit) == 2) {
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        }
        const int high = _mm_movemask_epi8(bytes);
        if (high) {
            const int ascii = qCountTrailingZeroBits(uint(high));
            s += ascii;
            out += ascii;
            return;
        }
        s += 16;
        out += 16;
    }
#else
    while (end - s >= 8) {
        uint64_t word;
        std::memcpy(&word, s, 8);
        if (word & 0x8080808080808080ULL)
            return;
        for (int i = 0; i < 8; ++i)
            out[i] = Unit(s[i]);
        out += 8;
        s += 8;
    }
#endif
}

} // namespace

// Valid UTF-8 at utf8 to out, ASCII runs copied in blocks; each other
// character goes through wide(s, out), which writes it, moves both on and
// returns false when the text cannot be written in Unit.
template <typename Unit, typename Wide>
qsizetype transcode(std::string_view utf8, Unit *out, Wide wide)
{
    const auto *s = reinterpret_cast<const uchar *>(utf8.data());
    const uchar *end = s + utf8.size();
    Unit *const start = out;
    while (s < end) {
        copyAsciiRun(s, end, out);
        if (s == end)
            break;
        if (*s < 0x80)
            *out++ = Unit(*s++);
        else if (!wide(s, out))
            return -1;
    }
    return out - start;
}

qsizetype TextArena::convert(std::string_view utf8, char16_t *out)
{
    return transcode(utf8, out, [](const uchar *&s, char16_t *&out) {
        const uchar b = *s;
        if (b < 0xE0) {
            *out++ = char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F));
            s += 2;
        } else if (b < 0xF0) {
            if (b == 0xED && s[1] >= 0xA0)
                return false; // a surrogate code point
            *out++ = char16_t(((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
            s += 3;
        } else {
            const char32_t c = char32_t(((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) |
                                        (s[3] & 0x3F)) - 0x10000;
            *out++ = char16_t(0xD800 + (c >> 10));
            *out++ = char16_t(0xDC00 + (c & 0x3FF));
            s += 4;
        }
        return true;
    });
}

qsizetype TextArena::toLatin1(std::string_view utf8, char *out)
{
    return transcode(utf8, out, [](const uchar *&s, char *&out) {
        const uchar b = *s;
        if (b != 0xC2 && b != 0xC3) // past U+00FF
            return false;
        *out++ = char(((b & 0x1F) << 6) | (s[1] & 0x3F));
        s += 2;
        return true;
    });
}

} // namespace xtream::detail
