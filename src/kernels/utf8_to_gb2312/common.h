// What every UTF-8 -> GB2312 kernel shares: byte loads, the index cells of
// the mapping table, short copies.
//
// Everything here has internal linkage: each kernel's source is compiled for
// its own instruction set, and an inline function shared between them could
// be linked as the copy built for another CPU than the one running it.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_COMMON_H
#define ICV_KERNELS_UTF8_TO_GB2312_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/utf8_to_gb2312.h"
#include "kernels/byte_loads.h"
#include "kernels/utf8_to_gb2312/bmp_cells.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// The cell of code point cp, both bytes as one 16-bit value.
inline uint16_t cell_at(unsigned cp)
{
    uint16_t c;
    memcpy(&c, bmp_cells[cp], 2);
    return c;
}

// The cell of a three-byte sequence E0..EF 80..BF 80..BF whose bytes are
// bits 0..23 of x, or of a two-byte sequence C2..DF 80..BF in bits 0..15.
// An overlong form would give the cell of its shortest form: callers leave
// those (illegal input) to the step.
inline uint16_t three_byte_cell(uint64_t x)
{
    return cell_at((x & 0x0F) << 12 | (x >> 2 & 0xFC0) | (x >> 16 & 0x3F));
}
inline uint16_t two_byte_cell(uint32_t x)
{
    return cell_at((x & 0x1F) << 6 | (x >> 8 & 0x3F));
}

// A cell holds the two bytes lead byte first in memory; it is empty exactly
// when the lead byte lacks bit 7 (EUC-CN leads are A1..F7, an empty cell is
// {0, 0}).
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
inline bool overlong_three(uint64_t x)
{
    return (x & 0x200F) == 0;
}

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
[[gnu::always_inline]] inline void group_prefix(const unsigned char *&p, unsigned char *&o,
                                                Cells<N> cells, unsigned chars)
{
    for (unsigned k = 0; k < chars && (cells.c[k] & CELL_LEAD_BIT); k++) {
        memcpy(o, &cells.c[k], 2);
        p += 3;
        o += 2;
    }
}

// Whether all N cells are full, and if so writes them all.
template <unsigned N>
[[gnu::always_inline]] inline bool store_group(unsigned char *o, const Cells<N> &c)
{
    uint16_t all = CELL_LEAD_BIT;
    for (unsigned k = 0; k < N; k++)
        all &= c.c[k];
    if (!all)
        return false;
    for (unsigned k = 0; k < N; k++)
        memcpy(o + 2 * k, &c.c[k], 2);
    return true;
}

// Converts the len-byte character at p, which GB2312 lacks, by the default
// policy.
inline void write_replacement(const NonIdenticalReplacement *rep, size_t len,
                              const unsigned char *&p, unsigned char *&o)
{
    *o++ = rep->byte;
    p += len;
    *rep->count += len;
}

// Writes cell c of the len-byte character at p, or if it is empty and
// `replaceable`, rep's replacement; false, with nothing done, otherwise.
inline bool cell_or_replacement(uint16_t c, size_t len, bool replaceable,
                                const NonIdenticalReplacement *rep, const unsigned char *&p,
                                unsigned char *&o)
{
    if (!(c & CELL_LEAD_BIT)) {
        if (rep == nullptr || !replaceable)
            return false;
        write_replacement(rep, len, p, o);
        return true;
    }
    memcpy(o, &c, 2);
    p += len;
    o += 2;
    return true;
}

// Converts the character at p that is not ASCII, when it is a two- or
// three-byte character that GB2312 has or, with rep, one that it lacks (then
// also four bytes long); false, with nothing done, in front of anything else
// (ASCII, overlong forms, broken sequences, characters left to the policies).
// Four bytes at p are readable and two bytes of room are left.
inline bool other_character(const unsigned char *&p, unsigned char *&o,
                            const NonIdenticalReplacement *rep)
{
    const uint32_t x = load_le32(p);
    if ((x & 0xC0C0F0) == 0x8080E0) // E0..EF and two continuation bytes
        return !overlong_three(x) && cell_or_replacement(three_byte_cell(x), 3, true, rep, p, o);
    if ((x & 0xC0E0) == 0x80C0) // C0..DF and one continuation byte
        // C0 and C1 lead overlong forms of ASCII and NUL, which have no cell.
        return cell_or_replacement(two_byte_cell(x), 2, (x & 0x1E) != 0, rep, p, o);
    if (rep != nullptr && (x & 0xC0C0C0F8) == 0x808080F0 && (x & 0x3007) != 0) {
        // F0..F7 and three continuation bytes, above U+FFFF: GB2312 has
        // none of these (shorter values are overlong forms, illegal).
        write_replacement(rep, 4, p, o);
        return true;
    }
    return false;
}

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
