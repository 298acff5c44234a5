// The kernel for x86 CPUs with SSE2 (every x86-64 CPU).
#include <emmintrin.h>

#include "kernels/gb2312_to_utf8/run_loop.h"
#include "kernels/utf8_to_gb2312/sse2.h"

namespace icv::kernels::gb2312_to_utf8 {
namespace {

struct Sse2 {
    // Eight characters per group: one 16-byte load, a range check of all
    // bytes with one compare, the eight cell indices in 16-bit lanes.
    static void han_groups(const unsigned char *&in, const unsigned char *end,
                           unsigned char *&out, const unsigned char *out_end)
    {
        // Local copies: stores of output bytes could alias the caller's
        // pointers, which would then be reloaded after every store.
        const unsigned char *p = in;
        unsigned char *o = out;
        // First bytes (low byte of each lane) A1..F7, second bytes A1..FE,
        // taken less A1.
        const __m128i limit = _mm_set1_epi16(0x5D56);
        while (end - p >= BULK_IN && out_end - o >= BULK_ROOM) {
            const __m128i t =
                _mm_sub_epi8(_mm_loadu_si128((const __m128i *)p), _mm_set1_epi8((char)0xA1));
            const unsigned in_range =
                (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, limit), limit));
            const __m128i index = _mm_add_epi16(
                _mm_mullo_epi16(_mm_and_si128(t, _mm_set1_epi16(0xFF)), _mm_set1_epi16(94)),
                _mm_srli_epi16(t, 8));
            if (in_range != 0xFFFF) {
                const unsigned chars = (unsigned)__builtin_ctz(~in_range) / 2;
                alignas(16) uint16_t lanes[8];
                _mm_store_si128((__m128i *)lanes, index);
                for (unsigned k = 0; k < chars; k++) {
                    const uint32_t c = cell_at(lanes[k]);
                    if (c == 0)
                        goto done;
                    put(o, c);
                    p += 2;
                }
                goto done;
            }
            const uint32_t c[8] = {
                cell_at(_mm_extract_epi16(index, 0)), cell_at(_mm_extract_epi16(index, 1)),
                cell_at(_mm_extract_epi16(index, 2)), cell_at(_mm_extract_epi16(index, 3)),
                cell_at(_mm_extract_epi16(index, 4)), cell_at(_mm_extract_epi16(index, 5)),
                cell_at(_mm_extract_epi16(index, 6)), cell_at(_mm_extract_epi16(index, 7)),
            };
            if (!all_full(c)) {
                p += 2 * put_prefix(o, c, 8);
                goto done;
            }
            put_group(o, c);
            p += 16;
        }
    done:
        in = p;
        out = o;
    }

    // ASCII is copied as in the other direction.
    template <bool NulIsPlain>
    static void ascii_run(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                          const unsigned char *out_end)
    {
        utf8_to_gb2312::Sse2::ascii_run<NulIsPlain>(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::gb2312_to_utf8

namespace icv {
extern const Gb2312ToUtf8Kernel gb2312_to_utf8_sse2 =
    kernels::gb2312_to_utf8::make_kernel<kernels::gb2312_to_utf8::Sse2>("sse2",
                                                                        kernels::Isa::sse2);
}
