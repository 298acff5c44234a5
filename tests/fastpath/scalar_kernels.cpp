// The fast path as it is compiled for a CPU without SSE2 (its scalar
// kernels), in a namespace of its own so that it does not collide with the
// x86 build of the same header in the other test source.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "encodings/gb2312_tables.h"

#undef __SSE2__
#undef __SSSE3__
namespace scalar_build {
#include "utf8_to_gb2312_fast_path.h"
}

#include "scalar_kernels.h"

namespace {

template <bool NulIsPlain>
void run(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft,
         size_t *count, unsigned char byte)
{
    static_assert(!ICV_FAST_PATH_SSSE3, "the scalar build must not use SSSE3");
    const scalar_build::icv::NonIdenticalReplacement rep = {count, byte};
    scalar_build::icv::utf8_to_gb2312_run_portable<NulIsPlain>(in, inleft, out, outleft,
                                                               count != nullptr ? &rep : nullptr);
}

} // namespace

ScalarRunFn scalar_kernel(bool nul_is_plain)
{
    return nul_is_plain ? &run<true> : &run<false>;
}
