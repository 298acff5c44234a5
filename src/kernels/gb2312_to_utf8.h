// Bulk conversion of the GB2312 (EUC-CN) characters for which every policy
// of the engine is idle: ASCII (copied in runs) and the two-byte codes that
// have a character.  It stops in front of anything else (a byte that leads
// no character, a code without a character, a first byte at the end of the
// input, a NUL when NUL is not plain text, a character whose output does not
// fit), so the engine's step handles that character with the full semantics;
// what it does convert comes out exactly as the step would write it, and
// nothing is written past it.  No GB2312 character lacks a UTF-8 form, so
// nothing it converts is counted as non-identical.
//
// One kernel per instruction set (gb2312_to_utf8/<isa>.{h,cpp}), all with
// the same results; the best one this CPU runs is chosen when the module is
// loaded, or the one ICV_KERNEL names (see kernels/kernel_registry.h).
#ifndef ICV_KERNELS_GB2312_TO_UTF8_H
#define ICV_KERNELS_GB2312_TO_UTF8_H

#include <stddef.h>

#include "kernels/isa.h"
#include "kernels/kernel_registry.h"

namespace icv {

using Gb2312ToUtf8Run = void (*)(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                                 size_t &outleft);
// The kernel's bulk loop, which the run enters first and after every
// character it converts itself: ASCII (but a NUL that is not plain text) and
// two-byte characters, while 16 bytes of input and 32 of room are left; it
// stops in front of anything else.
using Gb2312ToUtf8Bulk = void (*)(const unsigned char *&p, const unsigned char *end,
                                  unsigned char *&o, const unsigned char *out_end);
// Its loop over groups of two-byte characters, with the same bounds; it
// stops in front of anything else.
using Gb2312ToUtf8HanGroups = Gb2312ToUtf8Bulk;

struct Gb2312ToUtf8Kernel {
    const char *name; // as ICV_KERNEL names it
    kernels::Isa isa;
    Gb2312ToUtf8Run run_nul_stops; // NUL is left to the step
    Gb2312ToUtf8Run run_nul_plain; // NUL is copied like any ASCII character
    Gb2312ToUtf8Bulk bulk_nul_stops;
    Gb2312ToUtf8Bulk bulk_nul_plain;
    Gb2312ToUtf8HanGroups han_groups;
};

// Every kernel of this build, best first, the scalar one last; and the one
// named "none", which converts nothing.
extern const kernels::KernelRegistry<Gb2312ToUtf8Kernel> gb2312_to_utf8_kernels;

// The kernel the module uses, chosen when it is loaded.
extern const Gb2312ToUtf8Kernel *const gb2312_to_utf8_kernel;

// NUL is plain text except in one-shot conversions, where the engine stops
// in front of it (or skips it).
inline void gb2312_to_utf8_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                               size_t &outleft, bool nul_is_plain)
{
    const Gb2312ToUtf8Kernel &k = *gb2312_to_utf8_kernel;
    (nul_is_plain ? k.run_nul_plain : k.run_nul_stops)(in, inleft, out, outleft);
}

} // namespace icv

#endif
