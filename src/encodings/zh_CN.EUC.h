/*
 * The EUC-CN locale's character methods: GB2312 in its EUC-CN byte form to
 * and from the host's 32-bit wide characters.
 *
 * Wide-character form:
 *   code set 0  byte 0x00..0x7F        -> the same value
 *   code set 1  bytes b0 b1 (0xA1..0xFE) -> 0x30000000 | (b0 & 0x7F) << 7 | (b1 & 0x7F)
 * e.g. D6 D0 <-> 0x30002B50.  EUC-CN has no shift states, so nothing keeps
 * state.  C-compatible.
 */
#ifndef ICV_ZH_CN_EUC_H
#define ICV_ZH_CN_EUC_H

#include <stddef.h>
#include <stdint.h>

#include "contract/icv_export.h"

#ifdef __cplusplus
extern "C" {
#endif


/* The host's wide character as 32 bits.  Unsigned, so that every test on it
 * is on the unsigned value: -1 arrives as 0xFFFFFFFF, and values with bit 31
 * set are large rather than negative (a signed "wc <= 0x7F" would take
 * 0xF0002B50 for ASCII).  Same size and passing convention as the host's
 * signed wchar_t. */
typedef uint32_t wchar_t32;

/* mbtowc: converts the character at s (at most n bytes examined) and stores
 * it in *pwc unless pwc is null.  Returns 1 or 2 (0 for a NUL byte); 0 when s
 * is null (no shift states); -1 with errno EILSEQ for an invalid byte; -1
 * with errno unchanged when n is too small. */
ICV_EXPORT int __mbtowc_euc_euccn(void *unused, wchar_t32 *pwc, const char *s, size_t n);

/* wctomb: writes wc as one or two bytes at s (room for two).  Returns the
 * count; 0 when s is null; -1 when wc has no EUC-CN form, in which case one
 * or two bytes may already have been stored.  Never sets errno. */
ICV_EXPORT int __wctomb_euc_euccn(void *unused, char *s, wchar_t32 wc);

/* The forms the GB2312 encoding calls.  static inline: internal to each user,
 * never exported. */
static inline int gb2312_to_wc(wchar_t32 *wc, const char *mb, size_t len)
{
    return __mbtowc_euc_euccn(NULL, wc, mb, len);
}

static inline int wc_to_gb2312(char *mb, wchar_t32 wc)
{
    return __wctomb_euc_euccn(NULL, mb, wc);
}

#ifdef __cplusplus
}
#endif

#endif
