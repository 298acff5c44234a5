// icvf_simplify*: the simplification stage (simplify/) behind the
// framework's API, so that a program linked with the framework can turn
// traditional Chinese into simplified before it converts the text.
#include <errno.h>

#include "framework_internal.h"
#include "icv_simplify.h"
#include "icvframework.h"

static_assert(ICVF_SIMPLIFY_MAX_HELD == ICV_SIMPLIFY_MAX_HELD);

extern "C" ICVF_API icvf_simplifier_t icvf_simplifier_open(void)
{
    icv_simplifier *stage = icv_simplifier_new();
    if (stage == nullptr) {
        icvf::set_error("out of memory");
        errno = ENOMEM;
    }
    // The handle is the stage's own object under the framework's name.
    return reinterpret_cast<icvf_simplifier_t>(stage);
}

extern "C" ICVF_API size_t icvf_simplify(icvf_simplifier_t s, char **inbuf, size_t *inbytesleft,
                                         char **outbuf, size_t *outbytesleft)
{
    size_t r = icv_simplify(reinterpret_cast<icv_simplifier *>(s), inbuf, inbytesleft, outbuf,
                            outbytesleft);
    if (r == (size_t)-1) {
        int e = errno;
        icvf::set_error(e == E2BIG ? "no room for the simplified text"
                                   : "not a simplifier");
        errno = e;
    }
    return r;
}

extern "C" ICVF_API int icvf_simplifier_close(icvf_simplifier_t s)
{
    if (s == nullptr) {
        icvf::set_error("not a simplifier");
        errno = EBADF;
        return -1;
    }
    icv_simplifier_free(reinterpret_cast<icv_simplifier *>(s));
    return 0;
}
