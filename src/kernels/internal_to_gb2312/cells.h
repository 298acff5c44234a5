// What the x86 vector kernels of INTERNAL -> GB2312 share: the cells of
// eight units in one register.  Internal linkage, as everything the kernels
// share (each includes it compiled for its own instruction set).
#ifndef ICV_KERNELS_INTERNAL_TO_GB2312_CELLS_H
#define ICV_KERNELS_INTERNAL_TO_GB2312_CELLS_H

#include <emmintrin.h>

#include "kernels/internal_to_gb2312/common.h"

namespace icv::kernels::internal_to_gb2312 {
namespace {

// The cells of the eight units at p, each looked up by the low half of its
// unit (the caller checks the other half): one 16-bit load each, put
// together in two chains of four.  On the CPUs measured this is faster than
// a gather of the cells (docs/gconv.md), and it reads no byte past the
// table.
inline __m128i cells_of_eight(const unsigned char *p)
{
    const auto cell = [p](int k) {
        uint16_t low, c;
        memcpy(&low, p + 4 * k, 2);
        memcpy(&c, kernels::utf8_to_gb2312::bmp_cells[low], 2);
        return (int)c;
    };
    __m128i a = _mm_cvtsi32_si128(cell(0));
    __m128i b = _mm_cvtsi32_si128(cell(4));
    a = _mm_insert_epi16(a, cell(1), 1);
    b = _mm_insert_epi16(b, cell(5), 1);
    a = _mm_insert_epi16(a, cell(2), 2);
    b = _mm_insert_epi16(b, cell(6), 2);
    a = _mm_insert_epi16(a, cell(3), 3);
    b = _mm_insert_epi16(b, cell(7), 3);
    return _mm_unpacklo_epi64(a, b);
}

} // namespace
} // namespace icv::kernels::internal_to_gb2312

#endif
