// The AVX2 kernel: thirty-two ASCII units packed to thirty-two bytes at a
// time; anything else in groups of eight converted without a branch on the
// kind of each unit, two groups at a time where it can, so that text mixing
// ASCII and Han in short runs costs no mispredicted branches.  Under
// //IGNORE the groups with units to drop are converted in registers too.
#include <immintrin.h>

#include "kernels/internal_to_gb2312/cells.h"
#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

inline bool all_ascii(__m256i v)
{
    return _mm256_testz_si256(v, _mm256_set1_epi32(~0x7F)) != 0;
}

// For each set of ASCII units among eight (bit k: unit k), the shuffle that
// keeps the low byte of an ASCII unit's 16-bit value and both bytes of any
// other's, in order.
struct Compaction {
    alignas(16) unsigned char shuffle[256][16];
};

constexpr Compaction make_compaction()
{
    Compaction c{};
    for (unsigned m = 0; m < 256; m++) {
        unsigned n = 0;
        for (unsigned k = 0; k < 8; k++) {
            c.shuffle[m][n++] = (unsigned char)(2 * k);
            if (!(m >> k & 1))
                c.shuffle[m][n++] = (unsigned char)(2 * k + 1);
        }
        while (n < 16)
            c.shuffle[m][n++] = 0x80;
    }
    return c;
}

constexpr Compaction compaction = make_compaction();

// Under //IGNORE, for a group with units to drop: for each set of bytes
// among eight (bit k: byte k), the shuffle that keeps those in order; and
// for each k up to 16, the shuffles that move sixteen bytes k places up and
// k places down.
struct Dropping {
    alignas(16) unsigned char keep[256][16];
    alignas(16) unsigned char up[17][16];
    alignas(16) unsigned char down[17][16];
};

constexpr Dropping make_dropping()
{
    Dropping d{};
    for (unsigned m = 0; m < 256; m++) {
        unsigned n = 0;
        for (unsigned k = 0; k < 8; k++)
            if (m >> k & 1)
                d.keep[m][n++] = (unsigned char)k;
        while (n < 16)
            d.keep[m][n++] = 0x80;
    }
    for (unsigned k = 0; k <= 16; k++)
        for (unsigned i = 0; i < 16; i++) {
            d.up[k][i] = i < k ? 0x80 : (unsigned char)(i - k);
            d.down[k][i] = i + k < 16 ? (unsigned char)(i + k) : 0x80;
        }
    return d;
}

constexpr Dropping dropping = make_dropping();

// The first len (up to 16) bytes of v at o, and nothing past them.
inline void store_exact(unsigned char *o, __m128i v, unsigned len)
{
    if (len >= 8) {
        _mm_storel_epi64((__m128i *)o, v);
        const __m128i last =
            _mm_shuffle_epi8(v, _mm_load_si128((const __m128i *)dropping.down[len - 8]));
        _mm_storel_epi64((__m128i *)(o + len - 8), last);
        return;
    }
    const uint64_t w = (uint64_t)_mm_cvtsi128_si64(v);
    if (len >= 4) {
        const uint32_t first = (uint32_t)w, last = (uint32_t)(w >> 8 * (len - 4));
        memcpy(o, &first, 4);
        memcpy(o + len - 4, &last, 4);
    } else if (len >= 2) {
        const uint16_t first = (uint16_t)w, last = (uint16_t)(w >> 8 * (len - 2));
        memcpy(o, &first, 2);
        memcpy(o + len - 2, &last, 2);
    } else if (len == 1) {
        *o = (unsigned char)w;
    }
}

inline __m128i halves_packed(__m256i v)
{
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Eight units at p converted in registers: their bytes, how many, and
// whether every unit is plain; from dropping_group_at, how many of those it
// drops count (added to the total when the group is made: every group made
// is stored).
struct Group {
    __m128i bytes;
    unsigned len;
    bool plain;
    unsigned dropped = 0;
};

// Eight units at p in registers: the units; per unit, 16 bits each, whether
// it is ASCII and whether it is plain (ASCII, or a BMP code point with a
// full cell), and whether all are; which are ASCII (bit k: unit k); and
// each one's 16-bit value, the byte of an ASCII unit or the cell.
struct Units {
    __m256i x;
    __m128i ascii16, plain16;
    bool plain;
    unsigned ascii_bits;
    __m128i value;
};

inline Units units_at(const unsigned char *p)
{
    const __m256i x = _mm256_loadu_si256((const __m256i *)p);
    const __m256i zero = _mm256_setzero_si256();
    const __m128i cells = cells_of_eight(p);
    const __m256i ascii = _mm256_cmpeq_epi32(_mm256_and_si256(x, _mm256_set1_epi32(~0x7F)), zero);
    const __m256i bmp = _mm256_cmpeq_epi32(_mm256_and_si256(x, _mm256_set1_epi32(~0xFFFF)), zero);
    const __m128i ascii16 = halves_packed(ascii);
    const __m128i full = _mm_andnot_si128(_mm_cmpeq_epi16(cells, _mm_setzero_si128()),
                                          halves_packed(bmp));
    const __m128i plain16 = _mm_or_si128(ascii16, full);
    const bool plain = _mm_movemask_epi8(plain16) == 0xFFFF;
    const unsigned ascii_bits = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(ascii));
    // An ASCII unit's value is its byte; the others' are blended away.
    const __m128i units16 = _mm_packus_epi32(_mm256_castsi256_si128(x),
                                             _mm256_extracti128_si256(x, 1));
    return {x, ascii16, plain16, plain, ascii_bits, _mm_blendv_epi8(cells, units16, ascii16)};
}

