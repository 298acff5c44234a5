#include "kernels/internal_to_gb2312.h"

namespace icv {

extern const InternalToGb2312Kernel internal_to_gb2312_scalar;
#if defined(__x86_64__) || defined(__i386__)
extern const InternalToGb2312Kernel internal_to_gb2312_avx512;
extern const InternalToGb2312Kernel internal_to_gb2312_avx2;
extern const InternalToGb2312Kernel internal_to_gb2312_sse2;
#endif

namespace {

constexpr kernels::ConvertsNothing nothing;
size_t drops_nothing(const unsigned char *&, size_t &, unsigned char *&, size_t &) { return 0; }
void bulk_of_nothing(const unsigned char *&, const unsigned char *, unsigned char *&,
                     const unsigned char *, size_t &)
{
}
// Its bulk loops leave every unit to the run, so bulk_leaves is the largest unsigned value: no
// smaller bound would hold for long input.
constexpr InternalToGb2312Kernel no_fast_path = {
    kernels::NO_KERNEL_NAME, kernels::Isa::scalar, nothing, drops_nothing, bulk_of_nothing,
    bulk_of_nothing, ~0u};

constexpr const InternalToGb2312Kernel *all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &internal_to_gb2312_avx512,
    &internal_to_gb2312_avx2,
    &internal_to_gb2312_sse2,
#endif
    &internal_to_gb2312_scalar,
};

} // namespace

// constinit forces initialization at compile time, so the registry is ready before the choice
// below runs at load.
constinit const kernels::KernelRegistry<InternalToGb2312Kernel> internal_to_gb2312_kernels =
    kernels::make_registry("INTERNAL to GB2312", all_kernels, no_fast_path);

const InternalToGb2312Kernel *const internal_to_gb2312_kernel =
    &internal_to_gb2312_kernels.choose_at_load();

} // namespace icv
