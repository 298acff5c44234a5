// The kernel for x86 CPUs with SSSE3.
#include "kernels/utf8_to_gb2312/run_loop.h"
#include "kernels/utf8_to_gb2312/sse2.h"
#include "kernels/utf8_to_gb2312/ssse3.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

struct Ssse3 {
    [[gnu::always_inline]] static void han_groups(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                           const unsigned char *out_end)
    {
        han_groups_of_five(p, end, o, out_end);
    }
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void ascii_run(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                          const unsigned char *out_end)
    {
        Sse2::ascii_run<NulIsPlain>(p, end, o, out_end);
    }

    template <bool NulIsPlain>
    [[gnu::always_inline]] static void bulk(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                     const unsigned char *out_end)
    {
        han_and_ascii_runs<Ssse3, NulIsPlain>(p, end, o, out_end);
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_ssse3 =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Ssse3>("ssse3",
                                                                         kernels::Isa::ssse3);
}
