// The framework entry points that name a module's pair of encodings: open,
// open with flags, convert and the one-shot conversion.  A module's glue
// instantiates ModuleEntryPoints for its two fixed encodings (and its fast
// path, if any) and defines the four C functions with ICV_MODULE_ENTRY_POINTS.
// Control and close are the same for every module (iconv_common_impl.cpp).
#ifndef ICV_MODULE_ENTRY_POINTS_H
#define ICV_MODULE_ENTRY_POINTS_H

#include <errno.h>

#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/encoding_ops.h"

namespace icv {

// A zero-filled converter from one descriptor to the other, its encodings'
// private data created; the all-ones pointer with errno set on failure.
__attribute__((visibility("hidden"))) void *open_converter(const encoding_desc *from,
                                                           const encoding_desc *to);

template <class From, class To, class FastPath = NoFastPath>
struct ModuleEntryPoints {
    // The loop bound at compile time to the two descriptors.
    using Ops = EncodingOps<FixedPair<From::desc, To::desc>, FastPath>;

    static void *open() { return open_converter(From::exported, To::exported); }

    static void *open_attr(int flags, void *)
    {
        void *cd = open();
        if (cd != (void *)-1)
            ((converter_state *)cd)->flags = (uint32_t)flags;
        return cd;
    }

    // The module's own converters take the bound loop; a converter that
    // names other descriptors the generic one.
    static size_t iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft)
    {
        converter_state *st = (converter_state *)cd;
        if (st != nullptr && st->from_enc == From::exported && st->to_enc == To::exported)
            return generic_iconv_convert<Ops>(st, inbuf, inbytesleft, outbuf, outbytesleft);
        return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
    }

    static size_t iconvstr(const char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                           int flags)
    {
        void *cd = open_attr(flags & (int)(BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST), NULL);
        if (cd == (void *)-1)
            return (size_t)-1;
        converter_state *st = (converter_state *)cd;
        st->via_iconvstr = 1;

        char *in = (char *)inarray;
        char *out = outarray;
        size_t result = iconv(cd, &in, inlen, &out, outlen);
        const int conversion_errno = st->_errno;
        if (conversion_errno == 0) {
            if (iconv(cd, NULL, inlen, &out, outlen) == (size_t)-1)
                result = (size_t)-1;
        } else if (conversion_errno == EILSEQ || conversion_errno == EINVAL) {
            iconv(cd, NULL, inlen, &out, outlen);
            errno = conversion_errno;
        }
        // Closing must not disturb the errno of a failed conversion.
        const int saved_errno = errno;
        _icv_close(cd);
        errno = saved_errno;
        return result;
    }
};

} // namespace icv

// Defines the module's _icv_open, _icv_open_attr, _icv_iconv and
// _icv_iconvstr as those of the ModuleEntryPoints type M.
#define ICV_MODULE_ENTRY_POINTS(M)                                                          \
    extern "C" void *_icv_open(void) { return M::open(); }                                  \
    extern "C" void *_icv_open_attr(int flags, void *reserved)                              \
    {                                                                                       \
        return M::open_attr(flags, reserved);                                               \
    }                                                                                       \
    extern "C" size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, \
                                 size_t *outbytesleft)                                      \
    {                                                                                       \
        return M::iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);                      \
    }                                                                                       \
    extern "C" size_t _icv_iconvstr(const char *inarray, size_t *inlen, char *outarray,      \
                                    size_t *outlen, int flags)                              \
    {                                                                                       \
        return M::iconvstr(inarray, inlen, outarray, outlen, flags);                        \
    }

#endif
