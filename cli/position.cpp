/*
 * Moves a line, column and byte offset past consumed input, counting bytes of one class instead of
 * decoding characters. Both ways of advancing look for the last newline first: the newlines up to
 * it move the line, and only what follows it sets the column. Legal text must arrive in whole
 * characters, since no partial character is remembered between calls.
 */
#include "position.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icvconv {

namespace {

// Counting runs over every byte the converter takes, so it goes 16 bytes at
// a time: as plain loops the compiler widens each byte's count to 64 bits,
// and the count took as long as the conversion.
enum class Counted { newline, continuation, high };

template <Counted what> bool is_counted(unsigned char c)
{
    switch (what) {
    case Counted::newline:
        return c == '\n';
    case Counted::continuation:
        return (c & 0xC0) == 0x80;
    case Counted::high:
        return c >= 0x80;
    }
    return false;
}

template <Counted what> size_t count_bytes(const unsigned char *p, const unsigned char *end)
{
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        // Each byte lane counts up to 255 before the lanes are summed.
        size_t blocks = (size_t)(end - p) / 16;
        // A 256th block could wrap a lane from 255 back to 0, so one round takes at most 4080
        // bytes.
        if (blocks > 255)
            blocks = 255;
        __m128i lanes = zero;
        for (size_t i = 0; i < blocks; i++, p += 16) {
            __m128i v = _mm_loadu_si128((const __m128i *)p);
            __m128i hit;
            if constexpr (what == Counted::newline)
                hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
            else if constexpr (what == Counted::continuation) // 0x80..0xBF: -128..-65
                hit = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
            else
                hit = _mm_cmplt_epi8(v, zero);
            // A matching lane holds 0xFF, which is -1, so subtracting it adds one.
            lanes = _mm_sub_epi8(lanes, hit);
        }
        // Each 8-lane half sums to at most 8 * 255 = 2040, so the low 16-bit word of each half
        // (words 0 and 4) holds it whole.
        __m128i sums = _mm_sad_epu8(lanes, zero);
        n += (size_t)_mm_extract_epi16(sums, 0) + (size_t)_mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < end; ++p)
        n += is_counted<what>(*p);
    return n;
}

// A two-byte character has both bytes high: 5 bytes with 4 high give 5 - 4 + 4 / 2 = 3 characters.
size_t count_gb2312_chars(const unsigned char *p, const unsigned char *end)
{
    size_t high = count_bytes<Counted::high>(p, end);
    return (size_t)(end - p) - high + high / 2;
}

} // namespace

void Position::advance(const char *p, size_t n)
{
    if (n == 0)
        return;
    offset_ += n;
    const char *end = p + n;
    if (const char *nl = (const char *)memrchr(p, '\n', n)) {
        line_ += count_bytes<Counted::newline>((const unsigned char *)p,
                                               (const unsigned char *)nl + 1);
        column_ = 1;
        p = nl + 1;
    }
    const auto *u = (const unsigned char *)p, *e = (const unsigned char *)end;
    switch (kind_) {
    case InputKind::utf8:
        // Every UTF-8 character has exactly one byte that is not a continuation byte.
        column_ += (size_t)(e - u) - count_bytes<Counted::continuation>(u, e);
        break;
    case InputKind::gb2312:
        column_ += count_gb2312_chars(u, e);
        break;
    case InputKind::other:
        column_ += (uint64_t)(end - p);
        break;
    }
}

void Position::skip_illegal(const char *p, size_t n)
{
    offset_ += n;
    if (const char *nl = (const char *)memrchr(p, '\n', n)) {
        line_ += count_bytes<Counted::newline>((const unsigned char *)p,
                                               (const unsigned char *)nl + 1);
        // Bytes after the last newline count together as one column, hence 2; a sequence ending in
        // the newline leaves column 1.
        column_ = nl + 1 < p + n ? 2 : 1;
        return;
    }
    column_ += 1;
}

} // namespace icvconv
