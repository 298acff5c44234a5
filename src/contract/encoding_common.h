/*
 * What the engine and every encoding agree on about characters: the packing
 * of an internal code ("inc"), the value that is no character, the room of
 * one character's UCS-4 form and the shared replacement constants.
 * C-compatible: code outside the module may use this header.
 */
#ifndef ICV_ENCODING_COMMON_H
#define ICV_ENCODING_COMMON_H

#include <stddef.h>

#include "contract/icv_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The inc that is no character: the engine presets each read with it, and
 * no encoding maps it to UCS-4. */
#define GENERIC_NO_CHARACTER 0xFFFFFFFFu

/* Room, in UCS-4 units, of the UCS-4 form of one character. */
#define GENERIC_UCS4_CHAR_UNITS 8

/* Default replacement character "?" and the two marker prefixes. */
static const unsigned GENERIC_UCS4_NON_ID_CHARS[1] = {0x3F};
static const unsigned GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};
static const unsigned GENERIC_NON_ID_UCS4_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};

/* Value 0..15 of an ASCII hex digit ("0".."9", "A".."F", "a".."f"), else -1:
 * what hex_to_int gives for encodings whose inc of ASCII is the byte. */
static inline int ascii_hex_digit_value(unsigned code)
{
    if (code >= 0x30 && code <= 0x39)
        return (int)(code - 0x30);
    if (code >= 0x41 && code <= 0x46)
        return (int)(code - 0x37);
    if (code >= 0x61 && code <= 0x66)
        return (int)(code - 0x57);
    return -1;
}

/* Packs len (at most 4) bytes big-endian into one inc. */
static inline void mb_to_inc(const unsigned char *mb, size_t len, unsigned *inc)
{
    ICV_ASSERT(len <= 4);
    *inc = 0;
    for (size_t i = 0; i < len; i++)
        *inc = (*inc << 8) + mb[i];
}

/* Unpacks an inc into 1..4 bytes, from its most significant non-zero byte
 * down to bits 0..7 (the lowest byte is always taken).  Returns the count. */
static inline size_t inc_to_mb(unsigned inc, unsigned char mb[4])
{
    size_t n;
    if (inc & 0xFF000000u)
        n = 4;
    else if (inc & 0x00FF0000u)
        n = 3;
    else if (inc & 0x0000FF00u)
        n = 2;
    else
        n = 1;
    for (size_t i = 0; i < n; i++)
        mb[i] = (unsigned char)(inc >> (8 * (n - 1 - i)));
    return n;
}

#ifdef __cplusplus
}
#endif

#endif