inline Group group_at(const unsigned char *p)
{
    const Units u = units_at(p);
    const __m128i order = _mm_load_si128((const __m128i *)compaction.shuffle[u.ascii_bits]);
    return {_mm_shuffle_epi8(u.value, order), 16 - (unsigned)__builtin_popcount(u.ascii_bits),
            u.plain};
}

// Under //IGNORE, eight units at p with some to drop: the bytes of the
// others as group_at writes them, in order, and how many of the dropped
// ones count (all but tag characters).
inline Group dropping_group_at(const unsigned char *p)
{
    const Units u = units_at(p);
    const __m128i ascii16 = u.ascii16, plain16 = u.plain16, value = u.value;
    const __m256i tag =
        _mm256_cmpeq_epi32(_mm256_srli_epi32(u.x, 7), _mm256_set1_epi32(0xE0000 >> 7));
    // Of each unit kept, its first byte; its second unless it is ASCII.
    const __m128i kept = _mm_and_si128(
        plain16, _mm_or_si128(_mm_set1_epi16(0x00FF), _mm_xor_si128(ascii16, _mm_set1_epi8(-1))));
    const unsigned keep = (unsigned)_mm_movemask_epi8(kept);
    const unsigned low = keep & 0xFF, high = keep >> 8;
    const unsigned low_len = (unsigned)__builtin_popcount(low);
    const __m128i first =
        _mm_shuffle_epi8(value, _mm_load_si128((const __m128i *)dropping.keep[low]));
    const __m128i second = _mm_shuffle_epi8(
        _mm_shuffle_epi8(value, _mm_add_epi8(_mm_load_si128((const __m128i *)dropping.keep[high]),
                                             _mm_set1_epi8(8))),
        _mm_load_si128((const __m128i *)dropping.up[low_len]));
    const unsigned plain_bits =
        (unsigned)_mm_movemask_epi8(_mm_packs_epi16(plain16, plain16)) & 0xFF;
    const unsigned tag_bits = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(tag));
    return {_mm_or_si128(first, second), (unsigned)__builtin_popcount(keep), u.plain,
            (unsigned)__builtin_popcount(~(plain_bits | tag_bits) & 0xFF)};
}

// Sixteen units at p, two groups converted as group_at does, in one
// register of two lanes: lane k is group k.
struct Pair {
    __m256i bytes;
    unsigned len0, len1;
    bool plain;
};

// Per unit of two groups of eight, 16 bits each, group k in lane k.
inline __m256i pair_packed(__m256i a, __m256i b, bool saturate)
{
    const __m256i packed = saturate ? _mm256_packus_epi32(a, b) : _mm256_packs_epi32(a, b);
    // The packs work within lanes: units 0-3 of a, of b, then 4-7 of each.
    return _mm256_permute4x64_epi64(packed, 0xD8);
}

inline Pair pair_at(const unsigned char *p)
{
    const __m256i x0 = _mm256_loadu_si256((const __m256i *)p);
    const __m256i x1 = _mm256_loadu_si256((const __m256i *)(p + 32));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cells = _mm256_set_m128i(cells_of_eight(p + 32), cells_of_eight(p));
    const __m256i not_ascii = _mm256_set1_epi32(~0x7F), not_bmp = _mm256_set1_epi32(~0xFFFF);
    const __m256i ascii0 = _mm256_cmpeq_epi32(_mm256_and_si256(x0, not_ascii), zero);
    const __m256i ascii1 = _mm256_cmpeq_epi32(_mm256_and_si256(x1, not_ascii), zero);
    const __m256i ascii16 = pair_packed(ascii0, ascii1, false);
    const __m256i bmp16 = pair_packed(_mm256_cmpeq_epi32(_mm256_and_si256(x0, not_bmp), zero),
                                      _mm256_cmpeq_epi32(_mm256_and_si256(x1, not_bmp), zero),
                                      false);
    const __m256i full = _mm256_andnot_si256(_mm256_cmpeq_epi16(cells, zero), bmp16);
    const bool plain = _mm256_movemask_epi8(_mm256_or_si256(ascii16, full)) == -1;
    const unsigned bits0 = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(ascii0));
    const unsigned bits1 = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(ascii1));
    const __m256i value = _mm256_blendv_epi8(cells, pair_packed(x0, x1, true), ascii16);
    const __m256i order =
        _mm256_set_m128i(_mm_load_si128((const __m128i *)compaction.shuffle[bits1]),
                         _mm_load_si128((const __m128i *)compaction.shuffle[bits0]));
    return {_mm256_shuffle_epi8(value, order), 16 - (unsigned)__builtin_popcount(bits0),
            16 - (unsigned)__builtin_popcount(bits1), plain};
}

