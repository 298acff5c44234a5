// What becomes of illegal input: dropped, replaced by the output encoding's
// replacement characters, or written as an "IL--" marker; with none of the
// three flags the call ends with an error.
#ifndef ICV_ILLEGAL_POLICY_H
#define ICV_ILLEGAL_POLICY_H

#include "generic_iconv/hex_marker_writer.h"
#include "generic_iconv/watch.h"

namespace icv {

// Fills out_incs for the illegal sequence bytes[0..nbytes) and returns true
// with st->_errno cleared, or returns false when no flag asks to handle it.
// The first flag set in the order discard, substitute, hex decides.
template <class Ops>
inline bool handle_illegal(converter_state *st, const unsigned char *bytes, size_t nbytes,
                           unsigned *out_incs, size_t *out_len)
{
    const uint32_t flags = st->flags;
    if (flags & BEHAV_ILLEGAL_DISCARD) {
        *out_len = 0;
    } else if (flags & BEHAV_ILLEGAL_SUBST) {
        // Once for the whole sequence, however many bytes it has.
        const size_t n = Ops::non_id_chars_len(st) / sizeof(unsigned);
        ICV_ASSERT(n <= MAX_STEP_INCS);
        const unsigned *chars = Ops::non_id_chars(st);
        for (size_t i = 0; i < n; i++) {
            const size_t len =
                (size_t)Ops::ucs4_to_inc(st, &out_incs[i], &chars[i], sizeof(unsigned));
            ICV_ASSERT(len == sizeof(unsigned));
        }
        *out_len = n * sizeof(unsigned);
    } else if (flags & BEHAV_ILLEGAL_HEX) {
        *out_len = replace_with_hex_string<Ops>(st, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, bytes,
                                                nbytes, out_incs);
    } else {
        return false;
    }
    st->_errno = 0;
    return true;
}

// What handle_illegal makes of illegal input under the given flags.
inline Outcome illegal_outcome(uint32_t flags)
{
    return flags & BEHAV_ILLEGAL_DISCARD ? Outcome::dropped
           : flags & BEHAV_ILLEGAL_SUBST ? Outcome::replaced
           : flags & BEHAV_ILLEGAL_HEX   ? Outcome::marked
                                         : Outcome::stopped;
}

} // namespace icv

#endif
