// The kernel for x86 CPUs with AVX2.
#include <immintrin.h>

#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/ssse3.h"
#include "kernels/utf8_to_gb2312/window_pairs.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// Pairs of windows of both kinds of characters; the SSSE3 kernel's Han
// groups; ASCII 32 bytes at a time.
struct Avx2 : Ssse3 {
    // Having a member of this name and signature is what satisfies HasMixedWindows: runs then
    // calls it ahead of the Han groups, and make_kernel fills the windows entry instead of leaving
    // it null.
    template <bool NulIsPlain, bool GoesOn, bool Transliterating = false>
    [[gnu::always_inline]] static void mixed_windows(const unsigned char *&p,
                                                     const unsigned char *end, unsigned char *&o,
                                                     const unsigned char *out_end,
                                                     const NonIdenticalReplacement *rep)
    {
        window_pairs<NulIsPlain, GoesOn, Transliterating>(p, end, o, out_end, rep);
    }

    // 32 bytes at a time, the end of a run from the block already loaded.
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void ascii_run(const unsigned char *&p, const unsigned char *end,
                                                 unsigned char *&o, const unsigned char *out_end)
    {
        while (end - p >= 32 && out_end - o >= 32) {
            const __m256i v = _mm256_loadu_si256((const __m256i *)p);
            // Bit i is set when byte i has bit 7 set, so zero means that the whole block is ASCII.
            unsigned stop = (unsigned)_mm256_movemask_epi8(v);
            if (!NulIsPlain)
                stop |= (unsigned)_mm256_movemask_epi8(
                    _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
            if (stop != 0) {
                // With the first stop at byte 21, the low 16 bytes are stored whole, k drops to 5
                // and copy_short moves the other five.
                unsigned k = (unsigned)__builtin_ctz(stop);
                if (k >= 16) {
                    _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(v));
                    p += 16;
                    o += 16;
                    k -= 16;
                }
                // copy_short needs k above 0; k is 0 when the stop is at byte 0 or 16. Its 16
                // readable bytes at p are there even after the step of 16, since the block had 32.
                if (k != 0) {
                    copy_short(o, p, k);
                    p += k;
                    o += k;
                }
                return;
            }
            _mm256_storeu_si256((__m256i *)o, v);
            p += 32;
            o += 32;
        }
        // Fewer than 32 bytes of input or of room are left, possibly from the start, as the caller
        // checks for only 16 of each.
        Sse2::ascii_run<NulIsPlain>(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

namespace icv {
// A const object at namespace scope has internal linkage by default; extern lets the registry's
// file refer to this one.
extern const Utf8ToGb2312Kernel utf8_to_gb2312_avx2 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Avx2>("avx2",
                                                                        kernels::Isa::avx2);
}
