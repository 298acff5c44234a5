// The GB2312 encoding through the members of gb2312_desc: the UCS-4 lookup at
// both ends of the table and at its deliberate differences, writing, reading
// EUC-CN, the reverse mapping with its unassigned cells, and the wide forms.

#include "encodings/GB2312.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter.h"
#include "encodings/UTF-8.h"

namespace icv_test {
namespace {

// Checks the conversions that gb2312_desc offers, one stage at a time and then through the engine.
// read_char packs input bytes into an inc, first byte highest (D6 D0 becomes 0xD6D0), and
// inc_to_ucs4 turns that into a code point; ucs4_to_inc and output_char go the opposite way.
// read_wchar and output_wchar exchange an inc with a 32-bit word. Readers and writers report
// errors in st._errno, which must be 0 on entry to read_char, so the tests start from a zeroed
// converter_state. Outputs are preset to a sentinel so that a store on a failing path shows.
constexpr unsigned kIncSentinel = 0xDEADBEEF;
// Shares its value with the inc of U+0000, so a test for NONE alone cannot tell a miss from a
// converted NUL.
constexpr unsigned NONE = 0; // no equivalent

// Serves both directions: the lookup tests go from ucs4 to inc, and Gb2312IncToUcs4 goes from inc
// to ucs4 with the same field order.
struct Mapping {
    unsigned ucs4;
    unsigned inc; // NONE: no equivalent
};

TEST(Gb2312Ucs4ToInc, TableEndsDifferencesAndMisses)
{
    const Mapping cases[] = {
        // Single bytes.
        {0x00, 0x00},
        {0x41, 0x41},
        {0x7F, 0x7F},
        // First rows of the table, then the last ones.
        {0x00A4, 0xA1E8},
        {0x00A7, 0xA1EC},
        {0x00A8, 0xA1A7},
        {0x00B0, 0xA1E3},
        {0x00B1, 0xA1C0},
        {0xFF5E, 0xA1AB},
        {0xFFE0, 0xA1E9},
        {0xFFE1, 0xA1EA},
        {0xFFE3, 0xA3FE},
        {0xFFE5, 0xA3A4},
        // Other rows.
        {0x3000, 0xA1A1},
        {0x4E00, 0xD2BB},
        {0x4E2D, 0xD6D0},
        {0x9F44, 0xF7FE},
        // The seven rows that differ from the standard mapping.
        {0x00B7, 0xA1A4},
        {0x2014, 0xA1AA},
        {0xE810, 0xD7FA},
        {0xE811, 0xD7FB},
        {0xE812, 0xD7FC},
        {0xE813, 0xD7FD},
        {0xE814, 0xD7FE},
        {0x30FB, NONE},
        {0x2015, NONE},
        // Without equivalent.
        {0x0080, NONE},
        {0x00A3, NONE},
        {0x00A5, NONE},
        {0x20AC, NONE},
        {0xE80F, NONE},
        {0xE815, NONE},
        {0xFFE6, NONE},
        {0xFFFF, NONE},
        {0x10000, NONE},
        {0x14E2D, NONE}, // low 16 bits are a mapped code point
        {0x1F600, NONE},
        {0x110000, NONE},
        {0x80000041, NONE},
        {0xFFFFFFFF, NONE},
    };
    for (const Mapping &m : cases) {
        SCOPED_TRACE(std::to_string(m.ucs4));
        unsigned inc = kIncSentinel;
        const int r = gb2312_desc.ucs4_to_inc(&inc, &m.ucs4, 4);
        // U+0000 has inc 0, which equals NONE, yet it is a hit that must return 4. Without the
        // second condition it would be tested as a miss.
        if (m.inc == NONE && m.ucs4 != 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(inc, kIncSentinel) << "stored although there is no equivalent";
        } else {
            EXPECT_EQ(r, 4);
            EXPECT_EQ(inc, m.inc);
        }
    }
}

// Only the first character is converted, and the length is not examined.
TEST(Gb2312Ucs4ToInc, FirstCharacterOnly)
{
    const unsigned ucs4[2] = {0x4E2D, 0x41};
    // Even a length of 0 gives a result of 4 and the code of U+4E2D, so callers must make sure
    // that a whole character is there.
    for (size_t len : {0, 4, 8}) {
        unsigned inc = kIncSentinel;
        EXPECT_EQ(gb2312_desc.ucs4_to_inc(&inc, ucs4, len), 4);
        EXPECT_EQ(inc, 0xD6D0u);
    }
}

// Each direction undoes the other: every code that reads has a code point
// whose lookup gives the code back, 7450 of them, none with a first byte
// beyond F7; every code point the lookup maps reads back to itself.
TEST(Gb2312Mapping, BothDirectionsAgree)
{
    // bad runs on through both loops, so the final check covers both directions.
    size_t assigned = 0, bad = 0;
    // Goes on to FE although the table ends at F7, so that a mapped code in F8..FE is found and
    // counted as bad. Rows A1..F7 have 87 * 94 = 8178 cells, which leaves 728 of them unassigned
    // beside the 7450 assigned.
    for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const unsigned code = b0 << 8 | b1;
            unsigned ucs4[1] = {kIncSentinel};
            size_t len = 0;
            const int r = gb2312_desc.inc_to_ucs4(ucs4, &len, code);
            // A result of 0 or less marks an unassigned cell, which is no error here; the total
            // checked after the loop catches cells that go missing or are added.
            if (r <= 0)
                continue;
            assigned++;
            unsigned back = kIncSentinel;
            if (b0 > 0xF7 || r != 4 || len != 4 ||
                gb2312_desc.ucs4_to_inc(&back, ucs4, 4) != 4 || back != code) {
                if (++bad <= 10)
                    ADD_FAILURE() << std::hex << code << " -> U+" << ucs4[0] << " -> " << back;
            }
        }
    }
    EXPECT_EQ(assigned, 7450u);
    // Finds what the first loop cannot: two code points sharing one code. If U+30FB also gave
    // 0xA1A4, the first loop would still pass, because 0xA1A4 reads as U+00B7 and back; here
    // U+30FB would come back as U+00B7 and count as bad. Code points below 0x80 are left to the
    // case tables.
    for (unsigned u = 0x80; u <= 0xFFFF; u++) {
        unsigned inc = kIncSentinel;
        if (gb2312_desc.ucs4_to_inc(&inc, &u, 4) != 4)
            continue;
        unsigned ucs4[1] = {kIncSentinel};
        size_t len = 0;
        if (gb2312_desc.inc_to_ucs4(ucs4, &len, inc) != 4 || ucs4[0] != u) {
            // The limit is 20 because bad may already include failures of the first loop; after 10
            // reports there, this loop still has some of its own.
            if (++bad <= 20)
                ADD_FAILURE() << "U+" << std::hex << u << " -> " << inc << " -> U+" << ucs4[0];
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST(Gb2312IncToUcs4, Cases)
{
    const Mapping cases[] = {
        {0x4E2D, 0xD6D0}, {0x00B7, 0xA1A4}, {0x2014, 0xA1AA}, {0xE810, 0xD7FA},
        {0xE814, 0xD7FE}, {0x3000, 0xA1A1}, {0x9F44, 0xF7FE}, {0x00A4, 0xA1E8},
        {0xFFE5, 0xA3A4}, {0x0041, 0x41},   {0x0000, 0x00},   {0x007F, 0x7F},
    };
    for (const Mapping &m : cases) {
        SCOPED_TRACE(std::to_string(m.inc));
        // The second element must keep the sentinel, which shows that one code stores exactly one
        // code point.
        unsigned ucs4[2] = {kIncSentinel, kIncSentinel};
        size_t len = 0;
        EXPECT_EQ(gb2312_desc.inc_to_ucs4(ucs4, &len, m.inc), 4);
        EXPECT_EQ(ucs4[0], m.ucs4);
        EXPECT_EQ(ucs4[1], kIncSentinel);
        EXPECT_EQ(len, 4u);
    }
}

// Codes that read_char accepts but GB2312 does not assign, and codes outside
// the dense table, fail, so the engine treats them as illegal input.
TEST(Gb2312IncToUcs4, UnassignedAndOutsideFail)
{
    for (unsigned inc : {0xAAA1u, 0xAFFEu, 0xA2A1u, 0xA2B0u, 0xA9A1u, 0xA4F4u,
                         0xF8A1u, 0xFEFEu, 0xA0A1u, 0xA1A0u}) {
        SCOPED_TRACE(std::to_string(inc));
        unsigned ucs4[1] = {kIncSentinel};
        // A successful call sets the length to 4, so 99 can remain only if the failing call left
        // it alone.
        size_t len = 99;
        EXPECT_LE(gb2312_desc.inc_to_ucs4(ucs4, &len, inc), 0);
        EXPECT_EQ(ucs4[0], kIncSentinel);
        EXPECT_EQ(len, 99u);
    }
}

// Each byte is checked against its own range (first A1..F7, second A1..FE),
// not only the combined index: A2 FF would otherwise land on the cell of
// A3 A1 (U+FF01) and B0 FF on that of B1 A1.
TEST(Gb2312IncToUcs4, EachByteOutsideItsRangeFails)
{
    // With 94 cells to a row, A2 FF has the index 1 * 94 + 94 = 188, the same as A3 A1 with 2 * 94
    // + 0. A check of the index alone would therefore accept it. A1 A0 gives -1, just before the
    // first cell.
    for (unsigned inc : {0xA2FFu, 0xB0FFu, 0xA1FFu, 0xF6FFu, 0xA1A0u, 0xA200u, 0xB041u,
                         0xA17Fu, 0xF8A1u, 0xA0FEu, 0x41A1u}) {
        SCOPED_TRACE(std::to_string(inc));
        unsigned ucs4[1] = {kIncSentinel};
        size_t len = 99;
        EXPECT_LE(gb2312_desc.inc_to_ucs4(ucs4, &len, inc), 0);
        EXPECT_EQ(ucs4[0], kIncSentinel);
        EXPECT_EQ(len, 99u);
    }
    // Every two-byte inc: only those with both bytes in range may map.
    size_t bad = 0;
    // Starts at 01 because a first byte of 00 makes a one-byte inc: 0x41 would map as ASCII, and
    // 0x80 would trip the assertion in gb2312_inc_to_ucs4.
    for (unsigned b0 = 0x01; b0 <= 0xFF; b0++) {
        for (unsigned b1 = 0; b1 <= 0xFF; b1++) {
            const bool in_range = b0 >= 0xA1 && b0 <= 0xF7 && b1 >= 0xA1 && b1 <= 0xFE;
            if (in_range)
                continue;
            unsigned ucs4[1] = {kIncSentinel};
            size_t len = 0;
            const int r = gb2312_desc.inc_to_ucs4(ucs4, &len, b0 << 8 | b1);
            if (r > 0 && ++bad <= 10)
                ADD_FAILURE() << std::hex << (b0 << 8 | b1) << " -> U+" << ucs4[0];
        }
    }
    EXPECT_EQ(bad, 0u);
}

// ---------------------------------------------------------------------------
// Writing

TEST(Gb2312Write, Cases)
{
    // room is the space offered in bytes and err the expected st._errno. The expected result is
    // not listed, since it equals the length of out: 0 when the inc does not fit.
    struct Case {
        unsigned inc;
        size_t room;
        int err;
        std::string out;
    };
    // The number of bytes follows from the highest nonzero byte of the inc, and zero bytes below
    // it are still written: 0x00010000 needs three bytes, 01 00 00. Strings containing NUL are
    // given an explicit length, as a plain literal would end at the first one.
    const Case cases[] = {
        {0xD6D0, 2, 0, "\xD6\xD0"},
        {0xD6D0, 3, 0, "\xD6\xD0"},
        {0xD6D0, 1, E2BIG, ""},
        {0xD6D0, 0, E2BIG, ""},
        {0x41, 1, 0, "A"},
        {0x41, 0, E2BIG, ""},
        {0x00, 1, 0, std::string("\0", 1)},
        {0x3F, 1, 0, "?"},
        // Not validated: any inc is unpacked and written.
        {0x00010000, 3, 0, std::string("\x01\0\0", 3)},
        {0x00010000, 2, E2BIG, ""},
        {0x01020304, 4, 0, "\x01\x02\x03\x04"},
        {0x01020304, 3, E2BIG, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.inc) + ", room " + std::to_string(c.room));
        unsigned char out[8];
        memset(out, 0xEE, sizeof out);
        converter_state st{};
        const int r = gb2312_desc.output_char(&st, c.inc, out, c.room);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(r, (int)c.out.size());
        EXPECT_EQ(hex_bytes(out, c.out.size()), hex_bytes(c.out));
        // Starts at byte 0 when the inc did not fit, so a two-byte code with room for one must not
        // leave its first byte behind.
        for (size_t i = c.out.size(); i < sizeof out; i++)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written";
    }
}

// ---------------------------------------------------------------------------
// Reading

struct Read {
    // Holds st._errno, not the global errno, which read_gb2312 checks by itself.
    int err;
    // The bytes taken for a character, 1 for an illegal sequence, or 0 when the input ends inside
    // a character.
    int result;
    unsigned inc;
};

// Makes one read_char call on a fresh state and returns what it reported. The global errno is
// preset to EDOM because the reader must report through the state alone, and inc keeps the
// sentinel unless the call stores a code.
Read read_gb2312(const std::string &bytes)
{
    HeapBytes in(bytes);
    converter_state st{};
    unsigned inc = kIncSentinel;
    errno = EDOM;
    const int r = gb2312_desc.read_char(&st, in.data(), in.size(), &inc);
    EXPECT_EQ(errno, EDOM) << "read_char touched errno";
    return {st._errno, r, inc};
}

TEST(Gb2312Read, Cases)
{
    const unsigned N = kIncSentinel;
    struct Case {
        std::string bytes;
        Read expected;
    };
    // A lone D6 could still be completed by more input, so it gives EINVAL and 0. A lone F8 cannot
    // start a character whatever follows, so it gives EILSEQ at once. After a bad second byte the
    // result is 1, not 2, which leaves that byte to be read again: in D7 0A the newline survives.
    const Case cases[] = {
        {"\xD6\xD0", {0, 2, 0xD6D0}},
        {"\xD6\xD0\x41", {0, 2, 0xD6D0}},
        {"A", {0, 1, 0x41}},
        {"AB", {0, 1, 0x41}},
        {std::string("\0", 1), {0, 1, 0}},
        {"\xA1\xA1", {0, 2, 0xA1A1}},
        {"\xF7\xFE", {0, 2, 0xF7FE}},
        {"\xAA\xA1", {0, 2, 0xAAA1}}, // unassigned row: the mapping decides
        {"\xA0", {EILSEQ, 1, N}},
        {"\xA0\xA1", {EILSEQ, 1, N}},
        {"\x80", {EILSEQ, 1, N}},
        {"\xF8", {EILSEQ, 1, N}},
        {"\xF8\xA1", {EILSEQ, 1, N}},
        {"\xFF", {EILSEQ, 1, N}},
        // A second byte outside A1..FE: the first byte alone is illegal.
        {"\xD6\x41", {EILSEQ, 1, N}},
        {"\xD6\xA0", {EILSEQ, 1, N}},
        {"\xD6\xFF", {EILSEQ, 1, N}},
        {std::string("\xD6\0", 2), {EILSEQ, 1, N}},
        {"\xD7\n", {EILSEQ, 1, N}},
        {"\xD6", {EINVAL, 0, N}},
        {"\xA1", {EINVAL, 0, N}},
        {"\xF7", {EINVAL, 0, N}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex_bytes(c.bytes));
        const Read r = read_gb2312(c.bytes);
        EXPECT_EQ(r.err, c.expected.err);
        EXPECT_EQ(r.result, c.expected.result);
        EXPECT_EQ(r.inc, c.expected.inc);
    }
}

// Every first byte alone and with every second byte.
TEST(Gb2312Read, EveryByteAndPair)
{
    size_t bad = 0;
    // Counts every mismatch but reports the first ten, so a broad failure among the 256 + 65536
    // inputs does not flood the log.
    auto check = [&bad](const std::string &bytes, Read expected) {
        const Read r = read_gb2312(bytes);
        if (r.err != expected.err || r.result != expected.result || r.inc != expected.inc) {
            if (++bad <= 10)
                ADD_FAILURE() << hex_bytes(bytes) << ": _errno " << r.err << ", result "
                              << r.result << ", inc " << std::hex << r.inc;
        }
    };
    for (unsigned b0 = 0; b0 <= 0xFF; b0++) {
        const std::string lead(1, (char)b0);
        // The lead range ends at F7, although the wide forms accept codes up to FE FE.
        const bool two_byte = b0 >= 0xA1 && b0 <= 0xF7;
        if (b0 < 0x80)
            check(lead, {0, 1, b0});
        else if (two_byte)
            check(lead, {EINVAL, 0, kIncSentinel});
        else
            check(lead, {EILSEQ, 1, kIncSentinel});
        for (unsigned b1 = 0; b1 <= 0xFF; b1++) {
            const std::string bytes = lead + (char)b1;
            if (b0 < 0x80)
                check(bytes, {0, 1, b0});
            else if (!two_byte)
                check(bytes, {EILSEQ, 1, kIncSentinel});
            else if (b1 >= 0xA1 && b1 <= 0xFE)
                check(bytes, {0, 2, b0 << 8 | b1});
            else
                check(bytes, {EILSEQ, 1, kIncSentinel});
        }
    }
    EXPECT_EQ(bad, 0u);
}

// ---------------------------------------------------------------------------
// Wide-character forms (the EUC-CN locale's 32-bit form)

std::string word_bytes(uint32_t w)
{
    // Copies the word in the machine's own byte order, so the expected values hold on
    // little-endian and big-endian hosts alike.
    std::string s(4, '\0');
    memcpy(&s[0], &w, 4);
    return s;
}

TEST(Gb2312Wide, ReadWchar)
{
    struct Case {
        uint32_t w;
        int err;
        unsigned inc;
    };
    const unsigned N = kIncSentinel;
    // Bits 28 and 29 must both be set for a two-byte code; bits 7..13 and 0..6 then hold its bytes
    // less 0x80. For 0x30002B50 these are 0x56 and 0x50, giving D6 D0. FE FE is accepted here
    // although read_char refuses a first byte above F7.
    const Case cases[] = {
        {0, 0, 0},
        {0x41, 0, 0x41},
        {0x7F, 0, 0x7F},
        {0x30002B50, 0, 0xD6D0},
        {0x300010A1, 0, 0xA1A1},
        {0x30003F7E, 0, 0xFEFE},
        {0x7FFF2B50, 0, 0xD6D0}, // bits outside 0..13, 28, 29 are ignored
        {0xF0002B50, 0, 0xD6D0},
        {0x80, EILSEQ, N},
        {0x10000000, EILSEQ, N},
        {0x30000000, EILSEQ, N},
        {0x30002B00, EILSEQ, N},
        {0xFFFFFFFF, EILSEQ, N},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w));
        HeapBytes in(word_bytes(c.w));
        converter_state st{};
        unsigned inc = kIncSentinel;
        // The result is 4 for an illegal word too: the whole word counts as the illegal input, and
        // st._errno alone tells the two outcomes apart.
        EXPECT_EQ(gb2312_desc.read_wchar(&st, in.data(), 4, &inc), 4);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(inc, c.inc);
    }
}

