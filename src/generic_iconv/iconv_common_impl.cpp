// The framework entry points shared by every module built on the engine:
// conversion, control and close of a converter.
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/bound_iconv.h"
#include "generic_iconv/generic_iconv.h"

extern "C" size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft)
{
    return icv_bound_iconv((converter_state *)cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

extern "C" int _icv_iconvctl(void *cd, int request, void *arg)
{
    ICV_ASSERT(cd != NULL && arg != NULL);
    converter_state *st = (converter_state *)cd;
    int *value = (int *)arg;
    const uint32_t discard = BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD;
    switch (request) {
    case CTL_GET_BEHAVIOR:
        *value = (int)st->flags;
        return 0;
    case CTL_GET_DISCARD:
        *value = (st->flags & discard) ? 1 : 0;
        return 0;
    case CTL_GET_TRANSLIT:
        *value = (st->flags & BEHAV_TRANSLIT) ? 1 : 0;
        return 0;
    case CTL_SET_BEHAVIOR:
        st->flags = (uint32_t)*value;
        return 0;
    case CTL_SET_DISCARD:
        st->flags = *value ? (st->flags | discard) : (st->flags & ~discard);
        return 0;
    case CTL_SET_TRANSLIT:
        st->flags = *value ? (st->flags | BEHAV_TRANSLIT) : (st->flags & ~BEHAV_TRANSLIT);
        return 0;
    case CTL_GET_RESERVED:
        *value = st->reserved;
        return 0;
    default:
        errno = ENOTSUP;
        return -1;
    }
}

extern "C" void _icv_close(void *cd)
{
    if (cd == NULL) {
        errno = EBADF;
        return;
    }
    _generic_iconv_close((converter_state *)cd);
    free(cd);
}
