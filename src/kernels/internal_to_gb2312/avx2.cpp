// The AVX2 kernel: thirty-two ASCII units packed to thirty-two bytes at a
// time; anything else in groups of eight converted without a branch on the
// kind of each unit, so that text mixing ASCII and Han in short runs costs
// no mispredicted branches.
#include <immintrin.h>

#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

inline bool all_ascii(__m256i v)
{
    return _mm256_testz_si256(v, _mm256_set1_epi32(~0x7F)) != 0;
}

// While 32 bytes of input and 16 of room are left: thirty-two ASCII units
// at a time when there are, else eight; it stops in front of the first unit
// it leaves to the step.
void bulk_avx2(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
               const unsigned char *out_end)
{
    while (end - p >= 32 && out_end - o >= 16) {
        if (end - p >= 128 && out_end - o >= 32) {
            const __m256i a = _mm256_loadu_si256((const __m256i *)p);
            const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
            const __m256i c = _mm256_loadu_si256((const __m256i *)(p + 64));
            const __m256i d = _mm256_loadu_si256((const __m256i *)(p + 96));
            if (all_ascii(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)))) {
                // The packs work within 128-bit lanes: bytes come out as
                // units 0-3 of a, b, c, d, then units 4-7 of each.
                const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b),
                                                           _mm256_packs_epi32(c, d));
                const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
                _mm256_storeu_si256((__m256i *)o, _mm256_permutevar8x32_epi32(packed, order));
                p += 128;
                o += 32;
                continue;
            }
        }
        if (!convert_units(p, o, 8))
            return;
    }
}

void run_avx2(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft)
{
    run_loop(in, inleft, out, outleft, bulk_avx2);
}

} // namespace

extern const InternalToGb2312Kernel internal_to_gb2312_avx2 = {"avx2", kernels::Isa::avx2,
                                                               run_avx2};

} // namespace icv
