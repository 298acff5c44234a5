/*
 * Gathers the GB2312 to UTF-8 kernels built for this target into a registry and picks one at load
 * time for later runs to call through.
 */
#include "kernels/gb2312_to_utf8.h"

namespace icv {

extern const Gb2312ToUtf8Kernel gb2312_to_utf8_scalar;
#if defined(__x86_64__) || defined(__i386__)
extern const Gb2312ToUtf8Kernel gb2312_to_utf8_sse2;
#endif

namespace {

constexpr kernels::ConvertsNothing nothing;
// The one object fills both pointer types, run and bulk, so it must convert to each.
constexpr Gb2312ToUtf8Kernel no_fast_path = {kernels::NO_KERNEL_NAME, kernels::Isa::scalar,
                                             nothing, nothing, nothing, nothing, nothing};

// Off x86 the scalar kernel is the sole entry, so the list is never empty.
constexpr const Gb2312ToUtf8Kernel *all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &gb2312_to_utf8_sse2,
#endif
    &gb2312_to_utf8_scalar,
};

} // namespace

// Constant initialization has the registry ready before the pointer below is initialized from it.
constinit const kernels::KernelRegistry<Gb2312ToUtf8Kernel> gb2312_to_utf8_kernels =
    kernels::make_registry("GB2312 to UTF-8", all_kernels, no_fast_path);

const Gb2312ToUtf8Kernel *const gb2312_to_utf8_kernel = &gb2312_to_utf8_kernels.choose_at_load();

} // namespace icv
