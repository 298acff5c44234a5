// Maps input-side incs to output-side incs through UCS-4, for marker
// characters that have to be written as the text they are.
#ifndef ICV_INCS_TO_INCS_H
#define ICV_INCS_TO_INCS_H

#include "generic_iconv/generic_iconv.h"

namespace icv {

// Returns the length in bytes of the incs stored in out_incs.  Every input
// inc must map: marker candidates are ASCII characters that both sides have.
template <class Ops>
inline size_t incs_to_incs(const converter_state *st, const unsigned *in_incs, size_t n,
                           unsigned *out_incs)
{
    if (Ops::same_encoding(st)) {
        for (size_t i = 0; i < n; i++)
            out_incs[i] = in_incs[i];
        return n * sizeof(unsigned);
    }
    size_t out_len = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned ucs4[GENERIC_UCS4_CHAR_UNITS];
        size_t ucs4_len = 0;
        int ret_len = Ops::inc_to_ucs4(st, ucs4, &ucs4_len, in_incs[i]);
        ICV_ASSERT(ret_len > 0);
        ret_len = Ops::ucs4_to_inc(st, out_incs + out_len / sizeof(unsigned), ucs4, ucs4_len);
        ICV_ASSERT(ret_len > 0);
        out_len += (size_t)ret_len;
    }
    return out_len;
}

} // namespace icv

#endif
