// The SSSE3 pieces of the UTF-8 -> GB2312 kernels: five characters per
// group, taken apart with pshufb and pmaddubsw.  The AVX2 kernel uses them
// for the last 16..31 bytes.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_SSSE3_H
#define ICV_KERNELS_UTF8_TO_GB2312_SSSE3_H

#include <tmmintrin.h>

#include "kernels/utf8_to_gb2312/bmp_cells.h"
#include "kernels/utf8_to_gb2312/common.h"
#include "kernels/utf8_to_gb2312/sse2.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// The code points of the five three-byte characters in the 16 bytes of v,
// in 16-bit lanes 0..4: pshufb puts the payload of each character's lead
// and first continuation byte in a lane, where pmaddubsw weighs them into
// bits 6..15, and that of the last byte in another.
inline __m128i five_code_points(__m128i v)
{
    const __m128i payload =
        _mm_and_si128(v, _mm_setr_epi8(0x0F, 0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F,
                                       0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0));
    const __m128i high = _mm_maddubs_epi16(
        _mm_shuffle_epi8(payload,
                         _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1)),
        _mm_set1_epi16(0x4001));
    const __m128i low = _mm_shuffle_epi8(
        payload, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
    return _mm_or_si128(_mm_slli_epi16(high, 6), low);
}

// Their cells.  The code points go through memory: five scalar loads of
// lanes cost less than five pextrw.
[[gnu::always_inline]] inline Cells<5> five_cells(__m128i v)
{
    alignas(16) uint16_t cp[8];
    _mm_store_si128((__m128i *)cp, five_code_points(v));
    return {{cell_at(cp[0]), cell_at(cp[1]), cell_at(cp[2]), cell_at(cp[3]),
             cell_at(cp[4])}};
}

// Which of the 16 bytes of v have the shape of the three-byte characters
// at 0, 3, .., 12, overlong ones excepted (bit i for byte i; bit 15 always
// set).
inline unsigned five_shape(__m128i v)
{
    const __m128i mask = _mm_setr_epi8(
        (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0,
        (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0,
        (char)0xC0, 0);
    const __m128i bits = _mm_setr_epi8(
        (char)0xE0, (char)0x80, (char)0x80, (char)0xE0, (char)0x80, (char)0x80, (char)0xE0,
        (char)0x80, (char)0x80, (char)0xE0, (char)0x80, (char)0x80, (char)0xE0, (char)0x80,
        (char)0x80, 0);
    return without_overlong(
        v, (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), bits)),
        _mm_setr_epi8(0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0, 0),
        0x1249);
}

// Five characters per group.
[[gnu::always_inline]] inline void han_groups_of_five(const unsigned char *&p,
                                                      const unsigned char *end, unsigned char *&o,
                                                      const unsigned char *out_end)
{
    while (end - p >= 16 && out_end - o >= 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)p);
        const unsigned shape = five_shape(v);
        if (shape != 0xFFFF) {
            // Whole characters of the shape before the first byte that is not.
            const unsigned chars = (unsigned)__builtin_ctz(~shape) / 3;
            if (chars != 0)
                group_prefix(p, o, five_cells(v), chars);
            return;
        }
        const Cells<5> c = five_cells(v);
        if (!store_group(o, c)) {
            group_prefix(p, o, c, 5);
            return;
        }
        p += 15;
        o += 10;
    }
}

// The SSSE3 kernel's loops: five characters per group, ASCII as with SSE2.
struct Ssse3 : Sse2 {
    [[gnu::always_inline]] static void han_groups(const unsigned char *&p, const unsigned char *end,
                                                  unsigned char *&o, const unsigned char *out_end)
    {
        han_groups_of_five(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
