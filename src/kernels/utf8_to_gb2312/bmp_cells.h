// The cells of the GB2312 index laid out flat, one per BMP code point: the
// vector kernels assemble code points and look each up with one load
// instead of two dependent ones.  Constant data that
// tools/gen_gb2312_tables.py writes (bmp_cells.cpp), so loading the module
// copies nothing; 128 KiB, of which the pages of blocks without a mapped code
// point are never touched.
#ifndef ICV_KERNELS_UTF8_TO_GB2312_BMP_CELLS_H
#define ICV_KERNELS_UTF8_TO_GB2312_BMP_CELLS_H

namespace icv::kernels::utf8_to_gb2312 {

// Each cell holds the EUC-CN bytes in output order ({0, 0} = none); the
// kernels read one as a 16-bit value (cell_at in common.h).
extern const unsigned char bmp_cells[0x10000][2];

} // namespace icv::kernels::utf8_to_gb2312

#endif
