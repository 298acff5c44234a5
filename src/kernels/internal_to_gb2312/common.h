// What the INTERNAL -> GB2312 kernels share: the unit loads, the
// one-character step they fall back to between their bulk loops, and what
// they drop under //IGNORE.
//
// Internal linkage, as everything the kernels share (each is compiled for
// its own instruction set).
#ifndef ICV_KERNELS_INTERNAL_TO_GB2312_COMMON_H
#define ICV_KERNELS_INTERNAL_TO_GB2312_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/internal_to_gb2312.h"
#include "kernels/utf8_to_gb2312/bmp_cells.h"

namespace icv::kernels::internal_to_gb2312 {
namespace {

inline uint32_t load_unit(const unsigned char *p)
{
    uint32_t u;
    memcpy(&u, p, sizeof u);
    return u;
}

// ASCII, or a BMP code point GB2312 has.
inline bool is_plain(uint32_t u)
{
    return u < 0x80 || (u <= 0xFFFF && kernels::utf8_to_gb2312::bmp_cells[u][0] != 0);
}

// Converts the unit at p if it is plain (see internal_to_gb2312.h) and fits;
// false, with nothing moved, in front of anything else.
inline bool convert_one(const unsigned char *&p, unsigned char *&o, size_t room)
{
    const uint32_t u = load_unit(p);
    if (u < 0x80) {
        if (room < 1)
            return false;
        *o++ = (unsigned char)u;
        p += 4;
        return true;
    }
    if (u > 0xFFFF || room < 2)
        return false;
    const unsigned char *cell = kernels::utf8_to_gb2312::bmp_cells[u];
    if (cell[0] == 0)
        return false;
    o[0] = cell[0];
    o[1] = cell[1];
    o += 2;
    p += 4;
    return true;
}

// Converts up to n units at p, n * 2 bytes of room at o assumed, without a
// branch on the kind of each: every unit stores two bytes, the cell, or the
// ASCII byte and the byte after it as it was, so that nothing past what is
// converted changes.  False in front of the first unit it leaves to the step.
inline bool convert_units(const unsigned char *&p, unsigned char *&o, int n)
{
    for (int k = 0; k < n; k++) {
        const uint32_t u = load_unit(p);
        const bool ascii = u < 0x80;
        uint16_t cell;
        memcpy(&cell, kernels::utf8_to_gb2312::bmp_cells[u & 0xFFFF], 2);
        unsigned char ascii_bytes[2] = {(unsigned char)u, o[1]};
        uint16_t kept;
        memcpy(&kept, ascii_bytes, 2);
        const uint16_t as_bytes = ascii ? kept : cell;
        // An empty cell is {0, 0}; a full one has bit 7 in its first byte.
        if (!ascii && (u > 0xFFFF || cell == 0))
            return false;
        memcpy(o, &as_bytes, 2);
        o += ascii ? 1 : 2;
        p += 4;
    }
    return true;
}

// Unicode's tag characters, which the step drops without counting them.
inline bool is_tag(uint32_t u) { return (u >> 7) == (0xE0000 >> 7); }

// Under //IGNORE: the unit at p, one the kernel does not convert, dropped;
// counted unless it is a tag character.
inline void drop_unit(const unsigned char *&p, size_t &dropped)
{
    dropped += !is_tag(load_unit(p));
    p += 4;
}

// Under //IGNORE: up to n units at p, n * 2 bytes of room at o assumed, each
// converted (as convert_units does) or dropped.
inline void convert_or_drop_units(const unsigned char *&p, unsigned char *&o, int n,
                                  size_t &dropped)
{
    for (int k = 0; k < n; k++)
        if (!convert_units(p, o, 1))
            drop_unit(p, dropped);
}

// The run of every kernel: its bulk loop over whole groups, then single
// characters up to the first one it leaves to the step, the bulk loop again
// after each.  With Drop (//IGNORE) the bulk loop drops what it does not
// convert, and so does this loop while there is room; it returns how many
// it counted.  bulk(p, end, o, out_end, dropped) may stop in front of any
// unit.
template <bool Drop, class Bulk>
inline size_t run_loop(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                       size_t &outleft, Bulk bulk)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + (inleft & ~(size_t)3);
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;
    size_t dropped = 0;
    for (;;) {
        bulk(p, end, o, out_end, dropped);
        if (p == end)
            break;
        if (convert_one(p, o, (size_t)(out_end - o)))
            continue;
        // In front of a unit left to the step; under //IGNORE only when the
        // output is full (no room at all, or a plain character that does not
        // fit), any other unit is dropped.
        if (!Drop || o == out_end || is_plain(load_unit(p)))
            break;
        drop_unit(p, dropped);
    }
    inleft -= (size_t)(p - in);
    outleft -= (size_t)(o - out);
    in = p;
    out = o;
    return dropped;
}

// A kernel's runs: run_loop over its bulk loop, Bulk, and under //IGNORE
// over BulkIgnoring; and its record.
template <InternalToGb2312Bulk Bulk>
void run_over(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft)
{
    run_loop<false>(in, inleft, out, outleft, Bulk);
}

template <InternalToGb2312Bulk BulkIgnoring>
size_t run_ignoring_over(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                         size_t &outleft)
{
    return run_loop<true>(in, inleft, out, outleft, BulkIgnoring);
}

template <InternalToGb2312Bulk Bulk, InternalToGb2312Bulk BulkIgnoring>
constexpr InternalToGb2312Kernel make_kernel(const char *name, kernels::Isa isa,
                                             unsigned bulk_leaves)
{
    return {name,         isa,         run_over<Bulk>, run_ignoring_over<BulkIgnoring>,
            Bulk,         BulkIgnoring, bulk_leaves};
}

} // namespace
} // namespace icv::kernels::internal_to_gb2312

#endif