// Fewer than four bytes: EINVAL, result 0 and nothing read.  The block is
// exactly that long, so a read of four bytes shows under AddressSanitizer.
TEST(Gb2312Wide, ReadWcharWithFewerThanFourBytes)
{
    // Starts at 1 because a length of 0 breaks the precondition that read_gb2312_wchar asserts.
    for (size_t left = 1; left <= 3; left++) {
        SCOPED_TRACE(left);
        HeapBytes in(std::string(left, 'A'));
        converter_state st{};
        unsigned inc = kIncSentinel;
        EXPECT_EQ(gb2312_desc.read_wchar(&st, in.data(), left, &inc), 0);
        EXPECT_EQ(st._errno, EINVAL);
        EXPECT_EQ(inc, kIncSentinel);
    }
}

TEST(Gb2312Wide, OutputWchar)
{
    struct Case {
        unsigned inc;
        uint32_t w;
    };
    // The reverse of the packing in ReadWchar: F7 FE gives 0x77 << 7 | 0x7E = 0x3BFE, and the mark
    // 0x30000000 is added. An inc below 0x80 becomes the word itself, without the mark.
    const Case cases[] = {
        {0xD6D0, 0x30002B50}, {0xA1A1, 0x300010A1}, {0xF7FE, 0x30003BFE},
        {0x41, 0x41},         {0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.inc));
        unsigned char out[5];
        memset(out, 0xEE, sizeof out);
        converter_state st{};
        EXPECT_EQ(gb2312_desc.output_wchar(&st, c.inc, out, sizeof out), 4);
        EXPECT_EQ(st._errno, 0);
        EXPECT_EQ(hex_bytes(out, 4), hex_bytes(word_bytes(c.w)));
        EXPECT_EQ(out[4], 0xEE);
        // A word is written whole or not at all: with room for 0 to 3 bytes the result is 0,
        // st._errno is E2BIG and the buffer keeps its fill.
        for (size_t room = 0; room < 4; room++) {
            unsigned char small[4];
            memset(small, 0xEE, sizeof small);
            converter_state st2{};
            EXPECT_EQ(gb2312_desc.output_wchar(&st2, c.inc, small, room), 0);
            EXPECT_EQ(st2._errno, E2BIG);
            EXPECT_EQ(hex_bytes(small, 4), "EE EE EE EE");
        }
    }
}

