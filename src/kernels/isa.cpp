/*
 * Asks the CPU which instruction sets it runs, and the environment which kernel is wanted.
 */
#include "kernels/isa.h"

#include <stdlib.h>

namespace icv::kernels {

bool cpu_has(Isa isa)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // Kernels are chosen from static initializers, where the CPU data may not be filled in yet.
    __builtin_cpu_init();
    switch (isa) {
    case Isa::scalar:
        return true;
    case Isa::sse2:
        return __builtin_cpu_supports("sse2");
    case Isa::ssse3:
        return __builtin_cpu_supports("ssse3");
    case Isa::avx2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return isa == Isa::scalar;
#endif
}

const char *forced_kernel_name()
{
    const char *name = getenv("ICV_KERNEL");
    return name != nullptr && *name != '\0' ? name : nullptr;
}

} // namespace icv::kernels
