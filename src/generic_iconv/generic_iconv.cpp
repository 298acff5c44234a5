// The engine's exported entry points: open and close of a converter's
// encodings and transliteration library, and the conversion routine for any
// pair of descriptors.
#include "generic_iconv/generic_iconv.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>

#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/encoding_ops.h"
#include "generic_iconv/translit_path.h"

namespace {

// A dlopen of a library that is not installed costs several times the rest
// of an open, so its failure is remembered: until this time (of
// now_coarse_ms) no converter looks for the library again, and the first
// one opened after it does, so a library installed later is found at most
// ICV_TRANSLIT_RETRY_MS after the failure that was remembered last.  0: not
// remembered.  Converters open on any thread; a race only makes two opens
// look at once.
std::atomic<int64_t> translit_retry_at{0};

// CLOCK_MONOTONIC_COARSE is read from the vDSO without a system call, to a
// few milliseconds.
int64_t now_coarse_ms()
{
    struct timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
#endif
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Loads the transliteration library for the converter, unless a recent
// attempt failed; may change errno.
void load_translit(converter_state *st)
{
    const int64_t retry_at = translit_retry_at.load(std::memory_order_relaxed);
    if (retry_at != 0 && now_coarse_ms() < retry_at)
        return;
    st->translit_lib = dlopen(icv_translit_path, RTLD_LAZY);
    if (st->translit_lib == NULL) {
        translit_retry_at.store(now_coarse_ms() + ICV_TRANSLIT_RETRY_MS,
                                std::memory_order_relaxed);
        return;
    }
    if (retry_at != 0)
        translit_retry_at.store(0, std::memory_order_relaxed);
    st->transliterate_fn = (transliterate_fn_t)dlsym(st->translit_lib, "transliterate");
}

} // namespace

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
    load_translit(st);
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
