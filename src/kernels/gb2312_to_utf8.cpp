#include "kernels/gb2312_to_utf8.h"

namespace icv {

extern const Gb2312ToUtf8Kernel gb2312_to_utf8_scalar;
#if defined(__x86_64__) || defined(__i386__)
extern const Gb2312ToUtf8Kernel gb2312_to_utf8_sse2;
#endif

namespace {

void convert_nothing(const unsigned char *&, size_t &, unsigned char *&, size_t &) {}
void convert_nothing_in_bulk(const unsigned char *&, const unsigned char *, unsigned char *&,
                             const unsigned char *)
{
}

constexpr Gb2312ToUtf8Kernel no_fast_path = {
    .name = kernels::NO_KERNEL_NAME,
    .isa = kernels::Isa::scalar,
    .run_nul_stops = &convert_nothing,
    .run_nul_plain = &convert_nothing,
    .bulk_nul_stops = &convert_nothing_in_bulk,
    .bulk_nul_plain = &convert_nothing_in_bulk,
    .han_groups = &convert_nothing_in_bulk,
};

constexpr const Gb2312ToUtf8Kernel *all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &gb2312_to_utf8_sse2,
#endif
    &gb2312_to_utf8_scalar,
};

} // namespace

constinit const kernels::KernelRegistry<Gb2312ToUtf8Kernel> gb2312_to_utf8_kernels =
    kernels::make_registry("GB2312 to UTF-8", all_kernels, no_fast_path);

const Gb2312ToUtf8Kernel *const gb2312_to_utf8_kernel = &gb2312_to_utf8_kernels.choose_at_load();

} // namespace icv
