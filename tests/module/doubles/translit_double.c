/*
 * A stand-in for the transliteration library.  Which answer it gives is
 * chosen when it is built (TRANSLIT_DOUBLE_<KIND>); every variant counts its
 * loads and its calls and remembers the last character it was asked about,
 * so that tests can see how often and for what the module calls it.
 */
#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

static int loads;
static int calls;
static unsigned last_char = 0xFFFFFFFFu;

/* Runs at every fresh load; a library that stays loaded is not counted twice. */
__attribute__((constructor)) static void count_load(void) { loads++; }

EXPORT int translit_double_loads(void) { return loads; }
EXPORT int translit_double_calls(void) { return calls; }
EXPORT unsigned translit_double_last_char(void) { return last_char; }

static int answer(unsigned *result, size_t *result_len, const unsigned *units, size_t n,
                  size_t len)
{
    for (size_t i = 0; i < n; i++)
        result[i] = units[i];
    *result_len = len;
    return 1;
}

EXPORT int transliterate(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    calls++;
    last_char = *ucs4;
#if defined(TRANSLIT_DOUBLE_AE)
    /* U+00E4 -> "ae"; nothing else. */
    static const unsigned ae[] = {0x61, 0x65};
    if (*ucs4 != 0xE4)
        return 0;
    return answer(result, result_len, ae, 2, sizeof ae);
#elif defined(TRANSLIT_DOUBLE_E_ACUTE)
    /* Everything -> U+00E9, which GB2312 has. */
    static const unsigned e_acute[] = {0xE9};
    return answer(result, result_len, e_acute, 1, sizeof e_acute);
#elif defined(TRANSLIT_DOUBLE_EMPTY)
    /* Success with an empty result: the character is dropped. */
    return answer(result, result_len, NULL, 0, 0);
#elif defined(TRANSLIT_DOUBLE_A_UMLAUT)
    /* "a" followed by U+00E4, whose second unit GB2312 lacks. */
    static const unsigned a_umlaut[] = {0x61, 0xE4};
    return answer(result, result_len, a_umlaut, 2, sizeof a_umlaut);
#elif defined(TRANSLIT_DOUBLE_NONE)
    /* No transliteration, with a plausible answer left in the buffer that
     * must be ignored. */
    static const unsigned junk[] = {0x61, 0x62};
    answer(result, result_len, junk, 2, sizeof junk);
    return 0;
#elif defined(TRANSLIT_DOUBLE_LONG)
    /* Fills the 8 units of the buffer.  The length is the buffer's size for
     * U+20AC and 4 bytes more than it for anything else. */
    static const unsigned eight[] = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
    return answer(result, result_len, eight, 8, *ucs4 == 0x20AC ? sizeof eight : sizeof eight + 4);
#elif defined(TRANSLIT_DOUBLE_RAGGED)
    /* Two units, but a length that is no whole number of units. */
    static const unsigned ab[] = {0x61, 0x62};
    return answer(result, result_len, ab, 2, sizeof ab - 2);
#else
#error "choose the double's answer with TRANSLIT_DOUBLE_<KIND>"
#endif
}
