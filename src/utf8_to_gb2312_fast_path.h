// Bulk conversion of the characters for which every policy of the engine is
// idle: ASCII (copied in runs) and the two- and three-byte UTF-8 sequences
// whose code point GB2312 has; and, when the caller passes the replacement,
// the characters GB2312 lacks under the engine's default policy for them
// (each becomes the one-byte replacement and its input bytes are counted).
// It stops in front of anything else (another lead byte, a broken sequence,
// an overlong form, which is illegal input, a character GB2312 lacks under any other
// policy, a NUL when NUL is not plain text, a character whose output does not
// fit), so the engine's step handles that character with the full semantics;
// what it does convert comes out exactly as the step would write it.
#ifndef ICV_UTF8_TO_GB2312_FAST_PATH_H
#define ICV_UTF8_TO_GB2312_FAST_PATH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// SSSE3 is not in the x86-64 baseline: unless the build targets it, the
// kernel that needs it is compiled for it alone and chosen at run time.
#if defined(__SSSE3__)
#define ICV_FAST_PATH_SSSE3 1
#define ICV_FAST_PATH_DISPATCH 0
#elif defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ICV_FAST_PATH_SSSE3 1
#define ICV_FAST_PATH_DISPATCH 1
#else
#define ICV_FAST_PATH_SSSE3 0
#define ICV_FAST_PATH_DISPATCH 0
#endif
#if ICV_FAST_PATH_SSSE3
#include <tmmintrin.h>
#endif

#include "encodings/gb2312_tables.h"

namespace icv {

// Number of leading bytes of p[0..n) that are ASCII (and not NUL unless
// nul_is_plain); for builds without SSE2, whose loop has no vector run.
inline size_t ascii_run_length(const unsigned char *p, size_t n, bool nul_is_plain)
{
    size_t k = 0;
    while (k < n && p[k] < 0x80 && (nul_is_plain || p[k] != 0))
        k++;
    return k;
}

// Little-endian loads, lead byte lowest, whatever the host's byte order.
inline uint32_t load_le32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The index cell of a three-byte sequence E0..EF 80..BF 80..BF whose bytes
// are bits 0..23 of x, or of a two-byte sequence C2..DF 80..BF in bits 0..15.
// Blocks are addressed by bits 6..15 of the code point and cells by bits
// 0..5, which are the payload bits of the bytes, so the code point itself
// is never assembled.
inline const unsigned char *three_byte_cell(uint64_t x)
{
    return ucs4_gb2312_blocks[ucs4_gb2312_block_map[(x & 0x0F) << 6 | (x >> 8 & 0x3F)]]
                             [x >> 16 & 0x3F];
}
inline const unsigned char *two_byte_cell(uint32_t x)
{
    return ucs4_gb2312_blocks[ucs4_gb2312_block_map[x & 0x1F]][x >> 8 & 0x3F];
}

// The two bytes of an index cell as stored, lead byte first in memory; the
// cell is empty exactly when the lead byte lacks bit 7 (EUC-CN leads are
// A1..F7, an empty cell is {0, 0}).
inline uint16_t load_cell(const unsigned char *cell)
{
    uint16_t v;
    memcpy(&v, cell, sizeof v);
    return v;
}
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr uint16_t CELL_LEAD_BIT = 0x8000;
#else
constexpr uint16_t CELL_LEAD_BIT = 0x0080;
#endif

// Copies k bytes, 0 < k < 16, from p to o; 16 bytes at p are readable, only
// k bytes at o are written.
inline void copy_short(unsigned char *o, const unsigned char *p, size_t k)
{
    if (k >= 8) {
        memcpy(o, p, 8);
        memcpy(o + k - 8, p + k - 8, 8);
    } else if (k >= 4) {
        memcpy(o, p, 4);
        memcpy(o + k - 4, p + k - 4, 4);
    } else {
        o[0] = p[0];
        o[k / 2] = p[k / 2];
        o[k - 1] = p[k - 1];
    }
}

// The Han kernels convert groups of three-byte characters that all have
// cells, while 16 input bytes and 16 bytes of room are left.  The cells of a
// group are loaded before anything is stored, so a character without one
// leaves the output untouched.  A group that ends early (a character of
// another shape or without a cell) is converted up to there from the cells
// already loaded, and the kernel returns in front of that character.
constexpr uint64_t THREE_MASK = 0xC0C0F0C0C0F0u, THREE_BITS = 0x8080E08080E0u;

// A three-byte sequence in bits 0..23 of x is overlong (below U+0800, so
// illegal input) exactly when its lead is E0 and its second byte below A0:
// it would index the cell of a shorter form.
inline bool overlong_three(uint64_t x) { return (x & 0x200F) == 0; }

// Of the bit mask `shape` (bit i set where byte i of v fits the three-byte
// shape), clears the lead bits of overlong characters.  `payload` has 0x0F
// at each lead byte's place and 0x20 at the next one's; `leads` has the
// leads' bits.  A kernel then stops in front of an overlong character as in
// front of any byte that does not fit.
#if defined(__SSE2__)
inline unsigned without_overlong(__m128i v, unsigned shape, __m128i payload, unsigned leads)
{
    const unsigned zero = (unsigned)_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(v, payload), _mm_setzero_si128()));
    return shape & ~(zero & zero >> 1 & leads);
}
#endif

