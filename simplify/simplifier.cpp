// The streaming traditional -> simplified conversion behind icv_simplify.h.
//
// At each position the longest phrase that matches wins, else the
// character's own simplified form.  Whether a phrase matches can depend on
// bytes not given yet; the text from the first such position on is held
// (fewer bytes than the longest phrase) and taken up again in front of the
// next call's input.

#include "icv_simplify.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "simplify_table.h"

using namespace simplification;

struct icv_simplifier {
    unsigned char held[kMaxPhraseBytes];
    size_t held_len;
};

namespace {

static_assert(ICV_SIMPLIFY_MAX_HELD == kMaxPhraseBytes - 1);

enum class stop { done, need_more, no_room };

// The stage reads UTF-8 by its own rules, not the converter's: it only
// looks for dictionary keys, which are characters, so anything that is not a
// character (a surrogate, a value above U+10FFFF, a 5- or 6-byte form, which
// the converter reads as values) is passed on untouched for the converter
// to judge.  (icvconv decodes none of the text it converts.)
//
// Length of the UTF-8 sequence that b begins, 0 for a byte that begins none.
size_t sequence_length(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The code point of the len-byte sequence at p, or 0 when it is malformed
// (overlong, a surrogate, above U+10FFFF or a bad continuation byte).
char32_t decode(const unsigned char *p, size_t len)
{
    char32_t c = p[0] & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; i++) {
        if (!is_continuation(p[i]))
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return c;
}

size_t encode(char32_t c, unsigned char *out)
{
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Characters of a phrase's simplified form that differ from its traditional
// form (the two have the same number of characters in OpenCC's data).
size_t changed_characters(const phrase &ph)
{
    size_t n = 0;
    const std::string_view a = ph.traditional, b = ph.simplified;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t la = std::max<size_t>(1, sequence_length(static_cast<unsigned char>(a[i])));
        const size_t lb = std::max<size_t>(1, sequence_length(static_cast<unsigned char>(b[j])));
        // Compared in place: substr() could throw, and the stage must not
        // need the C++ runtime.
        n += la != lb || i + la > a.size() || j + lb > b.size() ||
             memcmp(a.data() + i, b.data() + j, la) != 0;
        i += la;
        j += lb;
    }
    return n;
}

struct writer {
    unsigned char *o;
    size_t room;
    size_t replaced = 0;

    bool put(const void *p, size_t n)
    {
        if (n > room)
            return false;
        memcpy(o, p, n);
        o += n;
        room -= n;
        return true;
    }
};

// Converts the text at p whose positions lie before stop_at; matches may
// read on up to end.  at_end: no text follows end.  On return p is where
// the conversion stopped.
stop convert(const unsigned char *&p, const unsigned char *stop_at, const unsigned char *end,
             bool at_end, writer &w)
{
    while (p < stop_at) {
        if (*p < 0x80) {
            // A run of ASCII, which no key begins.
            const unsigned char *q = p;
            const unsigned char *limit = p + std::min<size_t>(stop_at - p, w.room);
            while (q < limit && *q < 0x80)
                q++;
            if (q == p)
                return stop::no_room;
            w.put(p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        const size_t avail = static_cast<size_t>(end - p);
        size_t len = sequence_length(*p);
        if (len > avail) {
            if (!at_end && std::all_of(p + 1, end, is_continuation))
                return stop::need_more;
            len = 0;
        }
        const char32_t c = len ? decode(p, len) : 0;
        if (c == 0) {
            // Not UTF-8: copied as it is, a byte at a time.
            if (!w.put(p, 1))
                return stop::no_room;
            p++;
            continue;
        }
        const key_char *k = find(c);
        if (k == nullptr) {
            if (!w.put(p, len))
                return stop::no_room;
            p += len;
            continue;
        }
        const phrase *matched = nullptr;
        for (const phrase &ph : phrases_of(*k)) {
            const std::string_view t = ph.traditional;
            if (t.size() > avail) {
                // Cut off by the end of the text given so far.
                if (!at_end && memcmp(p, t.data(), avail) == 0)
                    return stop::need_more;
                continue;
            }
            if (memcmp(p, t.data(), t.size()) == 0) {
                matched = &ph;
                break;
            }
        }
        if (matched) {
            if (!w.put(matched->simplified.data(), matched->simplified.size()))
                return stop::no_room;
            w.replaced += changed_characters(*matched);
            p += matched->traditional.size();
        } else if (k->simplified) {
            unsigned char buf[4];
            if (!w.put(buf, encode(k->simplified, buf)))
                return stop::no_room;
            w.replaced++;
            p += len;
        } else {
            if (!w.put(p, len))
                return stop::no_room;
            p += len;
        }
    }
    return stop::done;
}

size_t fail(int error)
{
    errno = error;
    return static_cast<size_t>(-1);
}

}  // namespace

extern "C" icv_simplifier *icv_simplifier_new(void)
{
    auto *s = static_cast<icv_simplifier *>(calloc(1, sizeof(icv_simplifier)));
    if (s == nullptr)
        errno = ENOMEM;
    return s;
}

extern "C" void icv_simplifier_free(icv_simplifier *s)
{
    free(s);
}

extern "C" size_t icv_simplify(icv_simplifier *s, char **inbuf, size_t *inbytesleft,
                               char **outbuf, size_t *outbytesleft)
{
    if (s == nullptr)
        return fail(EBADF);
    const bool flush = inbuf == nullptr || *inbuf == nullptr;
    if (flush && (outbuf == nullptr || *outbuf == nullptr)) {
        s->held_len = 0;
        return 0;
    }
    const auto *in = flush ? nullptr : reinterpret_cast<const unsigned char *>(*inbuf);
    const size_t in_len = flush ? 0 : *inbytesleft;
    const bool have_out = outbuf != nullptr && *outbuf != nullptr;
    writer w{have_out ? reinterpret_cast<unsigned char *>(*outbuf) : nullptr,
             have_out ? *outbytesleft : 0};
    size_t used = 0;  // input bytes taken
    stop result = stop::done;

    if (s->held_len > 0) {
        // The held text with enough of the new input behind it to decide
        // every match that begins in the held text.
        unsigned char window[2 * kMaxPhraseBytes];
        const size_t take = std::min(in_len, kMaxPhraseBytes);
        const size_t held = s->held_len;
        memcpy(window, s->held, held);
        if (take)
            memcpy(window + held, in, take);
        const unsigned char *p = window;
        result = convert(p, window + held, window + held + take, flush, w);
        const size_t done = static_cast<size_t>(p - window);
        if (result == stop::need_more) {
            // Only when all of the input is in the window: a match that
            // begins in the held text is shorter than kMaxPhraseBytes.
            const size_t rest = held + take - done;
            if (take != in_len || rest > ICV_SIMPLIFY_MAX_HELD)
                abort();  // cannot happen: see above
            memmove(s->held, window + done, rest);
            s->held_len = rest;
            used = in_len;
        } else if (done < held) {
            memmove(s->held, s->held + done, held - done);
            s->held_len = held - done;
        } else {
            s->held_len = 0;
            used = done - held;
        }
    }
    if (result == stop::done && !flush) {
        const unsigned char *p = in + used;
        result = convert(p, in + in_len, in + in_len, false, w);
        used = static_cast<size_t>(p - in);
        if (result == stop::need_more) {
            const size_t rest = in_len - used;
            if (rest > ICV_SIMPLIFY_MAX_HELD)
                abort();  // cannot happen: a match is shorter than kMaxPhraseBytes
            memcpy(s->held, p, rest);
            s->held_len = rest;
            used = in_len;
        }
    }

    if (!flush) {
        *inbuf += used;
        *inbytesleft -= used;
    }
    if (have_out) {
        *outbuf = reinterpret_cast<char *>(w.o);
        *outbytesleft = w.room;
    }
    if (result == stop::no_room)
        return fail(E2BIG);
    return w.replaced;
}
