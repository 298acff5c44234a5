/*
 * The encoding descriptor: the record through which the engine reaches an
 * encoding.  C-compatible: code outside the module may use this header.
 */
#ifndef ICV_ENCODING_DESC_H
#define ICV_ENCODING_DESC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct converter_state;

/*
 * One constant record per encoding.  Members in this exact order; the
 * operations marked "may be empty" are null pointers when an encoding has
 * nothing to do there, all others must be present.
 *
 * Every operation that reads or writes text reports failure only by storing
 * E2BIG, EINVAL or EILSEQ in st->_errno; none clears _errno or touches errno.
 */
typedef struct encoding_desc {
    /* Replacement character(s) as UCS-4; each one's inc must equal its value. */
    const unsigned *non_id_chars;
    size_t non_id_chars_len; /* bytes */
    /* Marker prefixes ("NI--", "IL--"), four UCS-4 characters, no terminator. */
    const unsigned *non_id_prefix;
    size_t non_id_prefix_len; /* bytes, 16 */
    const unsigned *illegal_prefix;
    size_t illegal_prefix_len; /* bytes, 16 */

    /* Value 0..15 of the inc of an ASCII hex digit, else -1. */
    int (*hex_to_int)(unsigned code);

    /* May be empty.  Allocates the private data when *udata is null, then
     * puts it into its initial state.  > 0 on success; on allocation failure
     * sets errno to ENOMEM and returns -1. */
    int (*init_udata)(void **udata);
    /* May be empty.  Checkpoint / roll back the private data around a step. */
    int (*save_udata)(void *udata);
    int (*restore_udata)(void *udata);

    /* Reads one character at inbuf (at most inbytesleft bytes).
     *   success:    stores *inc, returns its byte count (>= 1);
     *   illegal:    EILSEQ, returns the bytes examined including the one that
     *               proved the sequence illegal; *inc untouched;
     *   incomplete: EINVAL, returns 0. */
    int (*read_char)(struct converter_state *st, const unsigned char *inbuf,
                     size_t inbytesleft, unsigned *inc);
    /* As read_char for a stream of 4-byte host-order wide characters. */
    int (*read_wchar)(struct converter_state *st, const unsigned char *inbuf,
                      size_t inbytesleft, unsigned *inc);

    /* Writes one inc.  Returns the bytes written (> 0); without room writes
     * nothing, sets E2BIG and returns 0.  Any other result <= 0 without
     * E2BIG makes the engine drop the character. */
    int (*output_char)(struct converter_state *st, unsigned inc,
                       unsigned char *outbuf, size_t outbytesleft);
    int (*output_wchar)(struct converter_state *st, unsigned inc,
                        unsigned char *outbuf, size_t outbytesleft);
    /* May be empty.  Writes the return-to-initial-state sequence; returns its
     * length or sets E2BIG. */
    int (*output_reset)(struct converter_state *st, unsigned char *outbuf,
                        size_t outbytesleft);

    /* inc -> UCS-4.  > 0 on success (stores the characters and their length
     * in bytes), <= 0 when the inc has no UCS-4 value. */
    int (*inc_to_ucs4)(unsigned *ucs4, size_t *ucs4_len, unsigned inc);
    /* The UCS-4 character at the front of ucs4 -> one inc.  Returns 4 (bytes
     * of inc written and of UCS-4 consumed), or 0 without storing anything
     * when the encoding has no equivalent. */
    int (*ucs4_to_inc)(unsigned *inc, const unsigned *ucs4, size_t ucs4_len);
} encoding_desc;

#ifdef __cplusplus
}

namespace icv {

// An encoding known at compile time: its constexpr descriptor, through which
// the engine's loop reaches operations it can inline, and the exported object
// initialised from that descriptor, which converters point at.
template <const encoding_desc &Desc, const encoding_desc &Exported>
struct fixed_encoding {
    static constexpr const encoding_desc &desc = Desc;
    static constexpr const encoding_desc *exported = &Exported;
};

} // namespace icv
#endif

#endif
