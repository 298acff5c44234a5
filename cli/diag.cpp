#include "diag.h"

#include <stdarg.h>
#include <stdio.h>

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

} // namespace icvconv
