/*
 * icv_simplify: traditional -> simplified Chinese in UTF-8 text, as OpenCC's
 * `opencc -c t2s.json` converts it: at each position the longest phrase of
 * OpenCC's TSPhrases that matches is replaced as a whole, else the character
 * by its TSCharacters form; everything else (ASCII, simplified text, other
 * scripts, bytes that are not UTF-8) is copied unchanged.
 *
 * The conversion streams: text may be given in pieces cut anywhere, also
 * inside a character or a phrase, and converts as if given whole.  A
 * simplifier holds back at most ICV_SIMPLIFY_MAX_HELD bytes between calls
 * (the start of what may be a phrase) and allocates nothing after it was
 * created, whatever the size of the text.
 */
#ifndef ICV_SIMPLIFY_H
#define ICV_SIMPLIFY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most bytes of input that a call may keep for the next one. */
#define ICV_SIMPLIFY_MAX_HELD 63

typedef struct icv_simplifier icv_simplifier;

/* A simplifier with nothing held; NULL with errno ENOMEM. */
icv_simplifier *icv_simplifier_new(void);

/* Frees s (NULL is accepted); what it holds is lost. */
void icv_simplifier_free(icv_simplifier *s);

/* In the manner of iconv(3): converts the *inbytesleft bytes at *inbuf,
 * writes to *outbuf, and advances both pointers and counts.  The input is
 * taken whole (what cannot be decided yet is held) unless the output room
 * runs out.  Returns the number of characters written differently from the
 * input, or (size_t)-1 with errno E2BIG when the room ran out (what was
 * written is complete; call again with more room) or EBADF for a null s.
 * A phrase or character is written whole or not at all.
 *
 * With a null inbuf or *inbuf the text has ended: what is held is converted
 * and written, and s starts afresh; with a null outbuf too it is dropped. */
size_t icv_simplify(icv_simplifier *s, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft);

#ifdef __cplusplus
}
#endif

#endif
