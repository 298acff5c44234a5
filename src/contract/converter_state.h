/*
 * The converter state record, its behaviour flags and control requests (from
 * behaviour_flags.h), and the transliteration call.  C-compatible; the record is an ABI that code
 * outside the module may lay out itself, so its fields keep this order and
 * these widths.
 */
#ifndef ICV_CONVERTER_STATE_H
#define ICV_CONVERTER_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "contract/behaviour_flags.h"
#include "contract/encoding_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room, in UCS-4 units, of a transliteration result. */
#define GENERIC_TRANSLIT_MAX_UNITS 8

/* Transliteration call contract: result buffer of GENERIC_TRANSLIT_MAX_UNITS
 * UCS-4 units (room not passed), the result's length in bytes, the address
 * of the character's UCS-4 form.  0 = no transliteration; otherwise
 * success. */
typedef int (*transliterate_fn_t)(unsigned *result, size_t *result_len,
                                  const unsigned *ucs4);

/* Room for one marker (four prefix characters, two hex digits): the
 * characters read so far of one that may continue in the next call. */
#define GENERIC_HEX_BUF_INCS 6

typedef struct converter_state {
    int32_t _errno;
    uint32_t flags;
    size_t num_non_identical;
    int32_t from_wchar;
    int32_t to_wchar;
    int32_t reserved;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    transliterate_fn_t transliterate_fn;
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;
    int32_t via_iconvstr;
    uint32_t hex_buf[GENERIC_HEX_BUF_INCS];
    size_t hex_len;
} converter_state;

#ifdef __cplusplus
}
#endif

#endif
