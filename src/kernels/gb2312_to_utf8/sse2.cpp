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
        han_group_loop(in, end, out, out_end, [](const unsigned char *&p, unsigned char *&o) {
            // First bytes (low byte of each lane) A1..F7, second bytes
            // A1..FE, taken less A1.
            const __m128i limit = _mm_set1_epi16(0x5D56);
            const __m128i t =
                _mm_sub_epi8(_mm_loadu_si128((const __m128i *)p), _mm_set1_epi8((char)0xA1));
            const unsigned in_range =
                (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, limit), limit));
            alignas(16) uint16_t index[8];
            _mm_store_si128((__m128i *)index,
                            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(t, _mm_set1_epi16(0xFF)),
                                                          _mm_set1_epi16(94)),
                                          _mm_srli_epi16(t, 8)));
            const unsigned chars =
                in_range != 0xFFFF ? (unsigned)__builtin_ctz(~in_range) / 2 : 8;
            return put_group_of<8>(p, o, chars, [&index](unsigned k) { return index[k]; });
        });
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
