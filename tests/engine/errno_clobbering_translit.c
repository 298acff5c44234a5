/* A transliteration library whose loading changes errno, as a real library's
 * initialisation may: its constructor leaves ENOENT behind. */
#include <errno.h>
#include <stddef.h>

__attribute__((constructor)) static void clobber_errno(void) { errno = ENOENT; }

__attribute__((visibility("default"))) int transliterate(unsigned *result, size_t *result_len,
                                                         const unsigned *ucs4)
{
    (void)result;
    (void)result_len;
    (void)ucs4;
    return 0;
}
