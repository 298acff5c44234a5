/* A transliteration library that makes every character "T": a converter
 * whose open found it writes T where one without it writes "?". */
#include <stddef.h>

__attribute__((visibility("default"))) int transliterate(unsigned *result, size_t *result_len,
                                                         const unsigned *ucs4)
{
    (void)ucs4;
    result[0] = 'T';
    *result_len = sizeof result[0];
    return 1;
}
