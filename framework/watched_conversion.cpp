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
#include <stdint.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
constexpr size_t MODULE_STEP_PIECE = 512;
constexpr size_t SHRINK = 32;
// The longest character the UTF-8 reader takes (six bytes) and then some.
constexpr size_t LONG_CHARACTER_PIECE = 8;

// The bytes at p before the first of n that is F0 or above: where a UTF-8
// character of four bytes or more (or illegal input) starts.
size_t bytes_before_long_character(const unsigned char *p, size_t n)
{
    size_t i = 0;
#ifdef __SSE2__
    // A byte above EF is what subtracting EF with saturation leaves nonzero.
    const __m128i ef = _mm_set1_epi8((char)0xEF);
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_subs_epu8(_mm_loadu_si128((const __m128i *)(p + i)), ef);
        const __m128i b = _mm_subs_epu8(_mm_loadu_si128((const __m128i *)(p + i + 16)), ef);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), _mm_setzero_si128())) !=
            0xFFFF)
            break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        // A byte of ~w & F0.. is zero exactly where the byte is F0 or above.
        const uint64_t x = ~w & 0xF0F0F0F0F0F0F0F0u;
        if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0)
            break;
    }
    while (i < n && p[i] < 0xF0)
        i++;
    return i;
}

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

// The decimal reference to value < 100000 as its bytes, first in the low
// byte, and its length.  The digits come from one fixed-point fraction,
// value / 10^4 with 32 bits after the point (exact for every such value),
// each the integer part of ten times what is left; the leading zeros are
// shifted out with no branch on how many there are, since the lengths of
// the characters met follow no pattern the CPU could predict.
inline uint64_t short_decimal_bytes(unsigned value, size_t &len)
{
    uint64_t fraction = (uint64_t)value * 429497u; // ceil(2^32 / 10^4)
    uint64_t digits = fraction >> 32;
    for (unsigned i = 1; i < 5; i++) {
        fraction = (uint32_t)fraction * (uint64_t)10;
        digits |= (fraction >> 32) << (8 * i);
    }
    const unsigned n = 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000);
    len = n + 3;
    return ('&' | '#' << 8) | ((digits + 0x3030303030u) >> (8 * (5 - n))) << 16 |
           (uint64_t)';' << (8 * (n + 2));
}

// The decimal reference to value < 100000 (at most eight characters) into
// text; its length.
template <class Unit>
size_t short_decimal_reference(unsigned value, Unit *text)
{
    size_t len;
    const uint64_t bytes = short_decimal_bytes(value, len);
    for (size_t i = 0; i < len; i++)
        text[i] = (Unit)(bytes >> (8 * i) & 0xFF);
    return len;
}

// The text of a reference of the style to the character value, into text
// (icv::MAX_REFERENCE_TEXT bytes); its length, 0 for none (no style, or a
// value that is no character).  Written out by hand: it runs for each such
// character, where printf's parsing would cost more than the rest.
template <class Unit>
size_t reference_text(int style, unsigned value, Unit *text)
{
    if (style == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (style == ICVF_REFERENCE_XML_DEC && value < 100000)
        return short_decimal_reference(value, text);
    char digits[8];
    size_t n = 0;
    const char *prefix;
    if (style == ICVF_REFERENCE_XML_DEC) {
        prefix = "&#";
        do
            digits[n++] = (char)('0' + value % 10);
        while ((value /= 10) != 0);
    } else {
        // Python's backslash escapes have a width for each range.
        const size_t width = style == ICVF_REFERENCE_XML_HEX ? 1
                             : value < 0x100                 ? 2
                             : value < 0x10000               ? 4
                                                             : 8;
        prefix = style == ICVF_REFERENCE_XML_HEX ? "&#x"
                 : width == 2                    ? "\\x"
                 : width == 4                    ? "\\u"
                                                 : "\\U";
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0 || n < width);
    }
    size_t len = 0;
    while (*prefix != 0)
        text[len++] = (unsigned char)*prefix++;
    while (n > 0)
        text[len++] = (unsigned char)digits[--n];
    if (style != ICVF_REFERENCE_BACKSLASH)
        text[len++] = ';';
    return len;
}

