// The kernel for x86 CPUs with SSE2 (every x86-64 CPU).
#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/sse2.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

struct Sse2Kernel : Sse2 {
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void bulk(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                     const unsigned char *out_end)
    {
        han_and_ascii_runs<Sse2, NulIsPlain>(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_sse2 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Sse2Kernel>(
        "sse2", kernels::Isa::sse2);
}
