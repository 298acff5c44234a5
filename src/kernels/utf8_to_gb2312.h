// Bulk conversion of the characters for which every policy of the engine is
// idle: ASCII (copied in runs) and the two- and three-byte UTF-8 sequences
// whose code point GB2312 has; and, when the caller passes the replacement,
// the characters GB2312 lacks under the engine's default policy for them
// (each becomes the one-byte replacement and its input bytes are counted).
// It stops in front of anything else (another lead byte, a broken sequence,
// an overlong form of ASCII or NUL, a character GB2312 lacks under any other
// policy, a NUL when NUL is not plain text, a character whose output does not
// fit), so the engine's step handles that character with the full semantics;
// what it does convert comes out exactly as the step would write it.
//
// One kernel per instruction set (utf8_to_gb2312/<isa>.{h,cpp}), all with
// the same results; the best one this CPU runs is chosen when the module is
// loaded, or the one ICV_KERNEL names (see kernels/kernel_registry.h).
#ifndef ICV_KERNELS_UTF8_TO_GB2312_H
#define ICV_KERNELS_UTF8_TO_GB2312_H

#include <stddef.h>

#include "contract/converter_state.h"
#include "kernels/isa.h"
#include "kernels/kernel_registry.h"

namespace icv {

// The policy for characters GB2312 lacks when no flag for them but
// transliteration is set: each adds its length in bytes to `*count` and is
// offered to `transliterate` where there is one (a result written whole
// when every unit has an equivalent), and otherwise becomes `byte`, as the
// engine's step does.
struct NonIdenticalReplacement {
    size_t *count;
    unsigned char byte;
    transliterate_fn_t transliterate = nullptr;
};

// rep == nullptr leaves every character GB2312 lacks to the step.
using Utf8ToGb2312Run = void (*)(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                                 size_t &outleft, const NonIdenticalReplacement *rep);
// The kernel's bulk loop, which the run enters first and after every
// character it converts itself: ASCII (but a NUL that is not plain text) and
// three-byte characters that GB2312 has, while 16 bytes of input and of room
// are left; it stops in front of anything else.
using Utf8ToGb2312Bulk = void (*)(const unsigned char *&p, const unsigned char *end,
                                  unsigned char *&o, const unsigned char *out_end);
// Its loop over groups of three-byte characters that GB2312 has, with the
// same bounds; it stops in front of anything else.
using Utf8ToGb2312HanGroups = Utf8ToGb2312Bulk;
// Its windows of ASCII and three-byte characters (NUL plain), with rep also
// those that GB2312 lacks, while 32 bytes of input and 64 of room are left;
// they stop in front of anything else, and of 32 bytes of ASCII.
using Utf8ToGb2312Windows = void (*)(const unsigned char *&p, const unsigned char *end,
                                     unsigned char *&o, const unsigned char *out_end,
                                     const NonIdenticalReplacement *rep);

struct Utf8ToGb2312Kernel {
    const char *name; // as ICV_KERNEL names it
    kernels::Isa isa;
    Utf8ToGb2312Run run_nul_stops; // NUL is left to the step
    Utf8ToGb2312Run run_nul_plain; // NUL is copied like any ASCII character
    Utf8ToGb2312Bulk bulk_nul_stops;
    Utf8ToGb2312Bulk bulk_nul_plain;
    Utf8ToGb2312HanGroups han_groups;
    Utf8ToGb2312Windows windows; // nullptr where the instruction set has none
};

// Every kernel of this build, best first, the scalar one last; and the one
// named "none", which converts nothing.
extern const kernels::KernelRegistry<Utf8ToGb2312Kernel> utf8_to_gb2312_kernels;

// The kernel the module uses, chosen when it is loaded.
extern const Utf8ToGb2312Kernel *const utf8_to_gb2312_kernel;

// NUL is plain text except in one-shot conversions, where the engine stops
// in front of it (or skips it).
inline void utf8_to_gb2312_run(const unsigned char *&in, size_t &inleft, unsigned char *&out,
                               size_t &outleft, bool nul_is_plain,
                               const NonIdenticalReplacement *rep)
{
    const Utf8ToGb2312Kernel &k = *utf8_to_gb2312_kernel;
    (nul_is_plain ? k.run_nul_plain : k.run_nul_stops)(in, inleft, out, outleft, rep);
}

} // namespace icv

#endif
