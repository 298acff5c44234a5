// The kernel for any CPU: 64-bit words, no vector instructions.
#include "kernels/internal_to_gb2312/common.h"

namespace icv {
namespace {

using namespace kernels::internal_to_gb2312;

// Eight units at a time while 32 bytes of input and 16 of room are left:
// ASCII pairs from one 64-bit word, anything else unit by unit; it stops in
// front of the first unit it leaves to the step, or with Drop drops it.
template <bool Drop>
void bulk_scalar(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                 const unsigned char *out_end, size_t &dropped)
{
    while (end - p >= 32 && out_end - o >= 16) {
        for (int k = 0; k < 4; k++) {
            uint64_t w;
            memcpy(&w, p, 8);
            if ((w & 0xFFFFFF80FFFFFF80u) == 0) {
                o[0] = (unsigned char)load_unit(p);
                o[1] = (unsigned char)load_unit(p + 4);
                p += 8;
                o += 2;
            } else if (Drop) {
                convert_or_drop_units(p, o, 2, dropped);
            } else if (!convert_one(p, o, 4) || !convert_one(p, o, 2)) {
                return;
            }
        }
    }
}

} // namespace

// Fewer than 32 bytes of input are left to the run.
extern const InternalToGb2312Kernel internal_to_gb2312_scalar =
    make_kernel<bulk_scalar<false>, bulk_scalar<true>>("scalar", kernels::Isa::scalar, 7);

} // namespace icv
