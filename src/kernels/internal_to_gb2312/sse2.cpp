// The SSE2 kernel: sixteen ASCII units packed to sixteen bytes at a time,
// in groups of four within other groups of sixteen, the rest unit by unit.
#include <emmintrin.h>

#include <initializer_list>

#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

inline bool all_ascii(__m128i v)
{
    const __m128i above = _mm_and_si128(v, _mm_set1_epi32(~0x7F));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) == 0xFFFF;
}

// While 64 bytes of input and 32 of room are left: sixteen units at a
// time, packed when all are ASCII, else four at a time, packed when ASCII
// or converted one by one; it stops in front of the first unit it leaves to
// the step, or with Drop drops it.
template <bool Drop>
void bulk_sse2(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
               const unsigned char *out_end, size_t &dropped)
{
    while (end - p >= 64 && out_end - o >= 32) {
        const __m128i a = _mm_loadu_si128((const __m128i *)p);
        const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
        const __m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
        const __m128i d = _mm_loadu_si128((const __m128i *)(p + 48));
        if (all_ascii(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) {
            const __m128i ab = _mm_packs_epi32(a, b);
            const __m128i cd = _mm_packs_epi32(c, d);
            _mm_storeu_si128((__m128i *)o, _mm_packus_epi16(ab, cd));
            p += 64;
            o += 16;
            continue;
        }
        // Room for sixteen two-byte characters is there: groups of four,
        // packed when ASCII.
        for (const __m128i x : {a, b, c, d}) {
            if (all_ascii(x)) {
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(x, x), x);
                const int bytes = _mm_cvtsi128_si32(packed);
                memcpy(o, &bytes, 4);
                p += 16;
                o += 4;
            } else if (Drop) {
                convert_or_drop_units(p, o, 4, dropped);
            } else if (!convert_units(p, o, 4)) {
                return;
            }
        }
    }
}

} // namespace

// Fewer than 64 bytes of input are left to the run.
extern const InternalToGb2312Kernel internal_to_gb2312_sse2 =
    make_kernel<bulk_sse2<false>, bulk_sse2<true>>("sse2", kernels::Isa::sse2, 15);

} // namespace icv
