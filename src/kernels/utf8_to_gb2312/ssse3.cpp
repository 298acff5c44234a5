// The kernel for x86 CPUs with SSSE3.
#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/ssse3.h"

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_ssse3 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Ssse3>("ssse3",
                                                                         kernels::Isa::ssse3);
}
