// The UTF-8 descriptor.
#include "encodings/UTF-8.h"

using namespace icv::utf8;

extern "C" const encoding_desc utf8_desc = {
    NON_ID_CHAR,
    sizeof NON_ID_CHAR,
    GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    ascii_hex_to_int,
    init_unicode_udata,
    NULL, // save_udata
    NULL, // restore_udata
    read_utf8_char,
    read_utf8_wchar,
    output_utf8_char,
    output_utf8_wchar,
    NULL, // output_reset
    dummy_inc_to_ucs4,
    dummy_ucs4_to_inc,
};
