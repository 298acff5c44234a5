// Chooses one kernel of a direction from its list, once per process.
//
// A kernel record is any struct with `const char *name` and `Isa isa`; the
// list is ordered best first and ends with the scalar kernel, which every
// CPU runs.  ICV_KERNEL=<name> forces the kernel of that name, for tests and
// benchmarks; a name that no kernel of the list has, or a kernel this CPU
// cannot run, is ignored and the choice falls back to the best one.
// ICV_KERNEL=none chooses `none`, a kernel that converts nothing, so that
// every character goes through the engine's step.
#ifndef ICV_KERNELS_KERNEL_CHOICE_H
#define ICV_KERNELS_KERNEL_CHOICE_H

#include <stddef.h>
#include <string.h>

#include "kernels/isa.h"

namespace icv::kernels {

constexpr const char *NO_KERNEL_NAME = "none";

template <class Kernel, size_t N>
const Kernel &choose_kernel(const Kernel *const (&kernels)[N], const Kernel &none,
                            const char *forced)
{
    static_assert(N > 0);
    if (forced != nullptr && strcmp(forced, NO_KERNEL_NAME) == 0)
        return none;
    if (forced != nullptr)
        for (const Kernel *k : kernels)
            if (strcmp(k->name, forced) == 0 && cpu_has(k->isa))
                return *k;
    for (const Kernel *k : kernels)
        if (cpu_has(k->isa))
            return *k;
    return *kernels[N - 1];
}

} // namespace icv::kernels

#endif
