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
constexpr size_t MODULE_REFERENCES_PIECE = 512;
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

// The text of a reference of the style to the character value, into text
// (icv::MAX_REFERENCE_TEXT bytes); its length, 0 for none (no style, or a
// value that is no character).
size_t reference_text(int style, unsigned value, char *text)
{
    if (style == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    int n;
    if (style == ICVF_REFERENCE_XML_DEC)
        n = snprintf(text, icv::MAX_REFERENCE_TEXT, "&#%u;", value);
    else if (style == ICVF_REFERENCE_XML_HEX)
        n = snprintf(text, icv::MAX_REFERENCE_TEXT, "&#x%x;", value);
    else
        n = snprintf(text, icv::MAX_REFERENCE_TEXT,
                     value < 0x100 ? "\\x%02x" : value < 0x10000 ? "\\u%04x" : "\\U%08x", value);
    return n > 0 ? (size_t)n : 0;
}

// Where nothing is to be reported, the module's own call can write the
// references: its step offers each character it lacks to the converter's
// transliteration function, which this stands in for during the call.  Its
// result has room for GENERIC_TRANSLIT_MAX_UNITS characters, which the
// references to most characters of the BMP fit in; a longer one, or a value
// without one, is "missed", and the piece goes to the watched loop.
struct ModuleReferences {
    int style;
    bool missed;
};
thread_local ModuleReferences *t_module_references;

int reference_as_transliteration(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    ModuleReferences *m = t_module_references;
    char text[icv::MAX_REFERENCE_TEXT];
    const size_t n = reference_text(m->style, *ucs4, text);
    if (n == 0 || n > GENERIC_TRANSLIT_MAX_UNITS) {
        m->missed = true;
        return 0;
    }
    for (size_t i = 0; i < n; i++)
        result[i] = (unsigned char)text[i];
    *result_len = n * sizeof(unsigned);
    return 1;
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
        return reference_text(references, value, text);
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
    // References and nothing to report: the module writes them, unless
    // another policy for characters it lacks comes first.
    const bool module_writes_references =
        cd->references != 0 && fn == nullptr && !watch.stop && restorable &&
        !(flags & (BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT));

    char *in = *inbuf;
    size_t inleft = *inbytesleft;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    size_t total = 0;
    // Where the module writes the references, a reference too long for its
    // step costs converting its piece again: pieces stay small.
    const size_t largest_piece = module_writes_references ? MODULE_REFERENCES_PIECE : (size_t)-1;
    size_t piece = inleft < largest_piece ? inleft : largest_piece;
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
            watched_next = !restorable || (!module_writes_references && met_count > met_before);
            piece = SMALLEST_PIECE;
        } else {
            const converter_state before = *st;
            ModuleReferences references = {cd->references, false};
            if (module_writes_references) {
                st->flags = flags | BEHAV_TRANSLIT;
                st->transliterate_fn = reference_as_transliteration;
                t_module_references = &references;
            } else {
                // Illegal input stops the module's call, also where a flag
                // handles it, so that the watched loop gets to handle it.
                st->flags = flags & ~ILLEGAL_POLICY_FLAGS;
            }
            r = cd->iconv(cd->cd, &in, &give, &out, &outleft);
            err = errno;
            st->flags = flags;
            st->transliterate_fn = before.transliterate_fn;
            if (module_writes_references ? references.missed : st->num_non_identical > 0) {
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
            fast_stopped_at_illegal = !module_writes_references && r == (size_t)-1 && err == EILSEQ;
            if (!fast_stopped_at_illegal && piece < inleft && piece < largest_piece)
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
