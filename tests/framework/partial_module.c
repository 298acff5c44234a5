/* A module that lacks most of the entry points, for the framework's check
 * that all six are there before any is called. */
#include <stddef.h>

__attribute__((visibility("default"))) void *_icv_open(void)
{
    return NULL;
}

__attribute__((visibility("default"))) void *_icv_open_attr(int flags, void *reserved)
{
    (void)flags;
    (void)reserved;
    return NULL;
}

__attribute__((visibility("default"))) size_t _icv_iconv(void *cd, char **in, size_t *inleft,
                                                         char **out, size_t *outleft)
{
    (void)cd;
    (void)in;
    (void)inleft;
    (void)out;
    (void)outleft;
    return 0;
}
