/*
 * Picks the GB2312 to UTF-8 kernel at load time by passing the list and the idle record to
 * choose_kernel, and keeps the result in the pointer that gb2312_to_utf8_run calls through.
 */
#include "kernels/gb2312_to_utf8.h"

#include "kernels/kernel_choice.h"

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

// Every function entry is callable, so ICV_KERNEL=none needs no null test in callers.
const Gb2312ToUtf8Kernel no_fast_path = {
    kernels::NO_KERNEL_NAME, kernels::Isa::scalar, &convert_nothing,         &convert_nothing,
    &convert_nothing_in_bulk, &convert_nothing_in_bulk, &convert_nothing_in_bulk};

const Gb2312ToUtf8Kernel *const all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &gb2312_to_utf8_sse2,
#endif
    &gb2312_to_utf8_scalar,
};

} // namespace

Gb2312ToUtf8KernelList gb2312_to_utf8_kernels()
{
    return {all_kernels, sizeof all_kernels / sizeof all_kernels[0]};
}

const Gb2312ToUtf8Kernel &choose_gb2312_to_utf8_kernel(const char *forced)
{
    return kernels::choose_kernel(all_kernels, no_fast_path, forced);
}

// The records and the list are constant-initialized, so this can read them whatever order
// initializers run in.
const Gb2312ToUtf8Kernel *const gb2312_to_utf8_kernel =
    &choose_gb2312_to_utf8_kernel(kernels::forced_kernel_name());

} // namespace icv
