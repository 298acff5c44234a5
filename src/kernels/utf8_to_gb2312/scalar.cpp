// The kernel for any CPU: 64-bit words, no vector instructions.
#include "kernels/utf8_to_gb2312/run_loop.h"

namespace icv::kernels::utf8_to_gb2312 {
namespace {

// Has no mixed_windows, so runs() just alternates the two loops below and the record's windows
// pointer stays null.
struct Scalar {
    // Four characters per group, from two overlapping 8-byte words.
    [[gnu::always_inline]] static void han_groups(const unsigned char *&p, const unsigned char *end,
                                                  unsigned char *&o, const unsigned char *out_end)
    {
        while (end - p >= 16 && out_end - o >= 16) {
            // Each word holds two whole characters in bits 0..47, bytes 0..5 and 6..11 of the
            // group; its top two bytes are ignored.
            const uint64_t w0 = load_le64(p), w1 = load_le64(p + 6);
            const auto han = [](uint64_t x) {
                return (x & 0xC0C0F0) == 0x8080E0 && !overlong_three(x);
            };
            // Counts the characters in front of the first misfit, so a later one that fits does
            // not count.
            const unsigned chars = !han(w0)         ? 0
                                   : !han(w0 >> 24) ? 1
                                   : !han(w1)       ? 2
                                   : !han(w1 >> 24) ? 3
                                                    : 4;
            if (chars == 0)
                return;
            // Cells of misfits are loaded too; the masks keep their index within the table, and
            // group_prefix never looks past chars.
            const Cells<4> c = {{three_byte_cell(w0), three_byte_cell(w0 >> 24),
                                 three_byte_cell(w1), three_byte_cell(w1 >> 24)}};
            // The order matters: store_group tests only the cells, so it may run only once all
            // four shapes are known to fit.
            if (chars != 4 || !store_group(o, c)) {
                group_prefix(p, o, c, chars);
                return;
            }
            p += 12;
            o += 8;
        }
    }

    // Up to 16 bytes.
    template <bool NulIsPlain>
    [[gnu::always_inline]] static void ascii_run(const unsigned char *&p, const unsigned char *,
                                                 unsigned char *&o, const unsigned char *)
    {
        // Needs no bounds of its own: runs() calls this only with 16 bytes of input and of room
        // left, and with a plain first byte, so k ends between 1 and 16. A longer run continues on
        // the next round of runs().
        size_t k = 0;
        while (k < 16 && p[k] < 0x80 && (NulIsPlain || p[k] != 0))
            k++;
        memcpy(o, p, k);
        p += k;
        o += k;
    }
};

} // namespace
} // namespace icv::kernels::utf8_to_gb2312

namespace icv {
extern const Utf8ToGb2312Kernel utf8_to_gb2312_scalar =
    kernels::utf8_to_gb2312::make_kernel<kernels::utf8_to_gb2312::Scalar>("scalar",
                                                                          kernels::Isa::scalar);
}
