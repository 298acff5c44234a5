// How the gconv steps read and write one character: the rules of the C
// library's own EUC-CN conversion, which the steps stand in for.  They differ
// from the engine's readers on purpose: glibc reads any lead A1..FE, 8E or
// 8F with a second byte A1..FE as one unit, illegal as a whole when GB2312
// has no character there, while the engine's GB2312 reader accepts leads
// A1..F7 only.  The mapping itself is the engine's table.
#ifndef ICV_GCONV_RULES_H
#define ICV_GCONV_RULES_H

#include <stddef.h>

#include "encodings/GB2312.h"

namespace icv::euc_cn {

enum class Read { ok, illegal, incomplete };

struct Unit {
    Read read;
    unsigned len; // bytes the unit takes (illegal: the bytes skipped with it)
    unsigned code_point;
};

inline bool euc_byte(unsigned char b) { return b >= 0xA1 && b != 0xFF; }

// EUC's single shifts SS2 and SS3 lead two-byte units as A1..FE do (none of
// them a GB2312 character).
inline bool euc_lead(unsigned char b) { return euc_byte(b) || b == 0x8E || b == 0x8F; }

// One EUC-CN unit at p, with left > 0 bytes.
inline Unit read_euc_cn(const unsigned char *p, size_t left)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return {Read::ok, 1, b0};
    if (!euc_lead(b0))
        return {Read::illegal, 1, 0};
    if (left < 2)
        return {Read::incomplete, 0, 0};
    // A second byte outside A1..FE: only the lead is illegal, and that byte
    // starts the next unit.
    if (!euc_byte(p[1]))
        return {Read::illegal, 1, 0};
    unsigned u = 0;
    if (!gb2312::gb2312_to_ucs4(p, 2, &u))
        return {Read::illegal, 2, 0};
    return {Read::ok, 2, u};
}

// The UTF-8 form of a code point GB2312 has (below U+10000): 1..3 bytes.
inline unsigned utf8_length(unsigned u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

inline void put_utf8(unsigned u, unsigned char *o)
{
    if (u < 0x80) {
        o[0] = (unsigned char)u;
    } else if (u < 0x800) {
        o[0] = (unsigned char)(0xC0 | u >> 6);
        o[1] = (unsigned char)(0x80 | (u & 0x3F));
    } else {
        o[0] = (unsigned char)(0xE0 | u >> 12);
        o[1] = (unsigned char)(0x80 | (u >> 6 & 0x3F));
        o[2] = (unsigned char)(0x80 | (u & 0x3F));
    }
}

} // namespace icv::euc_cn

#endif