// The cells of a group, as loaded.
template <unsigned N>
struct Cells {
    uint16_t c[N];
};

// Of the group's first `chars` characters (all of the three-byte shape),
// converts those in front of the first without a cell.  The cells come by
// value: the copy that the loop indexes is this function's, so the group
// loop keeps its own in registers.
template <unsigned N>
inline void group_prefix(const unsigned char *&p, unsigned char *&o, Cells<N> cells,
                         unsigned chars)
{
    for (unsigned k = 0; k < chars && (cells.c[k] & CELL_LEAD_BIT); k++) {
        memcpy(o, &cells.c[k], 2);
        p += 3;
        o += 2;
    }
}

#if defined(__SSE2__)
// Two characters in each 64-bit half of v (bytes 0..5 and 8..13).  Per
// character the index of its block (bits 6..15 of the code point) and twice
// its cell number are shifted into 16-bit fields: block, cell of the first
// character, block, cell of the second.  Fields of a character without the
// three-byte shape still index within the tables.
inline Cells<4> four_cells(__m128i v)
{
    const __m128i f = _mm_or_si128(
        _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 6), _mm_set1_epi64x(0x3C0)),
                         _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x3F))),
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 1), _mm_set1_epi64x(0x7E0000)),
                         _mm_and_si128(v, _mm_set1_epi64x(0x3F00000000)))),
        _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 14), _mm_set1_epi64x(0x3C000000000)),
                     _mm_and_si128(_mm_slli_epi64(v, 9), _mm_set1_epi64x(0x7E000000000000))));
    const unsigned char *const blocks = &ucs4_gb2312_blocks[0][0][0];
    Cells<4> r;
    r.c[0] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(f, 0)] * 128u +
                       (unsigned)_mm_extract_epi16(f, 1));
    r.c[1] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(f, 2)] * 128u +
                       (unsigned)_mm_extract_epi16(f, 3));
    r.c[2] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(f, 4)] * 128u +
                       (unsigned)_mm_extract_epi16(f, 5));
    r.c[3] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(f, 6)] * 128u +
                       (unsigned)_mm_extract_epi16(f, 7));
    return r;
}
#endif

// Four characters per group.
inline void han_groups_portable(const unsigned char *&p, const unsigned char *end,
                                unsigned char *&o, const unsigned char *out_end)
{
    while (end - p >= 16 && out_end - o >= 16) {
#if defined(__SSE2__)
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p),
                                             _mm_loadl_epi64((const __m128i *)(p + 6)));
        const unsigned shape = without_overlong(
            v,
            (unsigned)_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi64x((long long)THREE_MASK)),
                               _mm_set1_epi64x((long long)THREE_BITS))),
            _mm_set1_epi64x(0x200F00200F), 0x0909);
        if (shape != 0xFFFF) {
            const unsigned chars = (shape & 0x7) != 0x7       ? 0
                                   : (shape & 0x3F) != 0x3F   ? 1
                                   : (shape & 0x700) != 0x700 ? 2
                                                              : 3;
            if (chars != 0)
                group_prefix(p, o, four_cells(v), chars);
            return;
        }
        const Cells<4> c = four_cells(v);