// Where no report needs a place, the module's own call can do the work of
// the watched loop for the characters it lacks: its step offers each to the
// converter's transliteration function, which this stands in for during the
// call.  It writes the reference where one is asked for and, where reports
// are wanted, notes the character, to be reported once the call has
// consumed it.  The result has room for GENERIC_TRANSLIT_MAX_UNITS
// characters, which the references to most characters of the BMP fit in; a
// longer one, or a value without one, is "missed", and the piece goes to the
// watched loop.
struct ModuleStep {
    const converter_state *st;
    int style;         // ICVF_REFERENCE_*, or 0 for the replacement
    bool record;       // note each character for the reports
    bool missed;
    size_t count;      // characters noted
    size_t counted;    // the converter's count when the last was noted
    // Each character takes two bytes at least.
    unsigned values[MODULE_STEP_PIECE / 2];
    size_t lengths[MODULE_STEP_PIECE / 2];
};
thread_local ModuleStep *t_module_step;

// Hands the step the eight characters of text (the first in the low byte,
// those past the reference's end zero or anything) as the units of its
// result, which has room for eight.  Where it can, in two 16-byte stores,
// which the step's loads of them can take from the stores at once.
inline void hand_over(uint64_t text, unsigned *result)
{
    static_assert(GENERIC_TRANSLIT_MAX_UNITS >= 8);
#ifdef __SSE2__
    const __m128i units =
        _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)&text), _mm_setzero_si128());
    _mm_storeu_si128((__m128i *)result, _mm_unpacklo_epi16(units, _mm_setzero_si128()));
    _mm_storeu_si128((__m128i *)(result + 4), _mm_unpackhi_epi16(units, _mm_setzero_si128()));
#else
    for (size_t i = 0; i < 8; i++)
        result[i] = (unsigned)(text >> (8 * i) & 0xFF);
#endif
}

// The stand-in where decimal references are all it writes: one to a
// character below U+186A0 is at most eight units and goes straight into the
// step's result.
int module_step_decimal(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    const unsigned value = *ucs4;
    if (value >= 100000 || (value >= 0xD800 && value <= 0xDFFF)) {
        t_module_step->missed = true;
        return 0;
    }
    size_t len;
    hand_over(short_decimal_bytes(value, len), result);
    *result_len = len * sizeof(unsigned);
    return 1;
}

