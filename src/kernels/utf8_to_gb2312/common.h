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
inline unsigned three_byte_code_point(uint64_t x)
{
    return (unsigned)((x & 0x0F) << 12 | (x >> 2 & 0xFC0) | (x >> 16 & 0x3F));
}
inline unsigned two_byte_code_point(uint32_t x)
{
    return (x & 0x1F) << 6 | (x >> 8 & 0x3F);
}
// Of F0..F7 and three continuation bytes in x.
inline unsigned four_byte_code_point(uint32_t x)
{
    return (x & 0x07) << 18 | (x >> 8 & 0x3F) << 12 | (x >> 16 & 0x3F) << 6 | (x >> 24 & 0x3F);
}
inline uint16_t three_byte_cell(uint64_t x)
{
    return cell_at(three_byte_code_point(x));
}
inline uint16_t two_byte_cell(uint32_t x)
{
    return cell_at(two_byte_code_point(x));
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

// Asks rep's function for the transliteration of cp into result (room for
// GENERIC_TRANSLIT_MAX_UNITS units): true with its number of units, or false
// where it gives none or one of a length the engine does not take.
inline bool ask_transliteration(const NonIdenticalReplacement *rep, unsigned cp,
                                unsigned *result, size_t &units)
{
    size_t result_len = 0;
    if (rep->transliterate(result, &result_len, &cp) == 0 ||
        result_len > GENERIC_TRANSLIT_MAX_UNITS * sizeof(unsigned) ||
        result_len % sizeof(unsigned) != 0)
        return false;
    units = result_len / sizeof(unsigned);
    return true;
}

// Writes a transliteration result whose units all have an equivalent (at
// most 16 bytes); false, with nothing written, otherwise: then the
// replacement stands, as in the engine's step.
inline bool write_result(const unsigned *result, size_t units, unsigned char *&o)
{
    uint16_t cells[GENERIC_TRANSLIT_MAX_UNITS];
    for (size_t i = 0; i < units; i++) {
        const unsigned u = result[i];
        if (u < 0x80)
            continue;
        cells[i] = u <= 0xFFFF ? cell_at(u) : 0;
        if (!(cells[i] & CELL_LEAD_BIT))
            return false;
    }
    for (size_t i = 0; i < units; i++) {
        if (result[i] < 0x80) {
            *o++ = (unsigned char)result[i];
        } else {
            memcpy(o, &cells[i], 2);
            o += 2;
        }
    }
    return true;
}

// Writes the transliteration of cp that rep's function gives, where it can
// be written; false, with nothing written, otherwise.  A result all of
// ASCII, as references are, goes out in one 8-byte store with no branch on
// its length, the bytes past it stored as they were; 8 bytes of room are
// needed.
inline bool write_transliteration(const NonIdenticalReplacement *rep, unsigned cp,
                                  unsigned char *&o)
{
    static_assert(GENERIC_TRANSLIT_MAX_UNITS == 8);
    unsigned result[GENERIC_TRANSLIT_MAX_UNITS] = {};
    size_t units;
    if (!ask_transliteration(rep, cp, result, units))
        return false;
    unsigned high = 0;
    uint64_t bytes = 0;
    for (unsigned i = 0; i < GENERIC_TRANSLIT_MAX_UNITS; i++) {
        high |= result[i];
        bytes |= (uint64_t)(result[i] & 0xFF) << (8 * i);
    }
    if (high >= 0x80)
        return write_result(result, units, o);
    const uint64_t kept = units == 8 ? 0 : ~uint64_t{0} << (8 * units);
    store_le64(o, bytes | (load_le64(o) & kept));
    o += units;
    return true;
}

// Converts the len-byte character at p, code point cp, which GB2312 lacks,
// by rep's policy; 16 bytes of room are needed.
inline void write_replacement(const NonIdenticalReplacement *rep, unsigned cp, size_t len,
                              const unsigned char *&p, unsigned char *&o)
{
    // Counted before the function is asked, as the step counts it.
    *rep->count += len;
    p += len;
    if (rep->transliterate == nullptr || !write_transliteration(rep, cp, o))
        *o++ = rep->byte;
}

// Writes cell c of the len-byte character at p, code point cp, or if it is
// empty and `replaceable`, what rep's policy makes of it; false, with
// nothing done, otherwise.
inline bool cell_or_replacement(uint16_t c, unsigned cp, size_t len, bool replaceable,
                                const NonIdenticalReplacement *rep, const unsigned char *&p,
                                unsigned char *&o)
{
    if (!(c & CELL_LEAD_BIT)) {
        if (rep == nullptr || !replaceable)
            return false;
        write_replacement(rep, cp, len, p, o);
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
    if ((x & 0xC0C0F0) == 0x8080E0) { // E0..EF and two continuation bytes
        const unsigned cp = three_byte_code_point(x);
        return !overlong_three(x) && cell_or_replacement(cell_at(cp), cp, 3, true, rep, p, o);
    }
    if ((x & 0xC0E0) == 0x80C0) { // C0..DF and one continuation byte
        // C0 and C1 lead overlong forms of ASCII and NUL, which have no cell.
        const unsigned cp = two_byte_code_point(x);
        return cell_or_replacement(cell_at(cp), cp, 2, (x & 0x1E) != 0, rep, p, o);
    }
    if (rep != nullptr && (x & 0xC0C0C0F8) == 0x808080F0 && (x & 0x3007) != 0) {
        // F0..F7 and three continuation bytes, above U+FFFF: GB2312 has
        // none of these (shorter values are overlong forms, illegal).
        write_replacement(rep, four_byte_code_point(x), 4, p, o);
        return true;
    }
    return false;
}

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

#endif
