// What every GB2312 -> UTF-8 kernel shares: the cell of a two-byte code and
// the writing of its UTF-8 form.
//
// Everything here has internal linkage: each kernel's source is compiled for
// its own instruction set, and an inline function shared between them could
// be linked as the copy built for another CPU than the one running it.
#ifndef ICV_KERNELS_GB2312_TO_UTF8_COMMON_H
#define ICV_KERNELS_GB2312_TO_UTF8_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/gb2312_to_utf8.h"
#include "kernels/gb2312_to_utf8/utf8_cells.h"

namespace icv::kernels::gb2312_to_utf8 {
namespace {

// Room that one step of the bulk loop may need: 16 input bytes of two-byte
// characters become at most 24 bytes.
constexpr ptrdiff_t BULK_IN = 16, BULK_ROOM = 32;

// The cell at index (b0 - 0xA1) * 94 + (b1 - 0xA1), its bytes in memory
// order.
inline uint32_t cell_at(unsigned index)
{
    uint32_t cell;
    memcpy(&cell, utf8_cells[index], sizeof cell);
    return cell;
}

// The count of UTF-8 bytes in a cell, its last byte in memory.
inline unsigned cell_len(uint32_t cell)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return cell & 0xFF;
#else
    return cell >> 24;
#endif
}

// The cell of the two-byte code b0 b1; 0 (empty) when a byte is outside its
// range (first A1..F7, second A1..FE).
inline uint32_t cell_of(unsigned b0, unsigned b1)
{
    if (b0 - 0xA1 > 0xF7 - 0xA1 || b1 - 0xA1 > 0xFE - 0xA1)
        return 0;
    return cell_at((b0 - 0xA1) * 94 + (b1 - 0xA1));
}

// Writes the character of a full cell: exactly its bytes.
inline void put(unsigned char *&o, uint32_t cell)
{
    if (cell_len(cell) == 3) {
        memcpy(o, &cell, 3);
        o += 3;
    } else {
        memcpy(o, &cell, 2);
        o += 2;
    }
}

// Writes the characters of a group of full cells.  Every character but the
// last is stored as four bytes, the next one's store covers the extra byte.
// Where all are three bytes long (Han and most other characters), the
// places of the stores do not wait for the cells' lengths.
template <unsigned N>
inline void put_group(unsigned char *&o, const uint32_t (&c)[N])
{
    uint32_t all = c[0];
#pragma GCC unroll 8
    for (unsigned k = 1; k < N; k++)
        all &= c[k];
    if (cell_len(all) == 3) {
#pragma GCC unroll 8
        for (unsigned k = 0; k + 1 < N; k++)
            memcpy(o + 3 * k, &c[k], 4);
        memcpy(o + 3 * (N - 1), &c[N - 1], 3);
        o += 3 * N;
        return;
    }
    for (unsigned k = 0; k + 1 < N; k++) {
        memcpy(o, &c[k], 4);
        o += cell_len(c[k]);
    }
    put(o, c[N - 1]);
}

// Of the cells c[0..n), converts those in front of the first empty one;
// returns how many.
template <unsigned N>
inline unsigned put_prefix(unsigned char *&o, const uint32_t (&c)[N], unsigned n)
{
    unsigned k = 0;
    for (; k < n && c[k] != 0; k++)
        put(o, c[k]);
    return k;
}

// Whether all N cells are full: lengths are 0, 2 or 3, and 2 and 3 share a
// bit.
template <unsigned N>
inline bool all_full(const uint32_t (&c)[N])
{
    uint32_t all = c[0];
#pragma GCC unroll 8
    for (unsigned k = 1; k < N; k++)
        all &= c[k];
    return cell_len(all) != 0;
}

// A group of N two-byte characters, of which the first `chars` have both
// bytes in range; index(k) is the cell index of character k.  Converts all
// of them when chars is N and every cell is full; otherwise those in front of
// the first that is out of range or without a character, and returns false.
// The cells are loaded before anything is stored.
template <unsigned N, class Index>
inline bool put_group_of(const unsigned char *&p, unsigned char *&o, unsigned chars, Index index)
{
    if (chars < N) {
        for (unsigned k = 0; k < chars; k++) {
            const uint32_t c = cell_at(index(k));
            if (c == 0)
                return false;
            put(o, c);
            p += 2;
        }
        return false;
    }
    uint32_t c[N];
#pragma GCC unroll 8
    for (unsigned k = 0; k < N; k++)
        c[k] = cell_at(index(k));
    if (!all_full(c)) {
        p += 2 * put_prefix(o, c, N);
        return false;
    }
    put_group(o, c);
    p += 2 * N;
    return true;
}

// A Han loop: `group` converts the group at p (with put_group_of) while
// BULK_IN bytes of input and BULK_ROOM of room are left, until it returns
// false.  On local copies of the pointers: stores of output bytes could alias
// the caller's, which would then be reloaded after every store.
template <class Group>
[[gnu::always_inline]] inline void han_group_loop(const unsigned char *&in,
                                                  const unsigned char *end, unsigned char *&out,
                                                  const unsigned char *out_end, Group group)
{
    const unsigned char *p = in;
    unsigned char *o = out;
    while (end - p >= BULK_IN && out_end - o >= BULK_ROOM && group(p, o))
        ;
    in = p;
    out = o;
}

} // namespace
} // namespace icv::kernels::gb2312_to_utf8

#endif
