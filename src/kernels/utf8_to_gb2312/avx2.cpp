// The kernel for x86 CPUs with AVX2.
#include <immintrin.h>

#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/sse2.h"
#include "kernels/utf8_to_gb2312/ssse3.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

struct Avx2 {
    [[gnu::always_inline]] static void han_groups(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                           const unsigned char *out_end)
    {
        han_groups_of_five(p, end, o, out_end);
    }
    // 32 bytes at a time, then 16.
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void ascii_run(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                          const unsigned char *out_end)
    {
        while (end - p >= 32 && out_end - o >= 32) {
            const __m256i v = _mm256_loadu_si256((const __m256i *)p);
            unsigned stop = (unsigned)_mm256_movemask_epi8(v);
            if (!NulIsPlain)
                stop |= (unsigned)_mm256_movemask_epi8(
                    _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
            if (stop != 0)
                break;
            _mm256_storeu_si256((__m256i *)o, v);
            p += 32;
            o += 32;
        }
        Sse2::ascii_run<NulIsPlain>(p, end, o, out_end);
    }

    template <bool NulIsPlain>
    [[gnu::always_inline]] static void bulk(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                     const unsigned char *out_end)
    {
        han_and_ascii_runs<Avx2, NulIsPlain>(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_avx2 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Avx2>("avx2",
                                                                        kernels::Isa::avx2);
}
