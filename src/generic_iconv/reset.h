// The call without input: writes what is still owed for earlier input (the
// characters of an unfinished marker) when an output buffer is given, and
// returns the converter to its initial state.
#ifndef ICV_RESET_H
#define ICV_RESET_H

#include "generic_iconv/pending_text.h"

namespace icv {

template <class Ops>
inline size_t generic_iconv_reset(converter_state *st, char **outbuf, size_t *outbytesleft)
{
    if (outbuf != nullptr && *outbuf != nullptr) {
        st->_errno = 0;
        Ops::from_restore(st);
        unsigned char *out = (unsigned char *)*outbuf;
        size_t outleft = *outbytesleft;
        // Always as text: only the marker reader turns a marker into a byte.
        if (st->hex_len > 0 && !write_pending_text<Ops>(st, out, outleft)) {
            errno = E2BIG;
            return (size_t)-1;
        }
        if (Ops::has_output_reset(st)) {
            const int written = Ops::output_reset(st, out, outleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                *outbuf = (char *)out;
                *outbytesleft = outleft;
                return (size_t)-1;
            }
            if (written > 0) {
                out += written;
                outleft -= (size_t)written;
            }
        }
        *outbuf = (char *)out;
        *outbytesleft = outleft;
    }
    st->_errno = 0;
    Ops::from_init(st);
    Ops::to_init(st);
    return 0;
}

} // namespace icv

#endif
