/*
 * Writes messages to standard error and prepares file names for showing in them. The two message
 * functions format alike, but only warnings obey the quiet flag. ShownName makes an escaped copy
 * on the heap, which its destructor frees.
 */
#include "diag.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace icvconv {

bool quiet_warnings = false;

void error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("icvconv: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

void warning(const char *fmt, ...)
{
    if (quiet_warnings)
        return;
    va_list ap;
    va_start(ap, fmt);
    fputs("icvconv: warning: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

ShownName::ShownName(const char *name)
{
    static const char hex[] = "0123456789ABCDEF";
    // Each byte takes at most four.
    char *s = text_ = (char *)malloc(4 * strlen(name) + 1);
    // text_ stays null, which c_str() turns into a fixed text.
    if (s == nullptr)
        return;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        unsigned char c = *p;
        // U+0080..U+009F in UTF-8: C2 80..C2 9F.
        bool c1 = c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            // c1 adds 0 or 1 to the count: C2 85 becomes \xC2\x85, eight characters for two bytes.
            for (int i = 0; i <= (int)c1; i++) {
                *s++ = '\\';
                *s++ = 'x';
                *s++ = hex[p[i] >> 4];
                *s++ = hex[p[i] & 15];
            }
            p += c1;
        } else if (c == '\\') {
            *s++ = '\\';
            *s++ = '\\';
        } else {
            *s++ = (char)c;
        }
    }
    *s = '\0';
}

} // namespace icvconv
