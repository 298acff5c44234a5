// The kernels of one direction and the choice of one, once per process.
//
// A kernel record is any struct with `const char *name` and `Isa isa`, its
// name that of its instruction set.  The list is ordered best first and
// ends with the scalar kernel, which every CPU runs; the module uses the
// first kernel of it the CPU runs.
//
// ICV_KERNEL=<name>, for tests and benchmarks, forces the kernel of that
// instruction set.  A direction without a kernel of its own for that set
// takes its best one for an earlier set.  A name that is no instruction set,
// or a set this CPU cannot run, leaves the choice to the CPU, and the
// module says so in one line on standard error when it is loaded.
// ICV_KERNEL=none chooses `none`, a kernel that converts nothing, so that
// every character goes through the engine's step.
//
// Only the directions' own sources (utf8_to_gb2312.cpp, gb2312_to_utf8.cpp)
// call the choice, so its code is never compiled for one instruction set.
#ifndef ICV_KERNELS_KERNEL_REGISTRY_H
#define ICV_KERNELS_KERNEL_REGISTRY_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "kernels/isa.h"

namespace icv::kernels {

constexpr const char *NO_KERNEL_NAME = "none";

// Converts to any of a kernel's entries: one that converts nothing, for the
// kernel named "none".
struct ConvertsNothing {
    template <class... Args>
    using Entry = void (*)(Args...);
    template <class... Args>
    constexpr operator Entry<Args...>() const
    {
        return [](Args...) {};
    }
};

template <class Kernel>
struct KernelChoice {
    const Kernel *kernel;
    // Empty, or the line (without its line break) that says why the kernel
    // is not the one ICV_KERNEL names.
    char note[192];
};

template <class Kernel>
struct KernelRegistry {
    const char *direction; // as notes name it, e.g. "UTF-8 to GB2312"
    const Kernel *const *list;
    size_t size;
    const Kernel *none;

    const Kernel *const *begin() const { return list; }
    const Kernel *const *end() const { return list + size; }

    // The kernel for `forced` (an ICV_KERNEL value, or nullptr) on a CPU
    // that runs `cpu`.
    KernelChoice<Kernel> choose(const char *forced, CpuIsas cpu) const
    {
        KernelChoice<Kernel> c{best(cpu, BEST_ISA), {}};
        if (forced == nullptr || *forced == '\0')
            return c;
        if (strcmp(forced, NO_KERNEL_NAME) == 0) {
            c.kernel = none;
            return c;
        }
        for (unsigned i = 0; i < ISA_COUNT; i++) {
            const Isa isa = (Isa)i;
            if (strcmp(forced, isa_name(isa)) != 0)
                continue;
            if (cpu.has(isa))
                c.kernel = best(cpu, isa);
            else
                snprintf(c.note, sizeof c.note,
                         "icv: ICV_KERNEL=%s: this CPU cannot run %s; %s uses %s", forced,
                         forced, direction, c.kernel->name);
            return c;
        }
        char known[64] = "";
        for (unsigned i = ISA_COUNT; i-- > 0;) {
            strcat(known, isa_name((Isa)i));
            strcat(known, ", ");
        }
        strcat(known, NO_KERNEL_NAME);
        snprintf(c.note, sizeof c.note,
                 "icv: ICV_KERNEL=%.64s names no kernel (known: %s); %s uses %s", forced, known,
                 direction, c.kernel->name);
        return c;
    }

    // The choice for ICV_KERNEL on this CPU, with its note, if any, on
    // standard error.
    const Kernel &choose_at_load() const
    {
        const KernelChoice<Kernel> c = choose(forced_kernel_name(), this_cpu());
        if (c.note[0] != '\0')
            fprintf(stderr, "%s\n", c.note);
        return *c.kernel;
    }

private:
    // The first kernel of the list that the CPU runs and whose instruction
    // set is at most `limit`; the scalar one in the end.
    const Kernel *best(CpuIsas cpu, Isa limit) const
    {
        for (const Kernel *k : *this)
            if (cpu.has(k->isa) && k->isa <= limit)
                return k;
        return list[size - 1];
    }
};

template <class Kernel, size_t N>
constexpr KernelRegistry<Kernel> make_registry(const char *direction,
                                               const Kernel *const (&list)[N], const Kernel &none)
{
    static_assert(N > 0);
    return {direction, list, N, &none};
}

} // namespace icv::kernels

#endif
