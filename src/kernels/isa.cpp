#include "kernels/isa.h"

#include <stdlib.h>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace icv::kernels {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
namespace {

// Whether the operating system saves, on a context switch, what AVX-512
// code uses: in XCR0, bits 1-2 (the XMM registers, the upper halves of the
// YMM registers) and 5-7 (the opmask registers, the upper halves of
// ZMM0-15, ZMM16-31).
bool os_saves_avx512_state()
{
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || !(c & bit_OSXSAVE))
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    constexpr unsigned needed = 0x6 | 0xE0;
    return (lo & needed) == needed;
}

} // namespace
#endif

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
    case Isa::avx512:
        return "avx512";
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
    if (cpu.has(Isa::avx2) && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi2") && os_saves_avx512_state())
        cpu = cpu.with(Isa::avx512);
#endif
    return cpu;
}

const char *forced_kernel_name()
{
    const char *name = getenv("ICV_KERNEL");
    return name != nullptr && *name != '\0' ? name : nullptr;
}

} // namespace icv::kernels
