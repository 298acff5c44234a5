// The kernel for any CPU: two units per 64-bit word, no vector instructions.
#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

// Pairs of ASCII units, while 8 bytes of input and 2 of room are left.
void ascii_pairs(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                 const unsigned char *out_end)
{
    while (end - p >= 8 && out_end - o >= 2) {
        uint64_t w;
        memcpy(&w, p, 8);
        if ((w & 0xFFFFFF80FFFFFF80u) != 0)
            return;
        o[0] = (unsigned char)load_unit(p);
        o[1] = (unsigned char)load_unit(p + 4);
        p += 8;
        o += 2;
    }
}

void run_scalar(const unsigned char *&in, size_t &inleft, unsigned char *&out, size_t &outleft)
{
    run_loop(in, inleft, out, outleft, ascii_pairs);
}

} // namespace

extern const InternalToGb2312Kernel internal_to_gb2312_scalar = {"scalar", kernels::Isa::scalar,
                                                                 run_scalar};

} // namespace icv
