/*
 * Spreads the two-level GB2312 index into one flat array during static initialisation, 64 cells
 * per block; blocks that the map marks 0 are skipped and keep their zeros, meaning no mapping.
 */
#include "kernels/utf8_to_gb2312/bmp_cells.h"

#include <string.h>

#include "encodings/gb2312_tables.h"

namespace icv::kernels::utf8_to_gb2312 {

uint16_t bmp_cells[0x10000];

namespace {

static_assert(sizeof ucs4_gb2312_blocks[0] == 64 * sizeof bmp_cells[0]);

const bool filled = [] {
    for (unsigned block = 0; block < 1024; block++)
        if (ucs4_gb2312_block_map[block] != 0)
            memcpy(&bmp_cells[block * 64], ucs4_gb2312_blocks[ucs4_gb2312_block_map[block]],
                   sizeof ucs4_gb2312_blocks[0]);
    return true;
}();

} // namespace
} // namespace icv::kernels::utf8_to_gb2312
