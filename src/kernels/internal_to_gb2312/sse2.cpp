// The SSE2 kernel: sixteen ASCII units packed to sixteen bytes at a time,
// and the code points that GB2312 has looked up four at a time.
#include <emmintrin.h>

#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

inline bool all_ascii(__m128i v)
{
    const __m128i above = _mm_and_si128(v, _mm_set1_epi32(~0x7F));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) == 0xFFFF;
}

// While 64 bytes of input and 16 of room are left: groups of sixteen ASCII
// units, then groups of four BMP units that all have cells; it stops in front
// of a group of any other kind, which the run's single step then takes.
void bulk_sse2(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
               const unsigned char *out_end)
{
    while (end - p >= 64 && out_end - o >= 16) {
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
        // Four units of the BMP, each with a cell (ASCII has none): eight bytes.
        const __m128i high = _mm_and_si128(a, _mm_set1_epi32((int)0xFFFF0000u));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF)
            return;
        uint16_t cells[4];
        uint16_t lead_bits = 0x8080;
        for (int k = 0; k < 4; k++) {
            memcpy(&cells[k], kernels::utf8_to_gb2312::bmp_cells[load_unit(p + 4 * k)], 2);
            lead_bits &= cells[k];
        }
        // An empty cell is {0, 0}; every full one has bit 7 in both bytes.
        if ((lead_bits & 0x8080) != 0x8080)
            return;
        memcpy(o, cells, 8);
        p += 16;
        o += 8;
    }
}

void run_sse2(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft)
{
    run_loop(in, inleft, out, outleft, bulk_sse2);
}

} // namespace

extern const InternalToGb2312Kernel internal_to_gb2312_sse2 = {"sse2", kernels::Isa::sse2,
                                                               run_sse2};

} // namespace icv
