// The UTF-8 form of a code point, for the characters icvconv writes itself
// (a character named in a message, one an --unescape reference names).
// icvconv decodes no UTF-8: the converter says which character it met.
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

} // namespace icvconv

#endif
