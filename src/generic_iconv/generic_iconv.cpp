// The engine's exported entry points: open and close of a converter's
// encodings and transliteration library, and the conversion routine for any
// pair of descriptors.
#include "generic_iconv/generic_iconv.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/encoding_ops.h"
#include "generic_iconv/translit_path.h"

extern "C" int _generic_iconv_open(converter_state *st)
{
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);

    int result = 1;
    if (st->from_enc->init_udata)
        result = st->from_enc->init_udata(&st->from_enc_udata) > 0 ? 1 : 0;
    if (st->to_enc->init_udata && result == 1)
        result = st->to_enc->init_udata(&st->to_enc_udata) > 0 ? 1 : 0;

    // The library is optional; whatever its load does to errno, the caller
    // must see the errno of a failed init_udata.
    const int saved_errno = errno;
    st->translit_lib = dlopen(icv_translit_path, RTLD_LAZY);
    if (st->translit_lib != NULL)
        st->transliterate_fn = (transliterate_fn_t)dlsym(st->translit_lib, "transliterate");
    errno = saved_errno;
    return result;
}

extern "C" void _generic_iconv_close(converter_state *st)
{
    if (st->from_enc_udata != NULL) {
        free(st->from_enc_udata);
        st->from_enc_udata = NULL;
    }
    if (st->to_enc_udata != NULL) {
        free(st->to_enc_udata);
        st->to_enc_udata = NULL;
    }
    if (st->translit_lib != NULL)
        dlclose(st->translit_lib);
}

extern "C" size_t _generic_iconv(converter_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft)
{
    return icv::generic_iconv_convert<icv::RuntimeOps>(st, inbuf, inbytesleft, outbuf,
                                                       outbytesleft);
}