#else
        const uint64_t w0 = load_le64(p), w1 = load_le64(p + 6);
        auto han = [](uint64_t x) { return (x & 0xC0C0F0) == 0x8080E0 && !overlong_three(x); };
        const unsigned chars = !han(w0) ? 0 : !han(w0 >> 24) ? 1 : !han(w1) ? 2 : !han(w1 >> 24) ? 3 : 4;
        if (chars == 0)
            return;
        const Cells<4> c = {{load_cell(three_byte_cell(w0)), load_cell(three_byte_cell(w0 >> 24)),
                             load_cell(three_byte_cell(w1)), load_cell(three_byte_cell(w1 >> 24))}};
        if (chars != 4) {
            group_prefix(p, o, c, chars);
            return;
        }
#endif
        if (!(c.c[0] & c.c[1] & c.c[2] & c.c[3] & CELL_LEAD_BIT)) {
            group_prefix(p, o, c, 4);
            return;
        }
        for (unsigned k = 0; k < 4; k++)
            memcpy(o + 2 * k, &c.c[k], 2);
        p += 12;
        o += 8;
    }
}

#if ICV_FAST_PATH_SSSE3
#if ICV_FAST_PATH_DISPATCH
#define ICV_SSSE3_TARGET __attribute__((target("ssse3")))
#else
#define ICV_SSSE3_TARGET
#endif

// Five characters in the 16 bytes of v: pshufb puts the payload of each
// character's lead and first continuation byte in a 16-bit lane, where
// pmaddubsw weighs them into the block index, and twice the last byte's in
// another.
ICV_SSSE3_TARGET inline Cells<5> five_cells(__m128i v)
{
    const __m128i payload =
        _mm_and_si128(v, _mm_setr_epi8(0x0F, 0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F,
                                       0x3F, 0x3F, 0x0F, 0x3F, 0x3F, 0));
    const __m128i block = _mm_maddubs_epi16(
        _mm_shuffle_epi8(payload,
                         _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1)),
        _mm_set1_epi16(0x4001));
    const __m128i cell = _mm_shuffle_epi8(
        payload, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
    const __m128i cell2 = _mm_add_epi16(cell, cell);
    const unsigned char *const blocks = &ucs4_gb2312_blocks[0][0][0];
    Cells<5> r;
    r.c[0] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(block, 0)] * 128u +
                       (unsigned)_mm_extract_epi16(cell2, 0));
    r.c[1] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(block, 1)] * 128u +
                       (unsigned)_mm_extract_epi16(cell2, 1));
    r.c[2] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(block, 2)] * 128u +
                       (unsigned)_mm_extract_epi16(cell2, 2));
    r.c[3] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(block, 3)] * 128u +
                       (unsigned)_mm_extract_epi16(cell2, 3));
    r.c[4] = load_cell(blocks + ucs4_gb2312_block_map[_mm_extract_epi16(block, 4)] * 128u +
                       (unsigned)_mm_extract_epi16(cell2, 4));
    return r;
}

