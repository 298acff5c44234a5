// Writes hexadecimal markers: per input byte the four-character prefix and
// the byte's two upper-case hex digits (C3 A4 -> NI--C3NI--A4).
#ifndef ICV_HEX_MARKER_WRITER_H
#define ICV_HEX_MARKER_WRITER_H

#include "generic_iconv/output_list.h"

namespace icv {

// Fills out_incs with the marker for bytes[0..nbytes) and returns its length
// in bytes (24 per input byte).  Each marker character must become exactly
// one inc of the output encoding.
template <class Ops>
inline size_t replace_with_hex_string(const converter_state *st, const unsigned *prefix,
                                      const unsigned char *bytes, size_t nbytes,
                                      unsigned *out_incs)
{
    static const char hex_digits[] = "0123456789ABCDEF";
    ICV_ASSERT(nbytes <= MAX_MARKER_BYTES);

    // The prefix is mapped once per marker, not once per byte.
    unsigned prefix_incs[4];
    for (size_t i = 0; i < 4; i++) {
        const size_t len =
            (size_t)Ops::ucs4_to_inc(st, &prefix_incs[i], &prefix[i], sizeof(unsigned));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    size_t n = 0;
    for (size_t b = 0; b < nbytes; b++) {
        for (size_t i = 0; i < 4; i++)
            out_incs[n++] = prefix_incs[i];
        const unsigned digits[2] = {(unsigned char)hex_digits[bytes[b] >> 4],
                                    (unsigned char)hex_digits[bytes[b] & 0x0F]};
        for (unsigned digit : digits) {
            const size_t len =
                (size_t)Ops::ucs4_to_inc(st, &out_incs[n], &digit, sizeof(unsigned));
            ICV_ASSERT(len == sizeof(unsigned));
            n++;
        }
    }
    return n * sizeof(unsigned);
}

} // namespace icv

#endif
