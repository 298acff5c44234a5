// The AVX-512 kernel (F, BW, VL, VBMI2): sixty-four ASCII units packed to
// sixty-four bytes at a time; anything else in batches of thirty-two, each
// converted in registers without a branch on the kind of its units: their
// 16-bit values (the byte of an ASCII unit, the cell of any other), the
// bytes to keep compressed together (VBMI2) and stored under a byte mask,
// so that nothing past what is converted is written and no store needs a
// tail put back.  Under //IGNORE the units to drop are left out by the same
// mask, so that text with many of them costs little more than text without.

// GCC 12 takes the undefined values some of these intrinsics start from
// for uninitialized ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/internal_to_gb2312/cells.h"
#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

constexpr int BATCH = 32;             // units
constexpr long BATCH_IN = 4 * BATCH;  // bytes of input
constexpr long BATCH_OUT = 2 * BATCH; // bytes of room, at most

// The cells of the thirty-two units at p (see cells_of_eight); on the CPU
// measured this is also faster than cells put together in general
// registers or on the stack (docs/gconv.md).
inline __m512i cells_at(const unsigned char *p)
{
    const __m256i lo = _mm256_set_m128i(cells_of_eight(p + 32), cells_of_eight(p));
    const __m256i hi = _mm256_set_m128i(cells_of_eight(p + 96), cells_of_eight(p + 64));
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// Thirty-two units at p converted in registers.
struct Batch {
    __m512i bytes;  // the bytes kept, in order, from the first
    uint64_t keep;  // of the units' 16-bit values, which bytes (bit i: byte i)
    uint32_t plain; // which units are plain (bit k: unit k)
};

// Thirty-two units at p, whose cells (cells_at) are `cells`.
inline Batch batch_of(const unsigned char *p, __m512i cells)
{
    const __m512i x0 = _mm512_loadu_si512(p);
    const __m512i x1 = _mm512_loadu_si512(p + 64);
    const __m512i ascii_end = _mm512_set1_epi32(0x80), bmp_end = _mm512_set1_epi32(0x10000);
    const __mmask32 ascii = _mm512_kunpackw(_mm512_cmplt_epu32_mask(x1, ascii_end),
                                            _mm512_cmplt_epu32_mask(x0, ascii_end));
    const __mmask32 bmp = _mm512_kunpackw(_mm512_cmplt_epu32_mask(x1, bmp_end),
                                          _mm512_cmplt_epu32_mask(x0, bmp_end));
    // A full cell has bit 7 in its first byte, an empty one is {0, 0}.
    const __mmask32 plain = ascii | _mm512_mask_test_epi16_mask(bmp, cells, cells);
    // The low halves of the units, in order.
    const __m512i evens = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38,
                                           36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12,
                                           10, 8, 6, 4, 2, 0);
    const __m512i value =
        _mm512_mask_blend_epi16(ascii, cells, _mm512_permutex2var_epi16(x0, evens, x1));
    // Of a plain unit its first byte (bit 0 set, for NUL), and its second
    // unless it is ASCII (whose second byte is 0).
    const __m512i marked =
        _mm512_maskz_mov_epi16(plain, _mm512_or_si512(value, _mm512_set1_epi16(1)));
    const uint64_t keep = _mm512_test_epi8_mask(marked, marked);
    return {_mm512_maskz_compress_epi8(keep, value), keep, (uint32_t)plain};
}

inline Batch batch_at(const unsigned char *p) { return batch_of(p, cells_at(p)); }

// The first n bits, n up to 64.
inline uint64_t low_bits(unsigned n) { return n < 64 ? ((uint64_t)1 << n) - 1 : ~(uint64_t)0; }

// The bytes of b that `keep` keeps (b.keep or a part of it from its start)
// at o, and nothing past them.
inline void store_batch(unsigned char *&o, const Batch &b, uint64_t keep)
{
    const unsigned len = (unsigned)__builtin_popcountll(keep);
    _mm512_mask_storeu_epi8(o, (__mmask64)low_bits(len), b.bytes);
    o += len;
}

// Under //IGNORE, of the thirty-two units at p, how many of those that are
// not plain count: all but tag characters.
inline unsigned dropped_at(const unsigned char *p, uint32_t plain)
{
    if (plain == ~0u)
        return 0;
    const __m512i tag_block = _mm512_set1_epi32(0xE0000 >> 7);
    const __mmask32 tag = _mm512_kunpackw(
        _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(_mm512_loadu_si512(p + 64), 7), tag_block),
        _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(_mm512_loadu_si512(p), 7), tag_block));
    return (unsigned)__builtin_popcount(~(plain | (uint32_t)tag));
}

