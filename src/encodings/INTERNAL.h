// INTERNAL: UCS-4 in host byte order, four bytes a character, the form in
// which glibc's gconv steps hand characters to each other.  Its inc is the
// code point.  As with UTF-8 and GB2312 the operations are inline and the
// descriptor constexpr, so that a step can bind them at compile time; the
// exported internal_desc in INTERNAL.cpp is made from that descriptor.
#ifndef ICV_INTERNAL_H
#define ICV_INTERNAL_H

#include <errno.h>
#include <string.h>

#include "contract/converter_state.h"
#include "contract/encoding_common.h"
#include "contract/icv_export.h"

extern "C" ICV_EXPORT const encoding_desc internal_desc;

namespace icv::internal {

// The largest value a unit may hold: UCS-4 ends at 0x7FFFFFFF.
constexpr unsigned MAX_VALUE = 0x7FFFFFFFu;

inline unsigned load_unit(const unsigned char *p)
{
    unsigned u;
    memcpy(&u, p, sizeof u);
    return u;
}

// One unit of four bytes.  Fewer than four bytes are incomplete input; a
// unit above 0x7FFFFFFF is illegal as a whole.
inline int read_internal_char(converter_state *st, const unsigned char *inbuf,
                              size_t inbytesleft, unsigned *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    const unsigned u = load_unit(inbuf);
    if (u > MAX_VALUE) {
        st->_errno = EILSEQ;
        return 4;
    }
    *inc = u;
    return 4;
}

inline int output_internal_char(converter_state *st, unsigned inc, unsigned char *outbuf,
                                size_t outbytesleft)
{
    if (outbytesleft < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(outbuf, &inc, 4);
    return 4;
}

inline int internal_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    if (inc > MAX_VALUE)
        return 0;
    ucs4[0] = inc;
    *ucs4_len = 4;
    return 4;
}

inline int ucs4_to_internal_inc(unsigned *inc, const unsigned *ucs4, size_t)
{
    if (ucs4[0] > MAX_VALUE)
        return 0;
    *inc = ucs4[0];
    return 4;
}

// The wide-character stream of this platform is the same form.
inline constexpr encoding_desc descriptor = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .hex_to_int = ascii_hex_digit_value,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_internal_char,
    .read_wchar = read_internal_char,
    .output_char = output_internal_char,
    .output_wchar = output_internal_char,
    .output_reset = nullptr,
    .inc_to_ucs4 = internal_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_internal_inc,
};

using encoding = fixed_encoding<descriptor, internal_desc>;

} // namespace icv::internal

#endif
