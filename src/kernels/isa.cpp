#include "kernels/isa.h"

#include <stdlib.h>

namespace icv::kernels {

const char *isa_name(Isa isa)
{
    switch (isa) {
    case Isa::scalar:
        return "scalar";
    case Isa::sse2:
        return "sse2";
    case Isa::ssse3:
        return "ssse3";
    case Isa::avx2:
        return "avx2";
    }
    return "?";
}

CpuIsas this_cpu()
{
    CpuIsas cpu;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        cpu = cpu.with(Isa::sse2);
    if (__builtin_cpu_supports("ssse3"))
        cpu = cpu.with(Isa::ssse3);
    if (__builtin_cpu_supports("avx2"))
        cpu = cpu.with(Isa::avx2);
#endif
    return cpu;
}

const char *forced_kernel_name()
{
    const char *name = getenv("ICV_KERNEL");
    return name != nullptr && *name != '\0' ? name : nullptr;
}

} // namespace icv::kernels
