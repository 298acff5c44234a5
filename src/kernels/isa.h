// The instruction sets kernels are built for, and which of them this CPU
// runs.  Every direction's kernels share these names: ICV_KERNEL=<name>
// forces the kernel of that name (see kernel_choice.h).
#ifndef ICV_KERNELS_ISA_H
#define ICV_KERNELS_ISA_H

namespace icv::kernels {

enum class Isa { scalar, sse2, ssse3, avx2 };

// scalar is always true; the others only on x86 with the CPU (and the
// operating system, for AVX2's registers) supporting them.
bool cpu_has(Isa isa);

// The value of ICV_KERNEL, or nullptr when it is unset or empty.
const char *forced_kernel_name();

} // namespace icv::kernels

#endif
