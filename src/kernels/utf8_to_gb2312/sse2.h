// The SSE2 pieces of the UTF-8 -> GB2312 kernels; the SSSE3 and AVX2
// kernels copy ASCII with the same loop.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_SSE2_H
#define ICV_KERNELS_UTF8_TO_GB2312_SSE2_H

#include <emmintrin.h>

#include "kernels/utf8_to_gb2312/common.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// Two characters in each 64-bit half of v (bytes 0..5 and 8..13).  Per
// character bits 6..15 of its code point and twice bits 0..5 are shifted
// into 16-bit fields: high, low of the first character, high, low of the
// second.  Fields of a character without the three-byte shape still index
// within the table.
[[gnu::always_inline]] inline Cells<4> four_cells(__m128i v)
{
    const __m128i f = _mm_or_si128(
        _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 6), _mm_set1_epi64x(0x3C0)),
                         _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x3F))),
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 1), _mm_set1_epi64x(0x7E0000)),
                         _mm_and_si128(v, _mm_set1_epi64x(0x3F00000000)))),
        _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 14), _mm_set1_epi64x(0x3C000000000)),
                     _mm_and_si128(_mm_slli_epi64(v, 9), _mm_set1_epi64x(0x7E000000000000))));
    alignas(16) uint16_t field[8];
    _mm_store_si128((__m128i *)field, f);
    const auto cell = [&field](unsigned k) {
        return bmp_cells[field[2 * k] << 6 | field[2 * k + 1] >> 1];
    };
    return {{cell(0), cell(1), cell(2), cell(3)}};
}

// Of the bit mask `shape` (bit i set where byte i of v fits the three-byte
// shape), clears the lead bits of overlong characters.  `payload` has 0x0F
// at each lead byte's place and 0x20 at the next one's; `leads` has the
// leads' bits.  A kernel then stops in front of an overlong character as in
// front of any byte that does not fit.
inline unsigned without_overlong(__m128i v, unsigned shape, __m128i payload, unsigned leads)
{
    const unsigned zero = (unsigned)_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(v, payload), _mm_setzero_si128()));
    return shape & ~(zero & zero >> 1 & leads);
}

struct Sse2 {
    // Four characters per group.
    [[gnu::always_inline]] static void han_groups(const unsigned char *&p, const unsigned char *end,
                                                  unsigned char *&o, const unsigned char *out_end)
    {
        while (end - p >= 16 && out_end - o >= 16) {
            const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p),
                                                 _mm_loadl_epi64((const __m128i *)(p + 6)));
            const unsigned shape = without_overlong(
                v,
                (unsigned)_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi64x((long long)THREE_MASK)),
                                   _mm_set1_epi64x((long long)THREE_BITS))),
                _mm_set1_epi64x(0x200F00200F), 0x0909);
            if (shape != 0xFFFF) {
                const unsigned chars = (shape & 0x7) != 0x7       ? 0
                                       : (shape & 0x3F) != 0x3F   ? 1
                                       : (shape & 0x700) != 0x700 ? 2
                                                                  : 3;
                if (chars != 0)
                    group_prefix(p, o, four_cells(v), chars);
                return;
            }
            const Cells<4> c = four_cells(v);
            if (!store_group(o, c)) {
                group_prefix(p, o, c, 4);
                return;
            }
            p += 12;
            o += 8;
        }
    }

    // 16 bytes at a time; a run ends in front of a byte with bit 7 set (or
    // a NUL that is not plain text).
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void ascii_run(const unsigned char *&p, const unsigned char *end,
                                                 unsigned char *&o, const unsigned char *out_end)
    {
        while (end - p >= 16 && out_end - o >= 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)p);
            unsigned stop = (unsigned)_mm_movemask_epi8(v);
            if (!NulIsPlain)
                stop |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
            if (stop != 0) {
                const size_t k = (size_t)__builtin_ctz(stop);
                if (k != 0) {
                    copy_short(o, p, k);
                    p += k;
                    o += k;
                }
                return;
            }
            _mm_storeu_si128((__m128i *)o, v);
            p += 16;
            o += 16;
        }
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
