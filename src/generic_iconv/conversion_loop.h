// The conversion loop: one character per step, read as an inc, mapped
// through UCS-4 and written whole or not at all; its input is consumed only
// once its output is written.  The policies for illegal input, markers and
// non-identical characters plug in at fixed points of the step.
//
// A template over the way the encodings' operations are reached (see
// encoding_ops.h), so that the module can bind its two encodings at compile
// time while every converter keeps exactly these semantics.
#ifndef ICV_CONVERSION_LOOP_H
#define ICV_CONVERSION_LOOP_H

#include <errno.h>

#include "generic_iconv/hex_marker_reader.h"
#include "generic_iconv/illegal_policy.h"
#include "generic_iconv/nonid_policy.h"
#include "generic_iconv/pending_text.h"
#include "generic_iconv/reset.h"
#include "generic_iconv/watch.h"

namespace icv {

constexpr uint32_t RESTORING_FLAGS = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;

// In a one-shot conversion the string ends at a NUL, and with
// BEHAV_SKIP_NUL where nothing but NULs is left (they are consumed): output
// room used up exactly there leaves nothing of the string unwritten.
template <class Ops>
bool at_string_end(converter_state *st, const unsigned char *&in, size_t &inleft)
{
    const unsigned char *p = in;
    size_t left = inleft;
    while (left > 0) {
        unsigned inc = GENERIC_NO_CHARACTER;
        Ops::from_save(st);
        const int len = Ops::read_char(st, p, left, &inc);
        if (st->_errno != 0 || inc != 0 || len <= 0) {
            st->_errno = 0;
            Ops::from_restore(st);
            return false;
        }
        if (!(st->flags & BEHAV_SKIP_NUL))
            return true; // the stop before the NUL
        p += len;
        left -= (size_t)len;
    }
    in = p;
    inleft = 0;
    return true;
}

template <class Ops, class Watch = NoWatch>
size_t generic_iconv_convert(converter_state *st, char **inbuf, size_t *inbytesleft,
                             char **outbuf, size_t *outbytesleft, Watch watch = Watch())
{
    if (st == nullptr) {
        errno = EBADF;
        return (size_t)-1;
    }
    if (inbuf == nullptr || *inbuf == nullptr)
        return generic_iconv_reset<Ops>(st, outbuf, outbytesleft);

    st->num_non_identical = 0;
    st->_errno = 0;
    errno = 0;

    const unsigned char *in = (const unsigned char *)*inbuf;
    size_t inleft = *inbytesleft;
    unsigned char *out = (unsigned char *)*outbuf;
    size_t outleft = *outbytesleft;

    // Marker characters pending from a call that had a restoring flag, which
    // is cleared now: the marker reader will not finish them, so they are
    // text, and it comes before this call's input.  A call without input
    // bytes leaves them waiting, as it leaves everything else.
    if (st->hex_len > 0 && inleft > 0 && !(st->flags & RESTORING_FLAGS) &&
        !write_pending_text<Ops>(st, out, outleft)) {
        errno = E2BIG;
        return (size_t)-1;
    }

    while (inleft > 0 && outleft > 0) {
        if constexpr (Ops::has_fast_path) {
            // Bulk conversion of plain characters; it stops short of anything
            // that needs the full step below.
            if (!(st->flags & RESTORING_FLAGS)) {
                Ops::fast_run(st, in, inleft, out, outleft);
                if (inleft == 0 || outleft == 0)
                    break;
            }
        }

        unsigned inc = GENERIC_NO_CHARACTER;
        Ops::from_save(st);

        if (st->flags & RESTORING_FLAGS) {
            switch (read_markers<Ops>(st, in, inleft, out, outleft)) {
            case MarkerRead::restored:
            case MarkerRead::carried_written:
                continue;
            case MarkerRead::pending:
                goto exit;
            case MarkerRead::no_room:
                // Earlier steps of this call may have written text already.
                *inbuf = (char *)in;
                *inbytesleft = inleft;
                *outbuf = (char *)out;
                *outbytesleft = outleft;
                errno = E2BIG;
                return (size_t)-1;
            case MarkerRead::gave_up:
                break;
            }
        }

        {
            const int len = Ops::read_char(st, in, inleft, &inc);
            size_t consumed = (size_t)(len > 0 ? len : 0);
            unsigned out_incs[MAX_STEP_INCS];
            size_t out_len = 0;
            // What the watch is told once the output is written.
            [[maybe_unused]] Met met = Met::lost;
            [[maybe_unused]] Outcome outcome = Outcome::stopped;
            [[maybe_unused]] unsigned code_point = 0;

            if (st->_errno != 0) {
                if (st->_errno == EILSEQ) {
                    if (!handle_illegal<Ops>(st, in, consumed, out_incs, &out_len)) {
                        if constexpr (Watch::active)
                            watch.met(Met::illegal, Outcome::stopped, in, consumed, 0);
                        goto exit;
                    }
                } else if (st->_errno == EINVAL && st->via_iconvstr) {
                    // The incomplete character is the rest of the input.
                    if (!handle_illegal<Ops>(st, in, inleft, out_incs, &out_len))
                        goto exit;
                    ICV_ASSERT(st->via_iconvstr);
                    consumed = inleft;
                } else {
                    goto exit;
                }
                met = Met::illegal;
                outcome = illegal_outcome(st->flags);
            } else if (inc == 0) {
                if (!st->via_iconvstr) {
                    out_incs[0] = 0;
                    out_len = sizeof(unsigned);
                } else if (!(st->flags & BEHAV_SKIP_NUL)) {
                    goto exit; // stop before the NUL, leaving it unconsumed
                }
            } else if (inc == GENERIC_NO_CHARACTER) {
                // Bytes consumed without a character: skip them.
            } else if (Ops::same_encoding(st)) {
                out_incs[0] = inc;
                out_len = sizeof(unsigned);
            } else {
                unsigned ucs4[GENERIC_UCS4_CHAR_UNITS];
                size_t ucs4_len = 0;
                if (Ops::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) {
                    if (!handle_illegal<Ops>(st, in, consumed, out_incs, &out_len)) {
                        if constexpr (Watch::active)
                            watch.met(Met::illegal, Outcome::stopped, in, consumed, 0);
                        st->_errno = EILSEQ;
                        goto exit;
                    }
                    met = Met::illegal;
                    outcome = illegal_outcome(st->flags);
                } else {
                    const int mapped = Ops::ucs4_to_inc(st, out_incs, ucs4, ucs4_len);
                    if (mapped > 0) {
                        out_len = (size_t)mapped;
                    } else {
                        if constexpr (Watch::active) {
                            if (watch.stop_at_lost()) {
                                watch.met(Met::lost, Outcome::stopped, in, consumed, ucs4[0]);
                                st->_errno = EILSEQ;
                                goto exit;
                            }
                        }
                        met = Met::lost;
                        code_point = ucs4[0];
                        outcome = handle_non_identical<Ops>(st, in, consumed, ucs4, out_incs,
                                                            &out_len);
                        if constexpr (Watch::active) {
                            char text[MAX_REFERENCE_TEXT];
                            const size_t n = outcome == Outcome::replaced
                                                 ? watch.reference(code_point, text)
                                                 : 0;
                            if (n > 0 && text_to_incs<Ops>(st, text, n, out_incs, &out_len))
                                outcome = Outcome::referenced;
                        }
                    }
                }
            }

            write_incs<Ops>(st, out_incs, out_len / sizeof(unsigned), out, outleft);
            if (st->_errno == E2BIG)
                goto exit;
            if constexpr (Watch::active) {
                if (outcome != Outcome::stopped)
                    watch.met(met, outcome, in, consumed, code_point);
            }
            in += consumed;
            inleft -= consumed;
        }
    }

exit:
    const bool string_ended = st->_errno == 0 && st->via_iconvstr && inleft > 0 && outleft == 0 &&
                              at_string_end<Ops>(st, in, inleft);
    *inbuf = (char *)in;
    *inbytesleft = inleft;
    *outbuf = (char *)out;
    *outbytesleft = outleft;
    if (st->_errno != 0) {
        Ops::from_restore(st);
        if (st->_errno != 0) {
            errno = st->_errno;
            return (size_t)-1;
        }
    }
    if (inleft > 0 && outleft == 0 && !string_ended) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return (size_t)-1;
    }
    return st->num_non_identical;
}

} // namespace icv

#endif