ICV_SSSE3_TARGET inline void han_groups_ssse3(const unsigned char *&p, const unsigned char *end,
                                              unsigned char *&o, const unsigned char *out_end)
{
    const __m128i mask = _mm_setr_epi8(
        (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0,
        (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0, (char)0xC0, (char)0xF0, (char)0xC0,
        (char)0xC0, 0);
    const __m128i bits = _mm_setr_epi8(
        (char)0xE0, (char)0x80, (char)0x80, (char)0xE0, (char)0x80, (char)0x80, (char)0xE0,
        (char)0x80, (char)0x80, (char)0xE0, (char)0x80, (char)0x80, (char)0xE0, (char)0x80,
        (char)0x80, 0);
    while (end - p >= 16 && out_end - o >= 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)p);
        const unsigned shape = without_overlong(
            v, (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), bits)),
            _mm_setr_epi8(0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0, 0x0F, 0x20, 0,
                          0),
            0x1249);
        if (shape != 0xFFFF) {
            // Whole characters of the shape before the first byte that is not.
            const unsigned chars = (unsigned)__builtin_ctz(~shape) / 3;
            if (chars != 0)
                group_prefix(p, o, five_cells(v), chars);
            return;
        }
        const Cells<5> c = five_cells(v);
        if (!(c.c[0] & c.c[1] & c.c[2] & c.c[3] & c.c[4] & CELL_LEAD_BIT)) {
            group_prefix(p, o, c, 5);
            return;
        }
        for (unsigned k = 0; k < 5; k++)
            memcpy(o + 2 * k, &c.c[k], 2);
        p += 15;
        o += 10;
    }
}
#endif

// The default policy for characters GB2312 lacks: each becomes `byte` and
// adds its length in bytes to `*count`.
struct NonIdenticalReplacement {
    size_t *count;
    unsigned char byte;
};

// Converts the len-byte character at p, which GB2312 lacks, by that policy.
inline void write_replacement(const NonIdenticalReplacement *rep, size_t len,
                              const unsigned char *&p, unsigned char *&o)
{
    *o++ = rep->byte;
    p += len;
    *rep->count += len;
}

template <bool NulIsPlain, bool Ssse3>
inline void utf8_to_gb2312_run_impl(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                                    size_t &outleft, const NonIdenticalReplacement *rep)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + inleft;
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;

    // Overlong forms would index the cells of their shortest forms; they
    // are illegal input and left to the step.  Nothing is written past the
    // characters converted.
    //
    // While 16 input bytes and 16 bytes of output room are left, no
    // character needs a bounds check of its own.
    while (end - p >= 16 && out_end - o >= 16) {
#if ICV_FAST_PATH_SSSE3
        if constexpr (Ssse3)
            han_groups_ssse3(p, end, o, out_end);
        else
#endif
            han_groups_portable(p, end, o, out_end);
        if (end - p < 16 || out_end - o < 16)
            break;
        const uint32_t x = load_le32(p);
        if ((x & 0x80) == 0) {
#if defined(__SSE2__)
            // A run of ASCII, 16 bytes at a time; it ends in front of a byte
            // with bit 7 set (or a NUL that is not plain text).
            size_t k;
            for (;;) {
                const __m128i v = _mm_loadu_si128((const __m128i *)p);
                unsigned stop = (unsigned)_mm_movemask_epi8(v);
                if (!NulIsPlain)
                    stop |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
                if (stop != 0) {
                    k = (size_t)__builtin_ctz(stop);
                    break;
                }
                _mm_storeu_si128((__m128i *)o, v);
                p += 16;
                o += 16;
                if (end - p < 16 || out_end - o < 16)
                    goto tail;
            }
            if (k == 0)
                goto done; // a NUL that is not plain text
            copy_short(o, p, k);
            p += k;
            o += k;
#else
            if (!NulIsPlain && (x & 0xFF) == 0)
                goto done;
            const size_t n = ascii_run_length(p, 16, NulIsPlain);
            memcpy(o, p, n);
            p += n;
            o += n;
#endif
        } else if ((x & 0xC0C0F0) == 0x8080E0) { // E0..EF and two continuation bytes
            if (overlong_three(x))
                goto done;
            const uint16_t c = load_cell(three_byte_cell(x));
            if (!(c & CELL_LEAD_BIT)) {
                // Without a cell: a character GB2312 lacks.
                if (rep == nullptr)
                    goto done;
                write_replacement(rep, 3, p, o);
                continue;
            }
            memcpy(o, &c, 2);
            p += 3;
            o += 2;
        } else if ((x & 0xC0E0) == 0x80C0) { // C0..DF and one continuation byte
            const uint16_t c = load_cell(two_byte_cell(x));
            if (!(c & CELL_LEAD_BIT)) {
                // C0 and C1 lead overlong forms of ASCII and NUL.
                if (rep == nullptr || (x & 0x1E) == 0)
                    goto done;
                write_replacement(rep, 2, p, o);
                continue;
            }
            memcpy(o, &c, 2);
            p += 2;
            o += 2;
        } else if (rep != nullptr && (x & 0xC0C0C0F8) == 0x808080F0 && (x & 0x3007) != 0) {
            // F0..F7 and three continuation bytes, above U+FFFF: GB2312 has
            // none of these (shorter values are overlong forms, illegal).
            write_replacement(rep, 4, p, o);
        } else {
            goto done;
        }
    }

