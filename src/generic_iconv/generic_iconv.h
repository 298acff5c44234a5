/*
 * The engine's and the modules' exported entry points, over the contract in
 * contract/ (converter state, flags, control requests, descriptors, incs).
 * C-compatible.
 */
#ifndef ICV_GENERIC_ICONV_H
#define ICV_GENERIC_ICONV_H

#include <stddef.h>

#include "contract/converter_state.h"
#include "contract/encoding_common.h"
#include "contract/icv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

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
