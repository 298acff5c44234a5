/*
 * Picks the UTF-8 to GB2312 kernel while the module loads; utf8_to_gb2312_run calls through the
 * stored result, so changing ICV_KERNEL later has no effect.
 */
#include "kernels/utf8_to_gb2312.h"

#include "kernels/kernel_choice.h"

namespace icv {

extern const Utf8ToGb2312Kernel utf8_to_gb2312_scalar;
#if defined(__x86_64__) || defined(__i386__)
extern const Utf8ToGb2312Kernel utf8_to_gb2312_sse2, utf8_to_gb2312_ssse3, utf8_to_gb2312_avx2;
#endif

namespace {

void convert_nothing(const unsigned char *&, size_t &, unsigned char *&, size_t &,
                     const NonIdenticalReplacement *)
{
}
void convert_nothing_in_bulk(const unsigned char *&, const unsigned char *, unsigned char *&,
                             const unsigned char *)
{
}

// Unlike the other function entries, windows is nullptr here and must be tested before a call.
const Utf8ToGb2312Kernel no_fast_path = {
    kernels::NO_KERNEL_NAME, kernels::Isa::scalar, &convert_nothing,         &convert_nothing,
    &convert_nothing_in_bulk, &convert_nothing_in_bulk, &convert_nothing_in_bulk, nullptr};

// The first entry the CPU runs wins: with SSE2 ahead of AVX2, an AVX2 machine would get the SSE2
// kernel.
const Utf8ToGb2312Kernel *const all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &utf8_to_gb2312_avx2,
    &utf8_to_gb2312_ssse3,
    &utf8_to_gb2312_sse2,
#endif
    &utf8_to_gb2312_scalar,
};

} // namespace

Utf8ToGb2312KernelList utf8_to_gb2312_kernels()
{
    return {all_kernels, sizeof all_kernels / sizeof all_kernels[0]};
}

const Utf8ToGb2312Kernel &choose_utf8_to_gb2312_kernel(const char *forced)
{
    return kernels::choose_kernel(all_kernels, no_fast_path, forced);
}

const Utf8ToGb2312Kernel *const utf8_to_gb2312_kernel =
    &choose_utf8_to_gb2312_kernel(kernels::forced_kernel_name());

} // namespace icv
