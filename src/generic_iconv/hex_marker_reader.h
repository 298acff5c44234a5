// Reads hexadecimal markers in the input ("IL--FF", "NI--c3") and restores
// the raw byte that each stands for.  A marker may be split across calls:
// the characters of an unfinished one wait in st->hex_buf / st->hex_len.
#ifndef ICV_HEX_MARKER_READER_H
#define ICV_HEX_MARKER_READER_H

#include "generic_iconv/incs_to_incs.h"
#include "generic_iconv/output_list.h"

namespace icv {

enum class MarkerRead {
    restored,        // a whole marker: its byte is written, its input consumed
    pending,         // the input ended inside a possible marker: all consumed
    no_room,         // carried characters did not fit: the call ends with E2BIG
    carried_written, // carried characters were written as text; input untouched,
                     // some may still be carried
    gave_up,         // no marker here and nothing carried; input untouched
};

template <class Ops>
inline int toDecml(const converter_state *st, unsigned digit0, unsigned digit1)
{
    const int i0 = Ops::hex_to_int(st, digit0);
    const int i1 = Ops::hex_to_int(st, digit1);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return i0 * 16 + i1;
}

// The prefix that a marker beginning with the character first would have,
// among those whose restoring flag is set; null when there is none.  Where
// both prefixes begin alike, the illegal-input one wins.
template <class Ops>
inline const unsigned *selected_prefix(const converter_state *st, uint32_t flags, unsigned first)
{
    const unsigned *prefix = nullptr;
    if ((flags & BEHAV_NONID_UNHEX) && first == Ops::non_id_prefix(st)[0])
        prefix = Ops::non_id_prefix(st);
    if ((flags & BEHAV_ILLEGAL_UNHEX) && first == Ops::illegal_prefix(st)[0])
        prefix = Ops::illegal_prefix(st);
    return prefix;
}

// Whether candidates[k] fits position k of the marker whose prefix the first
// candidate selects: the prefix's character at 0..3, a hex digit at 4 and 5.
template <class Ops>
inline bool fits_marker(const converter_state *st, uint32_t flags, const unsigned *candidates,
                        size_t k)
{
    const unsigned *prefix = selected_prefix<Ops>(st, flags, candidates[0]);
    if (prefix == nullptr)
        return false;
    return k < 4 ? candidates[k] == prefix[k] : Ops::hex_to_int(st, candidates[k]) != -1;
}

// Runs at the start of a step while a restoring flag is set.  On restored the
// caller's output has room for at least one byte: a step only begins with
// output room left, and reading a marker writes nothing before its byte.
template <class Ops>
inline MarkerRead read_markers(converter_state *st, const unsigned char *&in, size_t &inleft,
                               unsigned char *&out, size_t &outleft)
{
    const uint32_t flags = st->flags;
    const size_t carried = st->hex_len;
    unsigned candidates[GENERIC_HEX_BUF_INCS];
    for (size_t i = 0; i < carried; i++)
        candidates[i] = st->hex_buf[i];

    size_t count = carried;
    const unsigned char *pos = in;
    size_t remaining = inleft;

    // Carried candidates are judged again: under the flags of this call, and
    // because what is left of a run given up on was accepted as part of
    // another prefix ("NI-" given up leaves "I-", which "IL--" does not fit).
    for (size_t k = 0; k < carried; k++)
        if (!fits_marker<Ops>(st, flags, candidates, k))
            goto give_up;

    while (count < GENERIC_HEX_BUF_INCS && remaining > 0) {
        candidates[count] = GENERIC_NO_CHARACTER;
        const int read = Ops::read_char(st, pos, remaining, &candidates[count]);
        if (st->_errno != 0 || read <= 0 || !fits_marker<Ops>(st, flags, candidates, count))
            goto give_up;
        pos += read;
        remaining -= (size_t)read;
        st->hex_buf[count] = candidates[count];
        count++;
        st->hex_len++;
    }

    if (count == GENERIC_HEX_BUF_INCS) {
        *out++ = (unsigned char)toDecml<Ops>(st, candidates[4], candidates[5]);
        outleft--;
        in = pos;
        inleft = remaining;
        st->hex_len = 0;
        return MarkerRead::restored;
    }
    in = pos;
    inleft = 0;
    st->hex_len = count;
    return MarkerRead::pending;

give_up:
    if (carried > 0) {
        // Characters consumed by an earlier call turn out not to begin a
        // marker.  They are written as text up to the next one that could
        // begin a marker itself, which stays carried: the next step runs the
        // reader again from there, as one call over the same input would.
        st->hex_len = carried;
        size_t text_len = 1;
        while (text_len < carried && !selected_prefix<Ops>(st, flags, st->hex_buf[text_len]))
            text_len++;
        unsigned text[MAX_STEP_INCS];
        const size_t len = incs_to_incs<Ops>(st, st->hex_buf, text_len, text);
        st->_errno = 0;
        write_incs<Ops>(st, text, len / sizeof(unsigned), out, outleft);
        if (st->_errno == E2BIG)
            return MarkerRead::no_room;
        st->_errno = 0;
        for (size_t i = text_len; i < carried; i++)
            st->hex_buf[i - text_len] = st->hex_buf[i];
        Ops::from_restore(st);
        st->hex_len = carried - text_len;
        return MarkerRead::carried_written;
    }
    Ops::from_restore(st);
    st->_errno = 0;
    st->hex_len = 0;
    return MarkerRead::gave_up;
}

} // namespace icv

#endif
