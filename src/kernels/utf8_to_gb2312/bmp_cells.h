// The cells of the GB2312 index laid out flat, one per BMP code point: the
// vector kernels assemble code points and look each up with one load
// instead of two dependent ones.  Filled when the module is loaded, from
// ucs4_gb2312_block_map and ucs4_gb2312_blocks; 128 KiB, of which the pages
// of blocks without a mapped code point stay untouched.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_BMP_CELLS_H
#define ICV_KERNELS_UTF8_TO_GB2312_BMP_CELLS_H

#include <stdint.h>

namespace icv::kernels::utf8_to_gb2312 {

// Each cell holds the EUC-CN bytes in output order ({0, 0} = none), read
// as one 16-bit value.
extern uint16_t bmp_cells[0x10000];

} // namespace icv::kernels::utf8_to_gb2312

#endif
