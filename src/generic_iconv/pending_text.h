// Marker characters left pending by an earlier call, written as the text
// they are: by the call without input, and by a converting call that finds
// no restoring flag set, so that they come out before the text after them.
#ifndef ICV_PENDING_TEXT_H
#define ICV_PENDING_TEXT_H

#include "generic_iconv/incs_to_incs.h"
#include "generic_iconv/output_list.h"

namespace icv {

// Writes all pending characters and clears them, or, when they do not fit,
// nothing: st->_errno is E2BIG and they stay pending.
template <class Ops>
inline bool write_pending_text(converter_state *st, unsigned char *&out, size_t &outleft)
{
    unsigned text[MAX_STEP_INCS];
    const size_t len = incs_to_incs<Ops>(st, st->hex_buf, st->hex_len, text);
    write_incs<Ops>(st, text, len / sizeof(unsigned), out, outleft);
    if (st->_errno == E2BIG)
        return false;
    st->hex_len = 0;
    return true;
}

} // namespace icv

#endif
