// Bulk conversion of the characters for which every policy of the engine is
// idle: ASCII (copied in runs) and the two- and three-byte UTF-8 sequences
// whose code point GB2312 has.  It stops in front of anything else (another
// lead byte, a broken or overlong sequence, a character GB2312 lacks, a NUL
// when NUL is not plain text, a character whose output does not fit), so the
// engine's step handles that character with the full semantics; what it does
// convert comes out exactly as the step would write it.
#ifndef ICV_UTF8_TO_GB2312_FAST_PATH_H
#define ICV_UTF8_TO_GB2312_FAST_PATH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encodings/gb2312_tables.h"

namespace icv {

// Number of leading bytes of p[0..n) that are ASCII (and not NUL unless
// nul_is_plain); n > 0 and p[0] is such a byte.
inline size_t ascii_run_length(const unsigned char *p, size_t n, bool nul_is_plain)
{
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (n - k >= 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(p + k));
        unsigned stop = (unsigned)_mm_movemask_epi8(v);
        if (!nul_is_plain)
            stop |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
        if (stop != 0)
            return k + (size_t)__builtin_ctz(stop);
        k += 16;
    }
#endif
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

inline void utf8_to_gb2312_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                               size_t &outleft, bool nul_is_plain)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + inleft;
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;

    // Overlong forms index the same cells as the shortest form, exactly as
    // the full step maps them; those of ASCII and NUL hit empty cells and
    // are left to the step, like every character without a cell.
    for (;;) {
        while (end - p >= 14 && out_end - o >= 8) {
            // Four three-byte characters at once: the common case of Han text.
            const uint64_t w0 = load_le64(p), w1 = load_le64(p + 6);
            if ((w0 & 0xC0C0F0C0C0F0u) != 0x8080E08080E0u ||
                (w1 & 0xC0C0F0C0C0F0u) != 0x8080E08080E0u)
                break;
            const unsigned char *c0 = three_byte_cell(w0), *c1 = three_byte_cell(w0 >> 24);
            const unsigned char *c2 = three_byte_cell(w1), *c3 = three_byte_cell(w1 >> 24);
            if ((c0[0] == 0) | (c1[0] == 0) | (c2[0] == 0) | (c3[0] == 0))
                break;
            memcpy(o, c0, 2);
            memcpy(o + 2, c1, 2);
            memcpy(o + 4, c2, 2);
            memcpy(o + 6, c3, 2);
            p += 12;
            o += 8;
        }
        if (end - p >= 8 && out_end - o >= 4) {
            // Two three-byte characters at once.
            const uint64_t w = load_le64(p);
            if ((w & 0xC0C0F0C0C0F0u) == 0x8080E08080E0u) {
                const unsigned char *first = three_byte_cell(w);
                const unsigned char *second = three_byte_cell(w >> 24);
                if (first[0] != 0 && second[0] != 0) {
                    memcpy(o, first, 2);
                    memcpy(o + 2, second, 2);
                    p += 6;
                    o += 4;
                    continue;
                }
            }
        } else if (end - p < 4 || out_end - o < 2) {
            break;
        }

        // One character; four input bytes and two output bytes are left.
        const uint32_t x = load_le32(p);
        if ((x & 0xC0C0F0) == 0x8080E0) { // E0..EF and two continuation bytes
            const unsigned char *cell = three_byte_cell(x);
            if (cell[0] == 0)
                goto done;
            memcpy(o, cell, 2);
            p += 3;
            o += 2;
        } else if ((x & 0x80) == 0) {
            if ((x & 0xFF) == 0 && !nul_is_plain)
                goto done;
            const size_t in_room = (size_t)(end - p), out_room = (size_t)(out_end - o);
            const size_t n =
                ascii_run_length(p, in_room < out_room ? in_room : out_room, nul_is_plain);
            memcpy(o, p, n);
            p += n;
            o += n;
        } else if ((x & 0xC0E0) == 0x80C0 && (x & 0x1E) != 0) { // C2..DF and one continuation
            const unsigned char *cell = two_byte_cell(x);
            if (cell[0] == 0)
                goto done;
            memcpy(o, cell, 2);
            p += 2;
            o += 2;
        } else {
            goto done;
        }
    }

    // The last bytes of the input or of the output room: one character at a
    // time with explicit bounds.
    while (p < end && o < out_end) {
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            if (b0 == 0 && !nul_is_plain)
                break;
            *o++ = (unsigned char)b0;
            p++;
            continue;
        }
        unsigned u;
        size_t len;
        if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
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

} // namespace icv

#endif
