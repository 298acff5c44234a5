// The GB2312 encoding in its EUC-CN byte form: ASCII as single bytes, GB2312
// characters as two bytes 0xA1..0xF7, 0xA1..0xFE.  Its inc is the bytes
// packed big-endian (0xD6D0).  The byte-stream operations are inline and the
// descriptor constexpr, so that a module can bind them at compile time; the
// exported gb2312_desc in GB2312.cpp is made from that descriptor.
#ifndef ICV_GB2312_H
#define ICV_GB2312_H

#include <errno.h>
#include <string.h>

#include "contract/converter_state.h"
#include "contract/encoding_common.h"
#include "contract/icv_export.h"
#include "encodings/gb2312_tables.h"

extern "C" ICV_EXPORT const encoding_desc gb2312_desc;

namespace icv::gb2312 {

constexpr unsigned char MSB = 0x80;

inline int ascii_hex_to_int(unsigned code) { return ascii_hex_digit_value(code); }

// A code point to its EUC-CN bytes; returns their count, 0 when there is none.
// The O(1) index gives exactly what a binary search of unicode_gb2312_tab
// gives (the tests check every code point).
inline size_t ucs4_to_gb2312(unsigned u, unsigned char mb[2])
{
    if (u < 0x80) {
        mb[0] = (unsigned char)u;
        return 1;
    }
    const unsigned code = ucs4_to_gb2312_indexed(u);
    if (code == 0)
        return 0;
    mb[0] = (unsigned char)(code >> 8);
    mb[1] = (unsigned char)code;
    return 2;
}

// EUC-CN bytes to a code point; false for bytes outside the rows (A1..F7)
// or cells (A1..FE), or an unassigned cell.  Each byte is checked on its
// own: the combined index alone would take A2 FF for the cell of A3 A1.
inline bool gb2312_to_ucs4(const unsigned char *mb, size_t len, unsigned *u)
{
    if (len == 1) {
        *u = mb[0];
        return true;
    }
    if (mb[0] < 0xA1 || mb[0] > 0xF7 || mb[1] < 0xA1 || mb[1] > 0xFE)
        return false;
    const int index = (mb[0] - 0xA1) * 94 + (mb[1] - 0xA1);
    const unsigned cell = gb2312_unicode_tab[index];
    if (cell == 0)
        return false;
    *u = cell;
    return true;
}

inline int ucs4_to_gb2312_inc(unsigned *inc, const unsigned *ucs4, size_t)
{
    unsigned char mb[2];
    const size_t len = ucs4_to_gb2312(ucs4[0], mb);
    if (len == 0)
        return 0;
    mb_to_inc(mb, len, inc);
    return 4;
}

inline int output_gb2312_char(converter_state *st, unsigned inc, unsigned char *outbuf,
                              size_t outbytesleft)
{
    unsigned char mb[4];
    const size_t len = inc_to_mb(inc, mb);
    if (outbytesleft < len) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(outbuf, mb, len);
    return (int)len;
}

inline int read_gb2312_char(converter_state *st, const unsigned char *inbuf, size_t inbytesleft,
                            unsigned *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const unsigned char b0 = inbuf[0];
    int ret_len;
    if (b0 < MSB) {
        ret_len = 1;
    } else if (b0 >= 0xA1 && b0 <= 0xF7) {
        if (inbytesleft < 2) {
            st->_errno = EINVAL;
            return 0;
        }
        const unsigned char b1 = inbuf[1];
        if (b1 < 0xA1 || b1 > 0xFE) {
            // Only the first byte is illegal: the second starts the next
            // read, so an ASCII byte after a broken lead is kept.
            st->_errno = EILSEQ;
            return 1;
        }
        ret_len = 2;
    } else {
        st->_errno = EILSEQ;
        return 1;
    }
    ICV_ASSERT(ret_len);
    mb_to_inc(inbuf, (size_t)ret_len, inc);
    return ret_len;
}

inline int gb2312_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    unsigned char bytes[4];
    const size_t len = inc_to_mb(inc, bytes);
    const unsigned char *mb = bytes;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
    ICV_ASSERT(mb && (len == 1 && *mb < MSB) || len == 2);
#pragma GCC diagnostic pop
    unsigned u;
    if (!gb2312_to_ucs4(mb, len, &u))
        return 0;
    ucs4[0] = u;
    *ucs4_len = 4;
    return 4;
}

// The wide-character stream forms, in GB2312.cpp: the EUC-CN locale's.
__attribute__((visibility("hidden"))) int
read_gb2312_wchar(converter_state *st, const unsigned char *inbuf, size_t inbytesleft,
                  unsigned *inc);
__attribute__((visibility("hidden"))) int
output_gb2312_wchar(converter_state *st, unsigned inc, unsigned char *outbuf,
                    size_t outbytesleft);

inline constexpr encoding_desc descriptor = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_gb2312_char,
    .read_wchar = read_gb2312_wchar,
    .output_char = output_gb2312_char,
    .output_wchar = output_gb2312_wchar,
    .output_reset = nullptr,
    .inc_to_ucs4 = gb2312_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gb2312_inc,
};

using encoding = fixed_encoding<descriptor, gb2312_desc>;

} // namespace icv::gb2312

#endif
