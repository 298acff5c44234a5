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

inline void utf8_to_gb2312_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                               size_t &outleft, bool nul_is_plain)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + inleft;
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;

    while (p < end && o < out_end) {
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            if (b0 == 0 && !nul_is_plain)
                break;
            const size_t room = (size_t)(end - p) < (size_t)(out_end - o) ? (size_t)(end - p)
                                                                          : (size_t)(out_end - o);
            const size_t n = ascii_run_length(p, room, nul_is_plain);
            memcpy(o, p, n);
            p += n;
            o += n;
            continue;
        }
        unsigned u;
        size_t len;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (end - p < 3)
                break;
            const unsigned b1 = p[1], b2 = p[2];
            if (((b1 & 0xC0) != 0x80) | ((b2 & 0xC0) != 0x80))
                break;
            u = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
            len = 3;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (end - p < 2)
                break;
            const unsigned b1 = p[1];
            if ((b1 & 0xC0) != 0x80)
                break;
            u = (b0 & 0x1F) << 6 | (b1 & 0x3F);
            len = 2;
        } else {
            break;
        }
        // 0 also for overlong forms of ASCII and NUL, which take the full step.
        const unsigned code = ucs4_to_gb2312_indexed(u);
        if (code == 0 || out_end - o < 2)
            break;
        o[0] = (unsigned char)(code >> 8);
        o[1] = (unsigned char)code;
        p += len;
        o += 2;
    }

    inleft -= (size_t)(p - in);
    outleft -= (size_t)(o - out);
    in = p;
    out = o;
}

} // namespace icv

#endif
