/*
 * The GB2312 mapping as a table sorted by code point and its binary search:
 * the reference the tests check the module's indexed lookup against.  Only
 * tests link it; the module has no use for 60 KB of a second copy.  The data
 * lives in gb2312_reference_table.cpp, which tools/gen_gb2312_tables.py
 * generates from the same mapping as gb2312_tables.cpp.
 */
#ifndef ICV_GB2312_REFERENCE_TABLE_H
#define ICV_GB2312_REFERENCE_TABLE_H

#include <stddef.h>

#define GB2312_TAB_ROWS 7450

/* {code point, 7-bit GB2312 code}, strictly ascending by code point; every
 * code point is in 0x00A4..0xFFE5 and occurs once, and so does every code. */
extern const unsigned unicode_gb2312_tab[GB2312_TAB_ROWS][2];

/* EUC-CN code of u (bit 7 of both bytes set), or 0: at most 13 probes.
 * Signed indices, so that hi = mid - 1 at mid 0 ends the loop instead of
 * wrapping around. */
inline unsigned ucs4_to_gb2312_search(unsigned u)
{
    ptrdiff_t lo = 0;
    ptrdiff_t hi = GB2312_TAB_ROWS - 1;
    while (lo <= hi) {
        ptrdiff_t mid = lo + (hi - lo) / 2;
        unsigned key = unicode_gb2312_tab[mid][0];
        if (u < key)
            hi = mid - 1;
        else if (u > key)
            lo = mid + 1;
        else
            return unicode_gb2312_tab[mid][1] | 0x8080;
    }
    return 0;
}

#endif
