// UTF-8 for what icvconv writes and shows itself: the form of a code point
// (a character named in a message, one an --unescape reference names), and
// which bytes of a file name are valid UTF-8, to show them as they are.
// The text it converts it does not decode: the converter says which
// character it met.
#ifndef ICVCONV_UTF8_H
#define ICVCONV_UTF8_H

#include <stddef.h>
#include <stdint.h>

namespace icvconv {

// Writes the 1 to 4 bytes of c (at most U+10FFFF) at s; returns how many.
inline size_t put_utf8(char *s, uint32_t c)
{
    if (c < 0x80) {
        s[0] = (char)c;
        return 1;
    }
    const size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = n - 1; i > 0; i--) {
        s[i] = (char)(0x80 | (c & 0x3F));
        c >>= 6;
    }
    s[0] = (char)(lead[n] | c);
    return n;
}

// The length of the valid UTF-8 sequence at p (shortest form, no
// surrogate, at most U+10FFFF), or 0 where none starts there.  Reads no
// further than the first byte that does not belong, so a NUL-terminated
// string is never read past its end.
inline int valid_utf8_length(const unsigned char *p)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // The range of the second byte by lead byte, as RFC 3629 gives it;
    // the bytes after it are plain continuation bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    int n;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

} // namespace icvconv

#endif
