/*
 * Reports a failed check on stderr, then ends the process by SIGABRT.
 */
#include "contract/icv_assert.h"

#include <stdio.h>
#include <stdlib.h>

void icv_assert_fail(const char *expr, const char *file, unsigned line, const char *func)
{
    fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, func, expr);
    // abort() need not flush stdio buffers.
    fflush(stderr);
    abort();
}
