// The conversion routine that _icv_iconv hands its arguments to.  Each module
// defines it once, in its glue, where its encodings are named: it may bind
// the engine to them at compile time and must fall back to _generic_iconv for
// any other pair of descriptors.
#ifndef ICV_BOUND_ICONV_H
#define ICV_BOUND_ICONV_H

#include "generic_iconv/generic_iconv.h"

__attribute__((visibility("hidden"))) size_t icv_bound_iconv(converter_state *st, char **inbuf,
                                                             size_t *inbytesleft, char **outbuf,
                                                             size_t *outbytesleft);

#endif