// g, the last group, stored exactly: nothing written past its bytes.
inline void finish_group(const unsigned char *&p, unsigned char *&o, const Group &g)
{
    store_exact(o, g.bytes, g.len);
    o += g.len;
    p += 32;
}

// Under //IGNORE, at a group with a unit to drop, 32 bytes of input and 16
// of room left: while units to drop come often, groups converted the
// dropping way and stored 16 bytes wide without a branch on their kind,
// until sixteen in a row have none.  Each store's tail is covered by the
// next one; what the room held past the output, as it was, is kept in a
// register along the way, and the last group is stored with it, so that in
// the end nothing past the output has changed.
void drop_run(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
              const unsigned char *out_end, size_t &dropped)
{
    Group g = dropping_group_at(p);
    dropped += g.dropped;
    __m128i was = _mm_loadu_si128((const __m128i *)o);
    unsigned clean = 0;
    while (clean < 16 && end - p >= 64 && out_end - o >= 32) {
        const Group next = dropping_group_at(p + 32);
        dropped += next.dropped;
        _mm_storeu_si128((__m128i *)o, g.bytes);
        // No store has reached the 16 bytes after g's.
        const __m128i after = _mm_loadu_si128((const __m128i *)(o + 16));
        was = _mm_or_si128(
            _mm_shuffle_epi8(was, _mm_load_si128((const __m128i *)dropping.down[g.len])),
            _mm_shuffle_epi8(after, _mm_load_si128((const __m128i *)dropping.up[16 - g.len])));
        o += g.len;
        p += 32;
        clean = next.plain ? clean + 1 : 0;
        g = next;
    }
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i in_g = _mm_cmpgt_epi8(_mm_set1_epi8((char)g.len), index);
    _mm_storeu_si128((__m128i *)o, _mm_blendv_epi8(was, g.bytes, in_g));
    o += g.len;
    p += 32;
}

// While 32 bytes of input and 16 of room are left: thirty-two ASCII units
// at a time when there are, else eight.  A group of eight is stored 16
// bytes wide, its tail overwritten by the next group's store; so a group is
// stored that way only once the group after it is known to be stored too,
// and otherwise exactly.  It stops in front of the first unit it leaves to
// the step, or with AtGroup at the start of its group.
template <bool AtGroup>
void bulk_avx2(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
               const unsigned char *out_end, size_t &)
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
        Group g = group_at(p);
        if (!g.plain) {
            // The plain units in front of the one it leaves.
            if (!AtGroup)
                convert_units(p, o, 8);
            return;
        }
        // g is plain and not stored; p is at its units.  The loops leave
        // in front of a group that is not plain or all ASCII; the first
        // takes two groups at a time while both are plain and the first of
        // them is not all ASCII.
        while (end - p >= 96 && out_end - o >= 48) {
            const Pair next = pair_at(p + 32);
            if (!next.plain | (next.len0 == 8))
                break;
            _mm_storeu_si128((__m128i *)o, g.bytes);
            o += g.len;
            _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(next.bytes));
            o += next.len0;
            p += 64;
            g = {_mm256_extracti128_si256(next.bytes, 1), next.len1, true};
        }
        while (end - p >= 64 && out_end - o >= 32) {
            const Group next = group_at(p + 32);
            if (!next.plain | (next.len == 8)) {
                if (next.plain) {
                    // Eight ASCII units next, stored by the loop above at
                    // least eight bytes wide, which covers the tail of g.
                    _mm_storeu_si128((__m128i *)o, g.bytes);
                    o += g.len;
                    p += 32;
                    goto stored;
                }
                break;
            }
            _mm_storeu_si128((__m128i *)o, g.bytes);
            o += g.len;
            p += 32;
            g = next;
        }
        finish_group(p, o, g);
    stored:;
    }
}

// Under //IGNORE: the loop above, and where it stops at a group with a unit
// to drop with 32 bytes of input and 16 of room left, drop_run; then the
// loop above again.
void bulk_avx2_dropping(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                        const unsigned char *out_end, size_t &dropped)
{
    for (;;) {
        bulk_avx2<true>(p, end, o, out_end, dropped);
        if (end - p < 32 || out_end - o < 16)
            return;
        drop_run(p, end, o, out_end, dropped);
    }
}

} // namespace

// Fewer than 32 bytes of input are left to the run.
extern const InternalToGb2312Kernel internal_to_gb2312_avx2 =
    make_kernel<bulk_avx2<false>, bulk_avx2_dropping>("avx2", kernels::Isa::avx2, 7);

} // namespace icv
