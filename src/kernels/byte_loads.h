// Little-endian loads, first byte lowest, whatever the host's byte order:
// what every kernel reads its input with; and the store of the same form.
// Internal linkage, as everything the kernels share (each is compiled for
// its own instruction set).
#ifndef ICV_KERNELS_BYTE_LOADS_H
#define ICV_KERNELS_BYTE_LOADS_H

#include <stdint.h>
#include <string.h>

namespace icv::kernels {
namespace {

inline uint32_t load_le32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store_le64(unsigned char *p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, sizeof v);
}

} // namespace
} // namespace icv::kernels

#endif
