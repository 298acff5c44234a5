// What becomes of a character that the output encoding lacks: dropped, an
// "NI--" marker, a transliteration, or the replacement characters.
#ifndef ICV_NONID_POLICY_H
#define ICV_NONID_POLICY_H

#include "generic_iconv/hex_marker_writer.h"
#include "generic_iconv/watch.h"

namespace icv {

// Converts a transliteration result to output incs; false when any unit has
// no equivalent, in which case the whole result is abandoned.
template <class Ops>
inline bool translit_to_incs(const converter_state *st, const unsigned *result, size_t result_len,
                             unsigned *out_incs, size_t *out_len)
{
    size_t remaining = result_len;
    const unsigned *read = result;
    unsigned *write = out_incs;
    while (remaining > 0) {
        const int used = Ops::ucs4_to_inc(st, write, read, remaining);
        // A well-behaved encoding consumes whole units; anything else is
        // treated like a unit without equivalent rather than read past.
        if (used <= 0 || (size_t)used > remaining || used % sizeof(unsigned) != 0)
            return false;
        read += (size_t)used / sizeof(unsigned);
        remaining -= (size_t)used;
        write++;
    }
    *out_len = (size_t)(write - out_incs) * sizeof(unsigned);
    return true;
}

// ASCII text as output incs, each character mapped by the output encoding;
// false when any has no equivalent or there is no room for them.
template <class Ops>
inline bool text_to_incs(const converter_state *st, const char *text, size_t len,
                         unsigned *out_incs, size_t *out_len)
{
    if (len > MAX_STEP_INCS)
        return false;
    for (size_t i = 0; i < len; i++) {
        const unsigned c = (unsigned char)text[i];
        if (Ops::ucs4_to_inc(st, &out_incs[i], &c, sizeof c) != (int)sizeof(unsigned))
            return false;
    }
    *out_len = len * sizeof(unsigned);
    return true;
}

// Counts the character (nbytes of input), then fills out_incs.  Precedence:
// discard, hex, transliterate, replacement characters.  Never fails; says
// which of them it took.
template <class Ops>
inline Outcome handle_non_identical(converter_state *st, const unsigned char *bytes, size_t nbytes,
                                 const unsigned *ucs4, unsigned *out_incs, size_t *out_len)
{
    st->num_non_identical += nbytes;
    const uint32_t flags = st->flags;
    if (flags & BEHAV_NONID_DISCARD) {
        *out_len = 0;
        return Outcome::dropped;
    }
    if (flags & BEHAV_NONID_HEX) {
        *out_len = replace_with_hex_string<Ops>(st, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, bytes,
                                                nbytes, out_incs);
        return Outcome::marked;
    }
    if ((flags & BEHAV_TRANSLIT) && st->transliterate_fn != nullptr) {
        unsigned result[GENERIC_TRANSLIT_MAX_UNITS];
        size_t result_len = 0;
        if (st->transliterate_fn(result, &result_len, ucs4) != 0 &&
            result_len <= sizeof result && result_len % sizeof(unsigned) == 0 &&
            translit_to_incs<Ops>(st, result, result_len, out_incs, out_len))
            return Outcome::transliterated;
    }
    // Replacement characters are copied unchanged: their inc equals their
    // UCS-4 value in every encoding.
    const size_t n = Ops::non_id_chars_len(st) / sizeof(unsigned);
    ICV_ASSERT(n <= MAX_STEP_INCS);
    const unsigned *chars = Ops::non_id_chars(st);
    for (size_t i = 0; i < n; i++)
        out_incs[i] = chars[i];
    *out_len = n * sizeof(unsigned);
    return Outcome::replaced;
}

} // namespace icv

#endif
