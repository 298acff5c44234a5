/*
 * Finds character references in a byte stream and swaps them for the UTF-8 of the character.
 * write() hands its bytes to scan(), which stages plain text and gathers a possible reference in
 * held_, asking parse() after each byte it adds. The stage is flushed before a successful write()
 * returns, so between writes only held_ carries text over. finish() has to follow the last write
 * of an input, or a held tail would join the next input.
 */
#include "reference_resolver.h"

#include <string.h>

#include "utf8.h"

namespace icvconv {

namespace {

int hex_value(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

bool is_character(uint32_t v)
{
    return v != 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

} // namespace

// The held bytes, which start with the style's first character, as a
// reference: complete (its value), a start that may still become one, or
// not one.
ReferenceResolver::Parse ReferenceResolver::parse(uint32_t *value) const
{
    const char *s = held_;
    const size_t n = held_len_;
    uint32_t v = 0;
    if (style_ == Style::backslash) {
        if (n < 2)
            return Parse::more;
        const size_t digits = s[1] == 'x' ? 2 : s[1] == 'u' ? 4 : s[1] == 'U' ? 8 : 0;
        if (digits == 0)
            return Parse::broken;
        for (size_t i = 2; i < n; i++) {
            const int d = hex_value(s[i]);
            // Tested before the shift, so that eight digits cannot overflow: v is at most 0x10FFFF
            // here and 0x10FFFFF after it. A value that leaves the range with its last digit is
            // refused by is_character().
            if (d < 0 || v > 0x10FFFF)
                return Parse::broken;
            v = v << 4 | (uint32_t)d;
        }
        if (n < 2 + digits)
            return Parse::more;
        *value = v;
        return is_character(v) ? Parse::done : Parse::broken;
    }
    if (n < 2)
        return Parse::more;
    if (s[1] != '#')
        return Parse::broken;
    if (n < 3)
        return Parse::more;
    const bool hex = s[2] == 'x' || s[2] == 'X';
    const size_t first = hex ? 3 : 2;
    // 0x10FFFF has six hexadecimal digits, 1114111 seven decimal ones. Leading zeros count too, so
    // "&#00000065;" stays text. The limit also keeps what is held within held_.
    const size_t most = hex ? 6 : 7;
    for (size_t i = first; i < n; i++) {
        if (s[i] == ';') {
            if (i == first || i != n - 1)
                return Parse::broken;
            *value = v;
            return is_character(v) ? Parse::done : Parse::broken;
        }
        const int d = hex ? hex_value(s[i]) : s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1;
        if (d < 0 || i - first >= most)
            return Parse::broken;
        v = v * (hex ? 16 : 10) + (uint32_t)d;
    }
    return Parse::more;
}

bool ReferenceResolver::flush(Output &out)
{
    const size_t n = stage_len_;
    stage_len_ = 0;
    return n == 0 || out.write(stage_, n);
}

bool ReferenceResolver::stage(const char *p, size_t n, Output &out)
{
    // Text that does not fit sends the stage out first, which keeps the order; a run larger than
    // the whole stage then bypasses it.
    if (n > sizeof stage_ - stage_len_) {
        if (!flush(out))
            return false;
        if (n > sizeof stage_)
            return out.write(p, n);
    }
    memcpy(stage_ + stage_len_, p, n);
    stage_len_ += n;
    return true;
}

bool ReferenceResolver::scan(const char *p, size_t n, Output &out)
{
    const char first = style_ == Style::xml ? '&' : '\\';
    size_t i = 0;
    while (i < n) {
        if (held_len_ == 0) {
            const char *t = (const char *)memchr(p + i, first, n - i);
            const size_t run = t ? (size_t)(t - (p + i)) : n - i;
            if (!stage(p + i, run, out))
                return false;
            i += run;
            if (t == nullptr)
                break;
            held_[held_len_++] = p[i++];
            continue;
        }
        held_[held_len_++] = p[i++];
        uint32_t value = 0;
        switch (parse(&value)) {
        case Parse::more:
            break;
        case Parse::done: {
            char c[4];
            held_len_ = 0;
            resolved_++;
            if (!stage(c, put_utf8(c, value), out))
                return false;
            break;
        }
        case Parse::broken: {
            // Its first character is text; what follows may start one.
            char again[LONGEST];
            // The rest is copied because the nested scan() writes to held_ itself. "&&#65;" breaks
            // at the second "&": the first is staged, the second is held again, and the reference
            // completes as "A". A nested scan gets fewer bytes than were held, so the recursion
            // ends.
            const size_t rest = held_len_ - 1;
            memcpy(again, held_ + 1, rest);
            held_len_ = 0;
            if (!stage(&first, 1, out) || !scan(again, rest, out))
                return false;
            break;
        }
        }
    }
    return true;
}

bool ReferenceResolver::write(const char *p, size_t n, Output &out)
{
    return scan(p, n, out) && flush(out);
}

bool ReferenceResolver::finish(Output &out)
{
    const size_t n = held_len_;
    held_len_ = 0;
    return stage(held_, n, out) && flush(out);
}

} // namespace icvconv
