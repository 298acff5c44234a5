/* EUC-CN wide-character methods; see zh_CN.EUC.h for the wide form. */

#include "encodings/zh_CN.EUC.h"

#include <errno.h>

namespace {

constexpr wchar_t32 CS1_MARK = 0x30000000u; /* bits 28 and 29: code set 1 */

constexpr bool is_gb_byte(unsigned char b)
{
    return b >= 0xA1 && b <= 0xFE;
}

} // namespace

extern "C" int __mbtowc_euc_euccn(void *, wchar_t32 *pwc, const char *s, size_t n)
{
    if (s == NULL)
        return 0;
    if (n == 0)
        return -1;

    unsigned char b0 = (unsigned char)s[0];
    if (b0 <= 0x7F) {
        if (pwc != NULL)
            *pwc = b0;
        return b0 != 0 ? 1 : 0;
    }
    if (!is_gb_byte(b0)) {
        errno = EILSEQ;
        return -1;
    }
    /* Too short is not invalid: the caller may supply the second byte later,
     * so errno stays as it was. */
    if (n < 2)
        return -1;
    unsigned char b1 = (unsigned char)s[1];
    if (!is_gb_byte(b1)) {
        errno = EILSEQ;
        return -1;
    }
    if (pwc != NULL)
        *pwc = CS1_MARK | (wchar_t32)(b0 & 0x7F) << 7 | (wchar_t32)(b1 & 0x7F);
    return 2;
}

extern "C" int __wctomb_euc_euccn(void *, char *s, wchar_t32 wc)
{
    if (s == NULL)
        return 0;
    if (wc == 0xFFFFFFFFu)
        return -1;
    if (wc <= 0x7F) {
        s[0] = (char)wc;
        return 1;
    }
    if ((wc & CS1_MARK) != CS1_MARK)
        return -1;

    /* Each byte is stored before it is tested; a failing call may leave one
     * or two bytes behind.  Bits other than 0..13, 28 and 29 are ignored. */
    unsigned char b0 = (unsigned char)(((wc >> 7) & 0x7F) | 0x80);
    s[0] = (char)b0;
    if (!is_gb_byte(b0))
        return -1;
    unsigned char b1 = (unsigned char)((wc & 0x7F) | 0x80);
    s[1] = (char)b1;
    if (!is_gb_byte(b1))
        return -1;
    return 2;
}
