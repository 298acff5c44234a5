// The run that every GB2312 -> UTF-8 kernel shares, over the two pieces an
// instruction set supplies:
//
//   static void han_groups(const unsigned char *&p, const unsigned char *end,
//                          unsigned char *&o, const unsigned char *out_end);
//   template <bool NulIsPlain>
//   static void ascii_run(const unsigned char *&p, const unsigned char *end,
//                         unsigned char *&o, const unsigned char *out_end);
//
// han_groups works while 16 bytes of input and 32 of room are left and
// converts two-byte characters with a cell, in groups, up to the first other
// one; ascii_run works while 16 bytes of input and of room are left, is
// entered at a plain ASCII byte and copies it and those after it up to the
// first byte with bit 7 set (or a NUL that is not plain text); it may stop
// earlier, but copies at least that first byte.  bulk joins the two.
#ifndef ICV_KERNELS_GB2312_TO_UTF8_RUN_LOOP_H
#define ICV_KERNELS_GB2312_TO_UTF8_RUN_LOOP_H

#include "kernels/gb2312_to_utf8/common.h"

namespace icv::kernels::gb2312_to_utf8 {
namespace {

template <class Isa, bool NulIsPlain>
void bulk(const unsigned char *&in, const unsigned char *end, unsigned char *&out,
          const unsigned char *out_end)
{
    // Local copies, which stores of output bytes cannot alias.
    const unsigned char *p = in;
    unsigned char *o = out;
    while (end - p >= BULK_IN && out_end - o >= BULK_ROOM) {
        if (p[0] >= 0x80) {
            const unsigned char *const start = p;
            Isa::han_groups(p, end, o, out_end);
            if (p == start)
                break;
        } else {
            if (!NulIsPlain && p[0] == 0)
                break;
            Isa::template ascii_run<NulIsPlain>(p, end, o, out_end);
        }
    }
    in = p;
    out = o;
}

template <class Isa, bool NulIsPlain>
void run(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft)
{
    const unsigned char *p = in;
    const unsigned char *const end = in + inleft;
    unsigned char *o = out;
    unsigned char *const out_end = out + outleft;

    // While 16 input bytes and 32 bytes of output room are left, no
    // character needs a bounds check of its own.  Within them the bulk loop
    // stops only in front of a character it does not convert.
    bulk<Isa, NulIsPlain>(p, end, o, out_end);
    if (end - p >= BULK_IN && out_end - o >= BULK_ROOM)
        goto done;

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
        if (end - p < 2)
            break;
        const uint32_t c = cell_of(b0, p[1]);
        if (c == 0 || out_end - o < (ptrdiff_t)cell_len(c))
            break;
        put(o, c);
        p += 2;
    }

done:
    inleft -= (size_t)(p - in);
    outleft -= (size_t)(o - out);
    in = p;
    out = o;
}

// The kernel record of instruction set Isa.
template <class Isa>
constexpr Gb2312ToUtf8Kernel make_kernel(const char *name, kernels::Isa isa)
{
    return {.name = name,
            .isa = isa,
            .run_nul_stops = &run<Isa, false>,
            .run_nul_plain = &run<Isa, true>,
            .bulk_nul_stops = &bulk<Isa, false>,
            .bulk_nul_plain = &bulk<Isa, true>,
            .han_groups = &Isa::han_groups};
}

} // namespace
} // namespace icv::kernels::gb2312_to_utf8

#endif
