// The kernel for x86 CPUs with SSE2 (every x86-64 CPU).
#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/sse2.h"

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_sse2 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Sse2>(
        "sse2", kernels::Isa::sse2);
}
