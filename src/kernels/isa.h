// The instruction sets kernels are built for, and which of them a CPU runs.
// Every direction's kernels are named after their instruction set:
// ICV_KERNEL=<name> forces the kernel of that set (see kernel_registry.h).
#ifndef ICV_KERNELS_ISA_H
#define ICV_KERNELS_ISA_H

namespace icv::kernels {

// In the order each extends the one before it.
// avx512 stands for AVX-512 F, BW, VL and VBMI2 together.
enum class Isa { scalar, sse2, ssse3, avx2, avx512 };
constexpr unsigned ISA_COUNT = 5;
constexpr Isa BEST_ISA = Isa::avx512;

// "scalar", "sse2", "ssse3", "avx2", "avx512".
const char *isa_name(Isa isa);

// A set of instruction sets: those a CPU runs.  Tests make sets of their
// own to stand for CPUs that lack what this one has.
class CpuIsas {
public:
    constexpr CpuIsas() = default;
    constexpr CpuIsas with(Isa isa) const { return CpuIsas(bits_ | 1u << (unsigned)isa); }
    constexpr bool has(Isa isa) const { return (bits_ >> (unsigned)isa & 1) != 0; }

private:
    constexpr explicit CpuIsas(unsigned bits) : bits_(bits) {}
    unsigned bits_ = 1u << (unsigned)Isa::scalar; // every CPU runs scalar code
};

// Those this CPU runs: scalar, and on x86 what the CPU supports and the
// operating system saves the registers of (the upper halves of the YMM
// registers for AVX2; for AVX-512 the opmask and ZMM registers too).
CpuIsas this_cpu();

// The value of ICV_KERNEL, or nullptr when it is unset or empty.
const char *forced_kernel_name();

} // namespace icv::kernels

#endif