// The units at p, `left` bytes of them (at least a batch), packed to o
// while they are ASCII: sixty-four if there are, else thirty-two; how many
// (0: the first thirty-two are not all ASCII).  Room for sixty-four bytes
// assumed.
inline long ascii_run(const unsigned char *p, long left, unsigned char *o)
{
    const __m512i not_ascii = _mm512_set1_epi32(~0x7F);
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    if (_mm512_test_epi32_mask(_mm512_or_si512(a, b), not_ascii) != 0)
        return 0;
    // The packs work within 128-bit lanes: lane k holds units 4k..4k+3 of
    // a, b, c, d in turn.
    const __m512i ab = _mm512_packs_epi32(a, b);
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    if (left >= 8 * BATCH) {
        const __m512i c = _mm512_loadu_si512(p + 128), d = _mm512_loadu_si512(p + 192);
        if (_mm512_test_epi32_mask(_mm512_or_si512(c, d), not_ascii) == 0) {
            const __m512i packed = _mm512_packus_epi16(ab, _mm512_packs_epi32(c, d));
            _mm512_storeu_si512(o, _mm512_permutexvar_epi32(order, packed));
            return 2 * BATCH;
        }
    }
    const __m512i packed = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(ab, ab));
    _mm256_storeu_si256((__m256i *)o, _mm512_castsi512_si256(packed));
    return BATCH;
}

// While a batch of input and its room are left: sixty-four or thirty-two
// ASCII units at a time when there are, else batches; then the units left,
// as a batch.
// The cells of each batch are looked up before the one in front of it is
// converted and stored, so that those loads do not wait on that store.  Without Drop it stops in front of
// the first unit it leaves to the step, having converted the plain ones
// before it; with Drop it drops those and counts them.  p, o and dropped
// are the caller's locals (bulk_avx512): kept in registers, not reloaded
// after every store through o.
template <bool Drop>
__attribute__((always_inline)) inline void bulk_loop(const unsigned char *&p,
                                                     const unsigned char *end, unsigned char *&o,
                                                     const unsigned char *out_end,
                                                     size_t &dropped)
{
    // b stored, or the plain units in front of the first other one; false
    // when it stops there.
    const auto stored = [&](const Batch &b) {
        if (!Drop && b.plain != ~0u) {
            const unsigned n = (unsigned)__builtin_ctz(~b.plain);
            store_batch(o, b, b.keep & low_bits(2 * n));
            p += 4 * n;
            return false;
        }
        if (Drop)
            dropped += dropped_at(p, b.plain);
        store_batch(o, b, b.keep);
        p += BATCH_IN;
        return true;
    };
    while (end - p >= BATCH_IN && out_end - o >= BATCH_OUT) {
        if (const long n = ascii_run(p, end - p, o)) {
            p += 4 * n;
            o += n;
            continue;
        }
        // The cells of each batch are looked up before the batch in front
        // of it is converted and stored.
        __m512i cells = cells_at(p);
        while (end - p >= 2 * BATCH_IN && out_end - o >= 2 * BATCH_OUT) {
            const __m512i next = cells_at(p + BATCH_IN);
            const Batch b = batch_of(p, cells);
            if (!stored(b))
                return;
            cells = next;
            if (b.keep == 0x5555555555555555u)
                break; // thirty-two ASCII units: perhaps many more
        }
        if (!stored(batch_of(p, cells)))
            return;
    }
    // Fewer units than a batch left, and room for them: a batch of its own,
    // the units past the input taken as ones to leave (0xFFFFFFFF, not a
    // tag character), none of them read from the input.
    const long left = end - p;
    if (left == 0 || left >= BATCH_IN || out_end - o < left / 2)
        return;
    const unsigned n = (unsigned)left / 4;
    const uint32_t in_input = (uint32_t)low_bits(n);
    const __m512i beyond = _mm512_set1_epi32(-1);
    alignas(64) unsigned char units[BATCH_IN];
    _mm512_store_si512(units, _mm512_mask_loadu_epi32(beyond, (__mmask16)in_input, p));
    _mm512_store_si512(units + 64,
                       _mm512_mask_loadu_epi32(beyond, (__mmask16)(in_input >> 16), p + 64));
    const Batch b = batch_at(units);
    if (!Drop) {
        const unsigned plain = (unsigned)__builtin_ctz(~b.plain);
        store_batch(o, b, b.keep & low_bits(2 * plain));
        p += 4 * plain;
        return;
    }
    dropped += dropped_at(units, b.plain | ~in_input);
    store_batch(o, b, b.keep);
    p = end;
}

template <bool Drop>
void bulk_avx512(const unsigned char *&p_ref, const unsigned char *end, unsigned char *&o_ref,
                 const unsigned char *out_end, size_t &dropped_ref)
{
    const unsigned char *p = p_ref;
    unsigned char *o = o_ref;
    size_t dropped = 0;
    bulk_loop<Drop>(p, end, o, out_end, dropped);
    p_ref = p;
    o_ref = o;
    dropped_ref += dropped;
}

} // namespace

// The units after the last whole batch are converted as a batch too.
extern const InternalToGb2312Kernel internal_to_gb2312_avx512 =
    make_kernel<bulk_avx512<false>, bulk_avx512<true>>("avx512", kernels::Isa::avx512, 0);

} // namespace icv
