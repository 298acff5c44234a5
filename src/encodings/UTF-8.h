// The UTF-8 encoding: multibyte forms of one to six bytes for the code points
// 0..0x7FFFFFFF; its inc is the code point itself.  The operations are inline
// and the descriptor constexpr, so that a module can bind them at compile
// time; the exported utf8_desc in UTF-8.cpp is made from that descriptor.
#ifndef ICV_UTF8_H
#define ICV_UTF8_H

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "contract/converter_state.h"
#include "contract/encoding_common.h"
#include "contract/icv_export.h"

extern "C" ICV_EXPORT const encoding_desc utf8_desc;

namespace icv::utf8 {

// U+FFFD, UTF-8's own replacement character.
inline constexpr unsigned NON_ID_CHAR[1] = {0xFFFD};

// Length of the sequence a lead byte starts, or -2 where no character starts.
inline constexpr signed char number_of_bytes_in_utf8_char[256] = {
    // 0x00..0x7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80..0xBF: continuation bytes; 0xC0, 0xC1: always overlong
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 0xC0..0xCF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,   // 0xD0..0xDF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,   // 0xE0..0xEF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, -2, -2, // 0xF0..0xFF
};

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline int ascii_hex_to_int(unsigned code) { return ascii_hex_digit_value(code); }

// The private block: three 4-bit fields at the start of its first word are
// the state that a reset clears; the block is reused, never reallocated.
inline int init_unicode_udata(void **udata)
{
    if (*udata == NULL) {
        void *block = malloc(8);
        if (block == NULL) {
            errno = ENOMEM;
            return -1;
        }
        memset(block, 0, 8);
        *udata = block;
    }
    uint32_t word;
    memcpy(&word, *udata, sizeof word);
    word &= ~0xFFFu;
    memcpy(*udata, &word, sizeof word);
    return 1;
}

// The smallest value that needs a sequence of n bytes; anything below it in
// n bytes is an overlong form.  Two-byte forms need no entry: the leads that
// would make them overlong (C0, C1) cannot start a character at all.
inline constexpr unsigned smallest_value_of_length[7] = {0, 0, 0, 0x800, 0x10000, 0x200000,
                                                         0x4000000};

// Validates one sequence, then assembles its value.  Illegal are bytes that
// cannot lead, a lead whose continuation bytes are cut short by another byte
// (the sequence is the bytes before it; that byte starts the next read), and
// overlong forms (the whole sequence), which would let "/" or NUL slip past
// a check of the bytes.  Surrogates and values above U+10FFFF are accepted.
inline int read_utf8_char(converter_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          unsigned *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const int n = number_of_bytes_in_utf8_char[inbuf[0]];
    if (n < 0) {
        st->_errno = EILSEQ;
        return 1;
    }
    for (int k = 1; k < n; k++) {
        if ((size_t)k >= inbytesleft) {
            st->_errno = EINVAL;
            return 0;
        }
        if (!is_continuation(inbuf[k])) {
            st->_errno = EILSEQ;
            return k;
        }
    }
    const int ret_len = n;
    ICV_ASSERT(ret_len);
    static constexpr unsigned char lead_mask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    unsigned value = inbuf[0] & lead_mask[ret_len];
    for (int k = 1; k < ret_len; k++)
        value = (value << 6) | (inbuf[k] & 0x3Fu);
    if (value < smallest_value_of_length[ret_len]) {
        st->_errno = EILSEQ;
        return ret_len;
    }
    *inc = value;
    return ret_len;
}

inline int read_utf8_wchar(converter_state *st, const unsigned char *inbuf, size_t inbytesleft,
                           unsigned *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        // Read nothing: the rest of the character is still to come.
        st->_errno = EINVAL;
        return 0;
    }
    unsigned value;
    memcpy(&value, inbuf, 4);
    if (value == 0xFFFE || value == 0xFFFF) {
        st->_errno = EILSEQ;
        return 4;
    }
    *inc = value;
    return 4;
}

// Shortest form for the value; 0x80000000 and above have none and are
// dropped without an error.
inline int output_utf8_char(converter_state *st, unsigned inc, unsigned char *outbuf,
                            size_t outbytesleft)
{
    size_t n;
    unsigned char lead;
    if (inc < 0x80) {
        if (outbytesleft < 1) {
            st->_errno = E2BIG;
            return 0;
        }
        outbuf[0] = (unsigned char)inc;
        return 1;
    } else if (inc < 0x800) {
        n = 2, lead = 0xC0;
    } else if (inc < 0x10000) {
        n = 3, lead = 0xE0;
    } else if (inc < 0x200000) {
        n = 4, lead = 0xF0;
    } else if (inc < 0x4000000) {
        n = 5, lead = 0xF8;
    } else if (inc < 0x80000000u) {
        n = 6, lead = 0xFC;
    } else {
        return 0;
    }
    if (outbytesleft < n) {
        st->_errno = E2BIG;
        return 0;
    }
    outbuf[0] = (unsigned char)(lead | (inc >> (6 * (n - 1))));
    for (size_t i = 1; i < n; i++)
        outbuf[i] = (unsigned char)(0x80 | ((inc >> (6 * (n - 1 - i))) & 0x3F));
    return (int)n;
}

inline int output_utf8_wchar(converter_state *st, unsigned inc, unsigned char *outbuf,
                             size_t outbytesleft)
{
    if (outbytesleft < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(outbuf, &inc, 4);
    return 4;
}

// A UTF-8 inc is the code point itself, so both mappings are the identity
// of the UCS-4 code point.
inline int dummy_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    if (inc == GENERIC_NO_CHARACTER)
        return -1;
    ucs4[0] = inc;
    *ucs4_len = 4;
    return 4;
}

inline int dummy_ucs4_to_inc(unsigned *inc, const unsigned *ucs4, size_t ucs4_len)
{
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    *inc = ucs4[0];
    return 4;
}

inline constexpr encoding_desc descriptor = {
    .non_id_chars = NON_ID_CHAR,
    .non_id_chars_len = sizeof NON_ID_CHAR,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_unicode_udata,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_utf8_char,
    .read_wchar = read_utf8_wchar,
    .output_char = output_utf8_char,
    .output_wchar = output_utf8_wchar,
    .output_reset = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = dummy_ucs4_to_inc,
};

using encoding = fixed_encoding<descriptor, utf8_desc>;

} // namespace icv::utf8

#endif
