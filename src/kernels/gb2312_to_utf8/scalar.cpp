// The kernel for any CPU: 64-bit words, no vector instructions.
#include "kernels/byte_loads.h"
#include "kernels/gb2312_to_utf8/run_loop.h"

namespace icv::kernels::gb2312_to_utf8 {
namespace {

constexpr uint64_t BYTES_01 = 0x0101010101010101u, BYTES_80 = 0x8080808080808080u;

// Bit 7 of each byte of w (first byte lowest) that is not where a two-byte
// code needs it: first bytes (even positions) A1..F7, second bytes A1..FE.
inline uint64_t bytes_out_of_range(uint64_t w)
{
    const uint64_t y = w & ~BYTES_80;
    const uint64_t at_least_a1 = (y + 0x5F * BYTES_01) & BYTES_80;
    const uint64_t above_limit = (y + 0x0108010801080108u) & BYTES_80; // F7 / FE
    return ~(w & at_least_a1 & ~above_limit) & BYTES_80;
}

struct Scalar {
    // Four characters per group, from one 8-byte word.
    static void han_groups(const unsigned char *&in, const unsigned char *end,
                           unsigned char *&out, const unsigned char *out_end)
    {
        han_group_loop(in, end, out, out_end, [](const unsigned char *&p, unsigned char *&o) {
            const uint64_t w = load_le64(p);
            const uint64_t bad = bytes_out_of_range(w);
            const unsigned chars = bad != 0 ? (unsigned)__builtin_ctzll(bad) / 16 : 4;
            return put_group_of<4>(p, o, chars, [w](unsigned k) { return index(w >> 16 * k); });
        });
    }

    // 8 bytes at a time; a run ends in front of a byte with bit 7 set (or a
    // NUL that is not plain text).
    template <bool NulIsPlain>
    static void ascii_run(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                          const unsigned char *out_end)
    {
        while (end - p >= 16 && out_end - o >= 16) {
            const uint64_t w = load_le64(p);
            uint64_t stop = w & BYTES_80;
            // Exact up to the first NUL, which is all that counts.
            if (!NulIsPlain)
                stop |= (w - BYTES_01) & ~w & BYTES_80;
            if (stop != 0) {
                const size_t k = (size_t)__builtin_ctzll(stop) / 8;
                memcpy(o, p, k);
                p += k;
                o += k;
                return;
            }
            memcpy(o, p, 8);
            p += 8;
            o += 8;
        }
    }

private:
    // The cell index of the two-byte code in bits 0..15 of x, both bytes in
    // range.
    static unsigned index(uint64_t x)
    {
        return ((unsigned)(x & 0xFF) - 0xA1) * 94 + ((unsigned)(x >> 8 & 0xFF) - 0xA1);
    }
};

} // namespace
} // namespace icv::kernels::gb2312_to_utf8

namespace icv {
extern const Gb2312ToUtf8Kernel gb2312_to_utf8_scalar =
    kernels::gb2312_to_utf8::make_kernel<kernels::gb2312_to_utf8::Scalar>("scalar",
                                                                          kernels::Isa::scalar);
}
