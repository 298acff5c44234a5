/*
 * The module's GB2312 <-> UCS-4 mapping tables and the UCS-4 -> EUC-CN
 * lookup over them.  The data lives in gb2312_tables.cpp, which
 * tools/gen_gb2312_tables.py generates; this header is written by hand.
 * The tests' sorted reference table is tests/encodings/gb2312_reference_table.h.
 *
 * A GB2312 code in its 7-bit form is row << 8 | cell, each 0x21..0x7E; its
 * EUC-CN bytes are the same two bytes with bit 7 set (code | 0x8080).
 */
#ifndef ICV_GB2312_TABLES_H
#define ICV_GB2312_TABLES_H

#define GB2312_UNICODE_CELLS 8178 /* 87 rows (first byte 0xA1..0xF7) of 94 cells */
#define GB2312_INDEX_BLOCKS 347   /* 346 blocks with mapped code points + the zero block */

/* Code point of the 7-bit code (b0 - 0xA1) * 94 + (b1 - 0xA1) for the EUC-CN
 * bytes b0 b1.  0 in the unassigned cells: no two-byte code maps to U+0000. */
extern const unsigned gb2312_unicode_tab[GB2312_UNICODE_CELLS];

/*
 * The 7450 pairs of the mapping, indexed for O(1) lookup: bits 6..15
 * of a BMP code point select a block of 64 cells, bits 0..5 the cell, which
 * holds the EUC-CN bytes in output order ({0, 0} = none).  A block of 64
 * cells is what the six payload bits of a UTF-8 continuation byte address,
 * so the converter's fast path indexes straight from the bytes it reads.
 * Block 0 is all zeros and stands for every block without a mapped code
 * point.  Size: 1024 * 2 + 347 * 128 = 46464 bytes (the tests' sorted table is
 * 59600).
 */
extern const unsigned short ucs4_gb2312_block_map[1024];
extern const unsigned char ucs4_gb2312_blocks[GB2312_INDEX_BLOCKS][64][2];

/* The cell of u (u <= 0xFFFF): its two EUC-CN bytes, or {0, 0}. */
inline const unsigned char *ucs4_gb2312_cell(unsigned u)
{
    return ucs4_gb2312_blocks[ucs4_gb2312_block_map[u >> 6]][u & 0x3F];
}

/* EUC-CN code of u with bit 7 of both bytes set (U+4E2D -> 0xD6D0), or 0 when
 * u has none.  Returns 0 for u < 0x80 as well (the first row is U+00A4, so
 * those cells of block 0 are empty); callers handle ASCII themselves. */
inline unsigned ucs4_to_gb2312_indexed(unsigned u)
{
    if (u > 0xFFFF)
        return 0;
    const unsigned char *cell = ucs4_gb2312_cell(u);
    return (unsigned)cell[0] << 8 | cell[1];
}

#endif