#if defined(__SSE2__)
tail:
#endif
    // The last bytes of the input or of the output room: one character at a
    // time with explicit bounds.
    while (p < end && o < out_end) {
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            if (b0 == 0 && !NulIsPlain)
                break;
            *o++ = (unsigned char)b0;
            p++;
            continue;
        }
        unsigned u;
        size_t len;
        if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80 && (b0 != 0xE0 || p[1] >= 0xA0)) {
            u = (b0 & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            len = 3;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            u = (b0 & 0x1F) << 6 | (p[1] & 0x3Fu);
            len = 2;
        } else {
            break;
        }
        const unsigned char *cell = ucs4_gb2312_cell(u);
        if (cell[0] == 0 || out_end - o < 2)
            break;
        memcpy(o, cell, 2);
        p += len;
        o += 2;
    }

done:
    inleft -= (size_t)(p - in);
    outleft -= (size_t)(o - out);
    in = p;
    out = o;
}

template <bool NulIsPlain>
inline void utf8_to_gb2312_run_portable(const unsigned char *&in, size_t &inleft,
                                        unsigned char *&out, size_t &outleft,
                                        const NonIdenticalReplacement *rep)
{
    utf8_to_gb2312_run_impl<NulIsPlain, false>(in, inleft, out, outleft, rep);
}

#if ICV_FAST_PATH_SSSE3
// flatten inlines the SSSE3 kernel, which it is compiled for, into the loop.
template <bool NulIsPlain>
#if ICV_FAST_PATH_DISPATCH
__attribute__((target("ssse3"), flatten))
#endif
inline void utf8_to_gb2312_run_ssse3(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                                     size_t &outleft, const NonIdenticalReplacement *rep)
{
    utf8_to_gb2312_run_impl<NulIsPlain, true>(in, inleft, out, outleft, rep);
}
#endif

#if ICV_FAST_PATH_DISPATCH
// The CPU model that this asks about is filled in by a constructor that the
// compiler's runtime links into the module (or program), so it is read as is:
// a plain load, without a function-local static, whose thread-safe guard
// would make the module need libstdc++ and so load it into every process.
inline bool cpu_has_ssse3()
{
    return __builtin_cpu_supports("ssse3");
}
#endif

// NUL is plain text except in one-shot conversions, where the engine stops
// in front of it (or skips it).  rep == nullptr leaves every character
// GB2312 lacks to the step.
inline void utf8_to_gb2312_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                               size_t &outleft, bool nul_is_plain,
                               const NonIdenticalReplacement *rep)
{
#if ICV_FAST_PATH_DISPATCH
    const bool ssse3 = cpu_has_ssse3();
#else
    constexpr bool ssse3 = ICV_FAST_PATH_SSSE3;
#endif
#if ICV_FAST_PATH_SSSE3
    if (ssse3) {
        if (nul_is_plain)
            utf8_to_gb2312_run_ssse3<true>(in, inleft, out, outleft, rep);
        else
            utf8_to_gb2312_run_ssse3<false>(in, inleft, out, outleft, rep);
        return;
    }
#else
    (void)ssse3;
#endif
    if (nul_is_plain)
        utf8_to_gb2312_run_portable<true>(in, inleft, out, outleft, rep);
    else
        utf8_to_gb2312_run_portable<false>(in, inleft, out, outleft, rep);
}

} // namespace icv

#endif
