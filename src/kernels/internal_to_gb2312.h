// Bulk conversion of INTERNAL (UCS-4, host byte order) to GB2312 (EUC-CN)
// for the characters on which no policy acts: ASCII, NUL included, as one
// byte, and the BMP code points that GB2312 has as two.  It stops in front
// of anything else (a code point GB2312 lacks, a unit cut short at the end
// of the input, a character whose output does not fit), so the caller's step
// handles that character with its full semantics; what it converts comes out
// exactly as the step would write it, and nothing is written past it.
//
// Under //IGNORE (without //TRANSLIT) the step drops every whole unit it
// cannot convert: each kernel's run_ignoring does that itself, and stops
// only at the end of the whole units or when the output is full (no room
// left in front of a unit, or one byte in front of a two-byte character).
// It returns how many units it dropped that the step counts as irreversible:
// all but Unicode's tag characters U+E0000..U+E007F.
//
// One kernel per instruction set (internal_to_gb2312/<isa>.cpp), all with
// the same results; the best one this CPU runs is chosen when the code is
// loaded, or the one ICV_KERNEL names (see kernels/kernel_registry.h).
#ifndef ICV_KERNELS_INTERNAL_TO_GB2312_H
#define ICV_KERNELS_INTERNAL_TO_GB2312_H

#include <stddef.h>

#include "kernels/isa.h"
#include "kernels/kernel_registry.h"

namespace icv {

using InternalToGb2312Run = void (*)(const unsigned char *&in, size_t &inleft,
                                     unsigned char *&out, size_t &outleft);
using InternalToGb2312RunIgnoring = size_t (*)(const unsigned char *&in, size_t &inleft,
                                               unsigned char *&out, size_t &outleft);

// A kernel's bulk loop, which its run enters first and after each unit it
// converts (or drops) one at a time; with Drop (bulk_ignoring) it drops what
// run_ignoring drops, adding those it counts to `dropped`.
using InternalToGb2312Bulk = void (*)(const unsigned char *&p, const unsigned char *end,
                                      unsigned char *&o, const unsigned char *out_end,
                                      size_t &dropped);

struct InternalToGb2312Kernel {
    const char *name; // as ICV_KERNEL names it
    kernels::Isa isa;
    InternalToGb2312Run run;
    InternalToGb2312RunIgnoring run_ignoring;
    InternalToGb2312Bulk bulk;
    InternalToGb2312Bulk bulk_ignoring;
    // With room for all of them, the bulk loops convert (or drop) all the
    // units of plain text, or under //IGNORE of any text, but at most this
    // many at its end, which the run then takes one at a time.
    unsigned bulk_leaves;
};

// Every kernel of this build, best first, the scalar one last; and the one
// named "none", which converts and drops nothing.
extern const kernels::KernelRegistry<InternalToGb2312Kernel> internal_to_gb2312_kernels;

// The kernel in use, chosen when the code is loaded.
extern const InternalToGb2312Kernel *const internal_to_gb2312_kernel;

inline void internal_to_gb2312_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                                   size_t &outleft)
{
    internal_to_gb2312_kernel->run(in, inleft, out, outleft);
}

inline size_t internal_to_gb2312_run_ignoring(const unsigned char *&in, size_t &inleft,
                                              unsigned char *&out, size_t &outleft)
{
    return internal_to_gb2312_kernel->run_ignoring(in, inleft, out, outleft);
}

} // namespace icv

#endif
