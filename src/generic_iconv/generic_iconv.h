/*
 * The converter state record, its behaviour flags and control requests, and
 * the engine's and the module's exported entry points.  C-compatible; the
 * record is an ABI that code outside the module may lay out itself, so its
 * fields keep this order and these widths.
 */
#ifndef ICV_GENERIC_ICONV_H
#define ICV_GENERIC_ICONV_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/encoding_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ICV_EXPORT
#define ICV_EXPORT __attribute__((visibility("default")))
#endif

/* Transliteration call contract: result buffer of 8 UCS-4 units (room not
 * passed), the result's length in bytes, the address of the character's
 * UCS-4 form.  0 = no transliteration; otherwise success. */
typedef int (*transliterate_fn_t)(unsigned *result, size_t *result_len,
                                  const unsigned *ucs4);

typedef struct converter_state {
    int32_t _errno;
    uint32_t flags;
    size_t num_non_identical;
    int32_t from_wchar;
    int32_t to_wchar;
    int32_t reserved;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    transliterate_fn_t transliterate_fn;
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;
    int32_t via_iconvstr;
    uint32_t hex_buf[6];
    size_t hex_len;
} converter_state;

/* Behaviour flags. */
#define BEHAV_SKIP_NUL 0x0001u
#define BEHAV_ILLEGAL_SUBST 0x0002u
#define BEHAV_ILLEGAL_DISCARD 0x0100u
#define BEHAV_ILLEGAL_HEX 0x0200u
#define BEHAV_ILLEGAL_UNHEX 0x0400u
#define BEHAV_NONID_DISCARD 0x0800u
#define BEHAV_NONID_HEX 0x1000u
#define BEHAV_NONID_UNHEX 0x2000u
#define BEHAV_TRANSLIT 0x4000u

/* Control requests of _icv_iconvctl. */
#define CTL_GET_BEHAVIOR 1
#define CTL_GET_DISCARD 2
#define CTL_GET_TRANSLIT 3
#define CTL_SET_BEHAVIOR 4
#define CTL_SET_DISCARD 5
#define CTL_SET_TRANSLIT 6
#define CTL_GET_RESERVED 7

/* Engine. */
ICV_EXPORT int _generic_iconv_open(converter_state *st);
ICV_EXPORT void _generic_iconv_close(converter_state *st);
ICV_EXPORT size_t _generic_iconv(converter_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft);

/* Framework entry points. */
ICV_EXPORT void *_icv_open(void);
ICV_EXPORT void *_icv_open_attr(int flags, void *reserved);
ICV_EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft);
ICV_EXPORT size_t _icv_iconvstr(const char *inarray, size_t *inlen, char *outarray,
                                size_t *outlen, int flags);
ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
ICV_EXPORT void _icv_close(void *cd);

#ifdef __cplusplus
}
#endif

#endif