int module_step_character(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    ModuleStep *m = t_module_step;
    if (m->record) {
        if (m->count == sizeof m->values / sizeof m->values[0]) {
            m->missed = true;
            return 0;
        }
        // The step counts the character's bytes before it asks.
        m->lengths[m->count] = m->st->num_non_identical - m->counted;
        m->counted = m->st->num_non_identical;
        m->values[m->count++] = *ucs4;
    }
    if (m->style == 0)
        return 0; // the replacement
    unsigned char text[icv::MAX_REFERENCE_TEXT] = {}; // zero past the reference
    const size_t n = reference_text(m->style, *ucs4, text);
    if (n == 0 || n > GENERIC_TRANSLIT_MAX_UNITS) {
        m->missed = true;
        return 0;
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i < 8; i++)
        bytes |= (uint64_t)text[i] << (8 * i);
    hand_over(bytes, result);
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
    // Without input nothing is met: what is pending is text.  With neither
    // a report, a stop nor a reference to write, the module's call is all
    // there is.
    if (inbuf == nullptr || *inbuf == nullptr ||
        (fn == nullptr && cd->references == 0 && !(options & ICVF_STOP_AT_LOST))) {
        const size_t r = cd->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
        return r == (size_t)-1 ? icvf::conversion_failed() : r;
    }

    auto *st = (converter_state *)cd->cd;
    size_t met_count = 0;
    const Watch watch = {fn, arg, (const unsigned char *)*inbuf,
                         (options & ICVF_STOP_AT_LOST) != 0, &met_count, cd->references};
    const bool restorable = record_restores_state(st);
    const uint32_t flags = st->flags;
    // The module's step for the characters it lacks where no report needs
    // a place: for references, and for reports of the replacement; not
    // where another policy for them comes first.
    const bool no_places = fn == nullptr || (options & ICVF_NO_PLACES) != 0;
    const bool module_step = (cd->references != 0 || fn != nullptr) && no_places &&
                             !watch.stop && restorable &&
                             !(flags & (BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT));

    char *in = *inbuf;
    size_t inleft = *inbytesleft;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    size_t total = 0;
    // The references too long for the module's step are those to characters
    // above U+FFFF, which in UTF-8 start with a byte F0 or above: the
    // module's pieces end in front of them, and the engine's loop converts
    // each.  Otherwise a reference too long for the step costs converting
    // its piece again, and the pieces stay small, as they do where the
    // step notes what it met.
    const bool long_characters_apart = module_step && cd->reads_utf8;
    const size_t largest_piece =
        module_step && (fn != nullptr || !long_characters_apart) ? MODULE_STEP_PIECE : (size_t)-1;
    size_t piece = inleft < largest_piece ? inleft : largest_piece;
    bool watched_next = !restorable;
    size_t r;
    int err;
    for (;;) {
        size_t give = piece < inleft ? piece : inleft;
        bool watched = watched_next;
        bool long_character = false;
        if (!watched && long_characters_apart) {
            const size_t plain = bytes_before_long_character((const unsigned char *)in, give);
            if (plain < LONG_CHARACTER_PIECE && plain < give) {
                // Also a character cut by the module's piece before it.
                watched = long_character = true;
                give = plain + LONG_CHARACTER_PIECE < inleft ? plain + LONG_CHARACTER_PIECE
                                                               : inleft;
            } else {
                give = plain;
            }
        }
        const size_t rest = inleft - give;
        const size_t piece_len = give;
        char *const piece_in = in;
        char *const piece_out = out;
        const size_t piece_room = outleft;
        bool fast_stopped_at_illegal = false;
        if (watched) {
            const size_t met_before = met_count;
            r = icv::generic_iconv_convert<icv::RuntimeOps>(st, &in, &give, &out, &outleft,
                                                             watch);
            err = errno;
            // Text dense with things to report stays in the watched loop:
            // the module's pass over it would be converted again anyway.
            if (!long_character) {
                watched_next = !restorable || (!module_step && met_count > met_before);
                piece = SMALLEST_PIECE;
            }
        } else {
            const converter_state before = *st;
            ModuleStep step;
            step.st = st;
            step.counted = 0;
            step.style = cd->references;
            step.record = fn != nullptr;
            step.missed = false;
            step.count = 0;
            // Illegal input stops the module's call, also where a flag
            // handles it, so that the watched loop gets to handle and
            // report it; without reports the module may handle it.
            st->flags = fn != nullptr ? flags & ~ILLEGAL_POLICY_FLAGS : flags;
            if (module_step) {
                st->flags |= BEHAV_TRANSLIT;
                st->transliterate_fn = fn == nullptr && cd->references == ICVF_REFERENCE_XML_DEC
                                           ? module_step_decimal
                                           : module_step_character;
                t_module_step = &step;
            }
            r = cd->iconv(cd->cd, &in, &give, &out, &outleft);
            err = errno;
            st->flags = flags;
            st->transliterate_fn = before.transliterate_fn;
            // The module's step noted a character it may not have consumed
            // when the room ran out.
            const bool redo = module_step ? step.missed || (step.count > 0 && r == (size_t)-1 &&
                                                            err == E2BIG)
                                          : st->num_non_identical > 0;
            if (!redo && step.count > 0) {
                const int outcome = cd->references != 0 ? ICVF_REFERENCED : ICVF_REPLACED;
                for (size_t i = 0; i < step.count; i++) {
                    const icvf_met m = {ICVF_MET_LOST, outcome, (size_t)-1, step.lengths[i],
                                        step.values[i]};
                    fn(&m, arg);
                }
                met_count += step.count;
            }
            if (redo) {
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
            fast_stopped_at_illegal = fn != nullptr && r == (size_t)-1 && err == EILSEQ;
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