// Every two-byte inc that read_char delivers survives wide output and wide
// input unchanged.
TEST(Gb2312Wide, RoundTripOfEveryTwoByteCode)
{
    size_t bad = 0;
    // Unassigned codes such as AA A1 are included, because the wide forms convert by arithmetic on
    // the bytes and do not ask whether the code has a character.
    for (unsigned b0 = 0xA1; b0 <= 0xF7; b0++) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const unsigned code = b0 << 8 | b1;
            converter_state st{};
            unsigned char w[4];
            unsigned back = kIncSentinel;
            if (gb2312_desc.output_wchar(&st, code, w, 4) != 4 ||
                gb2312_desc.read_wchar(&st, w, 4, &back) != 4 || st._errno != 0 ||
                back != code) {
                if (++bad <= 10)
                    ADD_FAILURE() << std::hex << code << " -> " << back;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
}

// ---------------------------------------------------------------------------
// GB2312 read by the engine, written as UTF-8: unassigned codes are illegal
// input, and UTF-8's replacement is U+FFFD.

TEST(Gb2312ToUtf8, UnassignedCodeIsIllegalInput)
{
    struct Case {
        uint32_t flags;
        std::string input;
        size_t result;
        int err;
        // Input bytes used up when the call returns. On an error this stops before the offending
        // sequence, so the 1 in those cases is the leading "a".
        size_t consumed;
        std::string out;
    };
    // The literals are split before "b" because b is a hexadecimal digit: written together, \xA1b
    // would be read as one escape. AA A1 and A2 A1 pass read_char and fail in the mapping, and the
    // engine then substitutes or drops both bytes as one unit, consuming all 4.
    const Case cases[] = {
        {0, "a\xD6\xD0", 0, 0, 3, "61 E4 B8 AD"},
        {0, "a\xAA\xA1" "b", (size_t)-1, EILSEQ, 1, "61"},
        {BEHAV_ILLEGAL_SUBST, "a\xAA\xA1" "b", 0, 0, 4, "61 EF BF BD 62"},
        {BEHAV_ILLEGAL_DISCARD, "a\xA2\xA1" "b", 0, 0, 4, "61 62"},
        {0, "a\xD6", (size_t)-1, EINVAL, 1, "61"},
        {0, "a\xD6\x41", (size_t)-1, EILSEQ, 1, "61"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex_bytes(c.input));
        Converter cv(&gb2312_desc, &utf8_desc, c.flags);
        ASSERT_EQ(cv.open_result(), 1);
        const Call call = convert(cv.st(), c.input, 16);
        EXPECT_EQ(call.result, c.result) << call;
        EXPECT_EQ(call.err, c.err) << call;
        EXPECT_EQ(call.consumed, c.consumed) << call;
        EXPECT_EQ(hex_bytes(call.out), c.out) << call;
    }
}

// ---------------------------------------------------------------------------
// Broken preconditions

TEST(Gb2312DeathTest, ReadCharWithoutInputOrWithErrorSet)
{
    // One pattern serves both calls below, because the empty input and the error already set are
    // caught by the same assertion.
    const std::string pattern = assertion_pattern(
        "read_gb2312_char", "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0");
    const unsigned char in[1] = {'A'};
    unsigned inc = 0;
    converter_state st{};
    EXPECT_DEATH(gb2312_desc.read_char(&st, in, 0, &inc), pattern);
    // The earlier death happened in a child process, so st is still unchanged here. This call
    // passes one valid byte, which leaves the nonzero _errno as the sole cause of the failure.
    st._errno = EINVAL;
    EXPECT_DEATH(gb2312_desc.read_char(&st, in, 1, &inc), pattern);
}

TEST(Gb2312DeathTest, ReadWcharWithoutInput)
{
    // Four real bytes are present, so the length of 0 is what trips the assertion; lengths 1 to 3
    // are ordinary truncated input and give EINVAL instead.
    const unsigned char in[4] = {'A', 0, 0, 0};
    unsigned inc = 0;
    converter_state st{};
    EXPECT_DEATH(gb2312_desc.read_wchar(&st, in, 0, &inc),
                 assertion_pattern("read_gb2312_wchar",
                                   "st != NULL && inbuf != NULL && inbytesleft != 0"));
}

// Incs that this encoding never makes: a lone byte 80..FF, three or four bytes.
TEST(Gb2312DeathTest, IncToUcs4OfAForeignInc)
{
    // The assertion looks at the unpacked bytes: 0x80 is one byte but not below MSB, and 0x010000
    // unpacks to three. A two-byte inc outside the table, such as 0xA0A1, passes it and gets an
    // ordinary failure result.
    const std::string pattern = assertion_pattern(
        "gb2312_inc_to_ucs4", "mb && (len == 1 && *mb < MSB) || len == 2");
    unsigned ucs4[1];
    size_t len = 0;
    for (unsigned inc : {0x80u, 0xFFu, 0x010000u, 0xA1A1A1u, 0x01020304u}) {
        SCOPED_TRACE(inc);
        EXPECT_DEATH(gb2312_desc.inc_to_ucs4(ucs4, &len, inc), pattern);
    }
}

} // namespace
} // namespace icv_test
