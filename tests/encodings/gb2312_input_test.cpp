// GB2312 as the input of the engine (gb2312_desc -> utf8_desc through
// _generic_iconv), for converters that read GB2312: a second byte outside
// A1..FE makes only the first byte illegal, so the second is read again as
// a character of its own; and an inc whose bytes lie outside the rows or
// cells never decodes as the cell its combined index would hit.
#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "converter.h"

namespace icv_test {
namespace {

struct Case {
    const char *what;
    uint32_t flags;
    std::string input;
    size_t room;
    size_t result;
    int err;
    size_t consumed;
    std::string out; // hex
};

void check(const encoding_desc *from, const Case &c)
{
    SCOPED_TRACE(c.what);
    Converter cv(from, &utf8_desc, c.flags);
    ASSERT_EQ(cv.open_result(), 1);
    const Call call = convert(cv.st(), c.input, c.room, Entry::generic_iconv);
    EXPECT_EQ(call.result, c.result) << call;
    EXPECT_EQ(call.err, c.err) << call;
    EXPECT_EQ(call.consumed, c.consumed) << call;
    EXPECT_EQ(hex_bytes(call.out), c.out) << call;
}

constexpr uint32_t DISCARD = BEHAV_ILLEGAL_DISCARD, SUBST = BEHAV_ILLEGAL_SUBST,
                   HEX = BEHAV_ILLEGAL_HEX, UNHEX = BEHAV_ILLEGAL_UNHEX;

// D6 41: D6 is illegal alone and "A" follows (U+FFFD is UTF-8's replacement).
TEST(Gb2312Input, ASecondByteOutOfRangeIsReadAgain)
{
    const Case cases[] = {
        {"no flag", 0, "x\xD6" "A", 10, FAIL, EILSEQ, 1, "78"},
        {"discard", DISCARD, "x\xD6" "A", 10, 0, 0, 3, "78 41"},
        {"subst", SUBST, "x\xD6" "A", 10, 0, 0, 3, "78 EF BF BD 41"},
        {"hex", HEX, "x\xD6" "A", 10, 0, 0, 3, "78 49 4C 2D 2D 44 36 41"},
        {"restoring only", UNHEX, "x\xD6" "A", 10, FAIL, EILSEQ, 1, "78"},
        {"restoring and subst", UNHEX | SUBST, "x\xD6" "A", 10, 0, 0, 3, "78 EF BF BD 41"},
        // The line feed after a broken lead stays.
        {"line feed kept", DISCARD, "a\xD6\nb", 10, 0, 0, 4, "61 0A 62"},
        // A second byte that is itself a lead begins the next character.
        {"lead after lead", SUBST, "\xD6\xA0\xD6\xD0", 10, 0, 0, 4, "EF BF BD EF BF BD E4 B8 AD"},
        {"illegal second byte", SUBST, "\xD6\xFF", 10, 0, 0, 2, "EF BF BD EF BF BD"},
        // The breaking byte starts a marker that is restored.
        {"marker after lead", UNHEX | SUBST, "\xD6IL--41", 10, 0, 0, 7, "EF BF BD 41"},
        // No room for the byte after the replacement: it waits.
        {"room for the replacement only", SUBST, "\xD6" "A", 3, FAIL, E2BIG, 1, "EF BF BD"},
    };
    for (const Case &c : cases)
        check(&gb2312_desc, c);
}

// gb2312_desc's reader with the byte checks taken out: every byte from 80
// on leads a two-byte inc.  It delivers the foreign incs that the mapping
// must refuse itself.
int read_any_pair(converter_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    if (in[0] < 0x80) {
        *inc = in[0];
        return 1;
    }
    if (left < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    *inc = (unsigned)in[0] << 8 | in[1];
    return 2;
}

const encoding_desc lax_gb2312 = [] {
    encoding_desc d = gb2312_desc;
    d.read_char = read_any_pair;
    return d;
}();

// A2 FF would index the cell of A3 A1 (U+FF01), B0 FF that of B1 A1
// (U+8584): both are illegal input, as an unassigned code is.
TEST(Gb2312Input, ForeignIncsAreIllegalInput)
{
    const Case cases[] = {
        {"A2 FF, no flag", 0, "\xA2\xFF", 10, FAIL, EILSEQ, 0, ""},
        {"A2 FF, subst", SUBST, "\xA2\xFF", 10, 0, 0, 2, "EF BF BD"},
        {"B0 FF, hex", HEX, "\xB0\xFF", 20, 0, 0, 2, "49 4C 2D 2D 42 30 49 4C 2D 2D 46 46"},
        {"A1 A0, discard", DISCARD, "a\xA1\xA0" "b", 10, 0, 0, 4, "61 62"},
        {"F8 A1, subst", SUBST, "\xF8\xA1", 10, 0, 0, 2, "EF BF BD"},
        {"F7 FF, subst", SUBST, "\xF7\xFF", 10, 0, 0, 2, "EF BF BD"},
        // In range they still decode.
        {"A3 A1", 0, "\xA3\xA1", 10, 0, 0, 2, "EF BC 81"},
        {"B1 A1", 0, "\xB1\xA1", 10, 0, 0, 2, "E8 96 84"},
    };
    for (const Case &c : cases)
        check(&lax_gb2312, c);
}

} // namespace
} // namespace icv_test
