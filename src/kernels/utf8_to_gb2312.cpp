/*
 * Gathers the kernels compiled for this platform into one registry and picks the kernel in use
 * when the module is loaded, so each later run goes through a single pointer. Builds for other
 * processors than x86 register the scalar kernel alone.
 */
#include "kernels/utf8_to_gb2312.h"

namespace icv {

extern const Utf8ToGb2312Kernel utf8_to_gb2312_scalar;
#if defined(__x86_64__) || defined(__i386__)
extern const Utf8ToGb2312Kernel utf8_to_gb2312_sse2, utf8_to_gb2312_ssse3, utf8_to_gb2312_avx2;
#endif

namespace {

constexpr kernels::ConvertsNothing nothing;
constexpr Utf8ToGb2312Kernel no_fast_path = {kernels::NO_KERNEL_NAME, kernels::Isa::scalar,
                                             nothing, nothing, nothing, nothing, nothing,
                                             nullptr};

constexpr const Utf8ToGb2312Kernel *all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &utf8_to_gb2312_avx2,
    &utf8_to_gb2312_ssse3,
    &utf8_to_gb2312_sse2,
#endif
    &utf8_to_gb2312_scalar,
};

} // namespace

constinit const kernels::KernelRegistry<Utf8ToGb2312Kernel> utf8_to_gb2312_kernels =
    kernels::make_registry("UTF-8 to GB2312", all_kernels, no_fast_path);

// The registry is constinit, so it is complete before this initializer reads it.
const Utf8ToGb2312Kernel *const utf8_to_gb2312_kernel = &utf8_to_gb2312_kernels.choose_at_load();

} // namespace icv
