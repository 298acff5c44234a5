// The output of one step: the incs that one input character turns into, and
// the all-or-nothing writing of them.
#ifndef ICV_OUTPUT_LIST_H
#define ICV_OUTPUT_LIST_H

#include <errno.h>

#include "generic_iconv/generic_iconv.h"

namespace icv {

// The longest output of one input character: the marker of a six-byte UTF-8
// sequence, six incs per byte.
constexpr size_t MAX_MARKER_BYTES = 6;
constexpr size_t MAX_STEP_INCS = 6 * MAX_MARKER_BYTES;

// Writes incs[0..n) with output_char, all of them or none.  On a failed write
// the output pointer and room go back to where they were and the output
// side's private data is rolled back.  The caller tells E2BIG (the character
// stays unconsumed) from any other failure (the character is dropped) by
// st->_errno.
template <class Ops>
inline void write_incs(converter_state *st, const unsigned *incs, size_t n, unsigned char *&out,
                       size_t &outleft)
{
    Ops::to_save(st);
    unsigned char *const start = out;
    const size_t start_left = outleft;
    for (size_t i = 0; i < n; i++) {
        const int written = Ops::output_char(st, incs[i], out, outleft);
        if (written <= 0) {
            out = start;
            outleft = start_left;
            Ops::to_restore(st);
            return;
        }
        out += written;
        outleft -= (size_t)written;
    }
}

} // namespace icv

#endif
