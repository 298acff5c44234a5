// The decoding table in UTF-8: per cell of gb2312_unicode_tab the UTF-8
// bytes in output order, zero-padded to three, then their count (all zeros
// for a code without a character).  Every GB2312 character is in
// U+00A4..U+FFE5: two or three bytes.  One 4-byte load gets a cell, and a
// 4-byte store of it writes the character.  The data lives in
// utf8_cells.cpp, which tools/gen_gb2312_tables.py generates.
#ifndef ICV_KERNELS_GB2312_TO_UTF8_UTF8_CELLS_H
#define ICV_KERNELS_GB2312_TO_UTF8_UTF8_CELLS_H

#include "encodings/gb2312_tables.h"

namespace icv::kernels::gb2312_to_utf8 {

extern const unsigned char utf8_cells[GB2312_UNICODE_CELLS][4];

} // namespace icv::kernels::gb2312_to_utf8

#endif
