// The framework entry points shared by every module built on the engine:
// control and close of a converter, and the opening of one for a given pair
// of descriptors, which each module's _icv_open calls with its own pair.
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/module_entry_points.h"

void *icv::open_converter(const encoding_desc *from, const encoding_desc *to)
{
    converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = from;
    st->to_enc = to;
    if (!_generic_iconv_open(st)) {
        const int saved_errno = errno;
        _icv_close(st);
        errno = saved_errno;
        return (void *)-1;
    }
    return st;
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
