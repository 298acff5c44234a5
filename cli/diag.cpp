/*
 * Turns printf-style messages into prefixed lines and sends each either to standard error or,
 * while the calling thread has a capture buffer set, into that buffer for a later print. The three
 * public message functions differ in prefix and in whether they can be silenced, and share one
 * routine that picks the destination. The capture pointer is per thread, so jobs can fill separate
 * buffers without a lock, while the hook that clears the terminal line is shared by the threads.
 * Names are escaped separately, before they are passed in as arguments.
 */
#include "diag.h"

#include "utf8.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace icvconv {

bool quiet_warnings = false;

namespace {

void (*g_before_message)() = nullptr;
__thread Messages *t_capture = nullptr;

void print(const char *prefix, const char *fmt, va_list ap)
{
    if (t_capture) {
        char line[4096];
        va_list copy;
        // The first formatting reads the copy, so that ap is still unread if a longer message has
        // to be formatted again.
        va_copy(copy, ap);
        int n = vsnprintf(line, sizeof line, fmt, copy);
        va_end(copy);
        t_capture->append(prefix, strlen(prefix));
        // n leaves out the final NUL: 4095 bytes still fit in line, 4096 take the heap path with
        // 4097 allocated.
        if (n >= 0 && (size_t)n < sizeof line) {
            t_capture->append(line, (size_t)n);
        } else if (n >= 0) {
            char *whole = (char *)malloc((size_t)n + 1);
            if (whole) {
                vsnprintf(whole, (size_t)n + 1, fmt, ap);
                t_capture->append(whole, (size_t)n);
                free(whole);
            } else {
                t_capture->append(line, sizeof line - 1);
            }
        }
        t_capture->append("\n", 1);
        return;
    }
    if (g_before_message)
        g_before_message();
    fputs(prefix, stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
}

} // namespace

bool Messages::append(const char *text, size_t len)
{
    if (len_ + len > cap_) {
        size_t cap = cap_ ? cap_ : 256;
        // With 200 bytes held and 400 to add, 256 doubles to 512 and then 1024.
        while (cap < len_ + len)
            cap *= 2;
        // A failed realloc leaves the old block in place, so text_ is assigned only on success and
        // earlier messages survive.
        char *grown = (char *)realloc(text_, cap);
        if (grown == nullptr)
            return false;
        text_ = grown;
        cap_ = cap;
    }
    memcpy(text_ + len_, text, len);
    len_ += len;
    return true;
}

void Messages::print()
{
    if (len_ == 0)
        return;
    if (g_before_message)
        g_before_message();
    fwrite(text_, 1, len_, stderr);
    len_ = 0;
}

void capture_messages(Messages *m)
{
    t_capture = m;
}

void set_before_message(void (*clear)())
{
    g_before_message = clear;
}

void error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    print("icvconv: ", fmt, ap);
    va_end(ap);
}

void warning(const char *fmt, ...)
{
    if (quiet_warnings)
        return;
    va_list ap;
    va_start(ap, fmt);
    print("icvconv: warning: ", fmt, ap);
    va_end(ap);
}

void verbose(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    print("icvconv: ", fmt, ap);
    va_end(ap);
}

ShownName::ShownName(const char *name)
{
    static const char hex[] = "0123456789ABCDEF";
    // Each byte takes at most four.
    char *s = text_ = (char *)malloc(4 * strlen(name) + 1);
    if (s == nullptr)
        return;
    for (const unsigned char *p = (const unsigned char *)name; *p;) {
        unsigned char c = *p;
        int n = valid_utf8_length(p);
        bool escape;
        if (n == 0) {
            // A byte outside UTF-8, as a name in another code has them:
            // 80..9F are C1 controls on a terminal of an 8-bit code (9B is
            // CSI there), A0..FF are characters there.
            n = 1;
            escape = c <= 0x9F;
        } else {
            // U+0080..U+009F in UTF-8: C2 80..C2 9F.
            escape = c < 0x20 || c == 0x7F || (c == 0xC2 && p[1] <= 0x9F);
        }
        // Every byte of the character is escaped, not just the first: C2 9B becomes \xC2\x9B,
        // eight characters from two bytes, the worst case the allocation allows for.
        if (escape) {
            for (int i = 0; i < n; i++) {
                *s++ = '\\';
                *s++ = 'x';
                *s++ = hex[p[i] >> 4];
                *s++ = hex[p[i] & 15];
            }
        } else if (c == '\\') {
            *s++ = '\\';
            *s++ = '\\';
        } else {
            memcpy(s, p, (size_t)n);
            s += n;
        }
        p += n;
    }
    *s = '\0';
}

} // namespace icvconv
