// A conversion that tells what it could not convert plainly.
//
// The module's own call, with its fast path, converts the input piece by
// piece.  A piece in which it met a character the target lacks or illegal
// input is converted again from the converter's state before the piece, by
// the engine's loop over the converter's descriptors, with a watch that the
// loop tells about each such character as it handles it.  So the output is
// the module's, every report comes from the engine's own decision, and text
// without anything to report costs one pass of the module.
#include <errno.h>
#include <stdio.h>

#include "framework_internal.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/encoding_ops.h"

namespace {

constexpr uint32_t ILLEGAL_POLICY_FLAGS =
    BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_SUBST | BEHAV_ILLEGAL_HEX;

// A piece that had something to report is looked at again in pieces a
// SHRINK-th of its size, down to SMALLEST_PIECE, which the engine's loop
// converts.  Clean pieces double again.  Each level converts again only the
// piece that had something, so text with a few such characters costs about
// two passes of the module; pieces of the engine's loop follow one another
// while each has something to report.
constexpr size_t SMALLEST_PIECE = 128;
constexpr size_t SHRINK = 32;

int outcome_code(icv::Outcome o)
{
    switch (o) {
    case icv::Outcome::stopped:
        return ICVF_STOPPED;
    case icv::Outcome::dropped:
        return ICVF_DROPPED;
    case icv::Outcome::marked:
        return ICVF_MARKED;
    case icv::Outcome::transliterated:
        return ICVF_TRANSLITERATED;
    case icv::Outcome::referenced:
        return ICVF_REFERENCED;
    case icv::Outcome::replaced:
        break;
    }
    return ICVF_REPLACED;
}

struct Watch {
    static constexpr bool active = true;
    icvf_watch_fn fn;
    void *arg;
    const unsigned char *origin;
    bool stop;
    size_t *met_count;
    int references;

    bool stop_at_lost() const { return stop; }
    size_t reference(unsigned value, char *text) const
    {
        // Only characters have references.
        if (references == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        int n;
        if (references == ICVF_REFERENCE_XML_DEC)
            n = snprintf(text, icv::MAX_REFERENCE_TEXT, "&#%u;", value);
        else if (references == ICVF_REFERENCE_XML_HEX)
            n = snprintf(text, icv::MAX_REFERENCE_TEXT, "&#x%x;", value);
        else
            n = snprintf(text, icv::MAX_REFERENCE_TEXT,
                         value < 0x100 ? "\\x%02x" : value < 0x10000 ? "\\u%04x" : "\\U%08x",
                         value);
        return n > 0 ? (size_t)n : 0;
    }
    void met(icv::Met what, icv::Outcome outcome, const unsigned char *at, size_t length,
             unsigned value) const
    {
        ++*met_count;
        if (fn == nullptr)
            return;
        const bool lost = what == icv::Met::lost;
        const icvf_met m = {lost ? ICVF_MET_LOST : ICVF_MET_ILLEGAL, outcome_code(outcome),
                            (size_t)(at - origin), length, lost ? value : 0ul};
        fn(&m, arg);
    }
};

// Descriptors with hooks that save and restore their private data change
// it as they convert; a copy of the record does not bring such a converter
// back to the state before a piece, so it goes through the watched loop
// only.
bool record_restores_state(const converter_state *st)
{
    return st->from_enc->save_udata == nullptr && st->from_enc->restore_udata == nullptr &&
           st->to_enc->save_udata == nullptr && st->to_enc->restore_udata == nullptr;
}

} // namespace

extern "C" size_t icvf_convert_watched(icvf_t cd, char **inbuf, size_t *inbytesleft,
                                       char **outbuf, size_t *outbytesleft, int options,
                                       icvf_watch_fn fn, void *arg)
{
    if (icvf::bad_handle(cd))
        return (size_t)-1;
    if (!cd->engine_record) {
        icvf::set_error("the module %s cannot say what it could not convert", cd->file);
        errno = ENOTSUP;
        return (size_t)-1;
    }
    // Without input nothing is met: what is pending is text.
    if (inbuf == nullptr || *inbuf == nullptr) {
        const size_t r = cd->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
        return r == (size_t)-1 ? icvf::conversion_failed() : r;
    }

    auto *st = (converter_state *)cd->cd;
    size_t met_count = 0;
    const Watch watch = {fn, arg, (const unsigned char *)*inbuf,
                         (options & ICVF_STOP_AT_LOST) != 0, &met_count, cd->references};
    const bool restorable = record_restores_state(st);
    const uint32_t flags = st->flags;

    char *in = *inbuf;
    size_t inleft = *inbytesleft;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    size_t total = 0;
    size_t piece = inleft;
    bool watched_next = !restorable;
    size_t r;
    int err;
    for (;;) {
        size_t give = piece < inleft ? piece : inleft;
        const size_t rest = inleft - give;
        const size_t piece_len = give;
        char *const piece_in = in;
        char *const piece_out = out;
        const size_t piece_room = outleft;
        bool fast_stopped_at_illegal = false;
        if (watched_next) {
            const size_t met_before = met_count;
            r = icv::generic_iconv_convert<icv::RuntimeOps>(st, &in, &give, &out, &outleft,
                                                             watch);
            err = errno;
            // Text dense with things to report stays in the watched loop:
            // the module's pass over it would be converted again anyway.
            watched_next = !restorable || met_count > met_before;
            piece = SMALLEST_PIECE;
        } else {
            const converter_state before = *st;
            // Illegal input stops the module's call, also where a flag
            // handles it, so that the watched loop gets to handle it.
            st->flags = flags & ~ILLEGAL_POLICY_FLAGS;
            r = cd->iconv(cd->cd, &in, &give, &out, &outleft);
            err = errno;
            st->flags = flags;
            if (st->num_non_identical > 0) {
                // Something to report: again, from the state before.
                *st = before;
                in = piece_in;
                out = piece_out;
                outleft = piece_room;
                if (piece_len > SMALLEST_PIECE)
                    piece = piece_len / SHRINK > SMALLEST_PIECE ? piece_len / SHRINK
                                                                : SMALLEST_PIECE;
                else
                    watched_next = true;
                continue;
            }
            fast_stopped_at_illegal = r == (size_t)-1 && err == EILSEQ;
            if (!fast_stopped_at_illegal && piece < inleft)
                piece *= 2;
        }
        total += st->num_non_identical;
        const bool progressed = in != piece_in;
        inleft = rest + give;
        if (fast_stopped_at_illegal) {
            // The text before it is converted; the watched loop takes it.
            watched_next = true;
            piece = SMALLEST_PIECE;
            continue;
        }
        if (r == (size_t)-1) {
            if (err == EINVAL && rest > 0) {
                // A character cut by the end of the piece: the next one
                // starts with it.
                if (!progressed)
                    piece = give * 2 + SMALLEST_PIECE;
                continue;
            }
            break;
        }
        if (inleft == 0)
            break;
    }
    st->num_non_identical = total;
    *inbuf = in;
    *inbytesleft = inleft;
    *outbuf = out;
    *outbytesleft = outleft;
    if (r == (size_t)-1) {
        errno = err;
        return icvf::conversion_failed();
    }
    errno = 0;
    return total;
}
