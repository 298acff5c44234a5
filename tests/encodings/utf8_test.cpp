// The UTF-8 encoding through the members of utf8_desc: the reader's state
// machine with its illegal and incomplete outcomes, the output forms, the
// wide-character forms, the UCS-4 mapping, hex digits and the private data.

#include "encodings/UTF-8.h"
#include "encodings/GB2312.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter.h"

namespace icv_test {
namespace {

// Lies above 0x7FFFFFFF, the largest value six UTF-8 bytes can hold, so no sequence can deliver it
// and finding it again proves that the inc was not written.
constexpr unsigned kIncSentinel = 0xDEADBEEF;

// Outcome of a read. err is the state's _errno, not the global errno. result is the length of the
// character, the number of illegal bytes with EILSEQ, or 0 with EINVAL.
struct Read {
    int err;
    int result;
    unsigned inc;
};

// One read_char call over exactly `left` bytes of heap (the first `left` of
// bytes), with errno and the inc preset so that untouched ones show.
Read read_utf8(const std::string &bytes, size_t left)
{
    HeapBytes in(bytes.substr(0, left));
    converter_state st{};
    unsigned inc = kIncSentinel;
    // EDOM has nothing to do with decoding, so it must survive the call: the reader reports
    // through st._errno alone.
    errno = EDOM;
    const int r = utf8_desc.read_char(&st, in.data(), left, &inc);
    EXPECT_EQ(errno, EDOM) << "read_char touched errno";
    return {st._errno, r, inc};
}

// The whole of bytes is passed as the input, so a truncated character is written simply by leaving
// its last bytes out.
struct ReadCase {
    std::string bytes;
    int err;
    int result;
    unsigned inc; // kIncSentinel: not written
};

// Uses EXPECT rather than ASSERT, so a wrong row does not hide the rows after it; the trace names
// the row by its bytes.
void check_reads(const std::vector<ReadCase> &cases)
{
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(hex_bytes(c.bytes));
        const Read r = read_utf8(c.bytes, c.bytes.size());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.inc, c.inc);
    }
}

TEST(Utf8Read, AcceptedSequences)
{
    // The rows sit on both ends of each length's range. E4 B8 AD, for example, gives 4 << 12 | 38
    // << 6 | 2D = 4E2D (hex). NUL needs the constructor with a length, since a plain literal would
    // end at its first zero.
    check_reads({
        {"A", 0, 1, 0x41},
        {std::string("\0", 1), 0, 1, 0},
        {"\x7F", 0, 1, 0x7F},
        {"\xC2\x80", 0, 2, 0x80},
        {"\xC3\xA9", 0, 2, 0xE9},
        {"\xDF\xBF", 0, 2, 0x7FF},
        {"\xE0\xA0\x80", 0, 3, 0x800},
        {"\xE4\xB8\xAD", 0, 3, 0x4E2D},
        {"\xEF\xBF\xBD", 0, 3, 0xFFFD},
        {"\xF0\x90\x80\x80", 0, 4, 0x10000},
        {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"\xF7\xBF\xBF\xBF", 0, 4, 0x1FFFFF},
        {"\xF8\x88\x80\x80\x80", 0, 5, 0x200000},
        {"\xFB\xBF\xBF\xBF\xBF", 0, 5, 0x3FFFFFF},
        {"\xFC\x84\x80\x80\x80\x80", 0, 6, 0x4000000},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0, 6, 0x7FFFFFFF},
        // Not rejected: surrogates, noncharacters, beyond U+10FFFF.
        {"\xED\xA0\x80", 0, 3, 0xD800},
        {"\xED\xBF\xBF", 0, 3, 0xDFFF},
        {"\xEF\xBF\xBE", 0, 3, 0xFFFE},
        {"\xEF\xBF\xBF", 0, 3, 0xFFFF},
        {"\xF4\x90\x80\x80", 0, 4, 0x110000},
        // Only the character is read, whatever follows.
        {"ab", 0, 1, 0x61},
        {"\xC3\xA9\xFF", 0, 2, 0xE9},
        {"\xE4\xB8\xAD\x80", 0, 3, 0x4E2D},
    });
}

TEST(Utf8Read, IllegalAndIncomplete)
{
    const unsigned N = kIncSentinel;
    // The rows fix which finding wins: a byte that cannot continue the sequence comes first, then
    // the end of the input, and the overlong test last, once the sequence is complete. The result
    // never includes the breaking byte, so in E4 41 one byte is illegal and 41 can be read next as
    // a character.
    check_reads({
        {"\xC0\x80", EILSEQ, 1, N},
        {"\xC1\xBF", EILSEQ, 1, N},
        {"\x80", EILSEQ, 1, N},
        {"\xBF\xBF", EILSEQ, 1, N},
        {"\xFE", EILSEQ, 1, N},
        {"\xFF\x80\x80\x80\x80\x80", EILSEQ, 1, N},
        // The sequence ends before the byte that cannot continue it.
        {"\xE4\x41", EILSEQ, 1, N},
        {"\xE4\x41\x42", EILSEQ, 1, N},
        {"\xE4\xB8\x41", EILSEQ, 2, N},
        {"\xFC\x84\x80\x80\x80\x41", EILSEQ, 5, N},
        {"\xE4\xB8", EINVAL, 0, N},
        {"\xF8\x88\x80\x80", EINVAL, 0, N},
        {"\xC3", EINVAL, 0, N},
        // A byte that cannot continue, met before the input ends.
        {"\xF0\x9F\xC3", EILSEQ, 2, N},
        // Overlong forms are illegal over the whole sequence, up to the
        // largest value of each length that has a shorter form.
        {"\xE0\x80\x80", EILSEQ, 3, N},
        {"\xE0\x80\xAF", EILSEQ, 3, N},
        {"\xE0\x81\x81", EILSEQ, 3, N},
        {"\xE0\x9F\xBF", EILSEQ, 3, N},
        {"\xF0\x80\x80\x80", EILSEQ, 4, N},
        {"\xF0\x80\x80\xBC", EILSEQ, 4, N},
        {"\xF0\x8F\xBF\xBF", EILSEQ, 4, N},
        {"\xF8\x80\x80\x80\x80", EILSEQ, 5, N},
        {"\xF8\x87\xBF\xBF\xBF", EILSEQ, 5, N},
        {"\xFC\x80\x80\x80\x80\x80", EILSEQ, 6, N},
        {"\xFC\x83\xBF\xBF\xBF\xBF", EILSEQ, 6, N},
        // An overlong form cut short is only incomplete; broken, only broken.
        {"\xE0\x80", EINVAL, 0, N},
        {"\xE0\x80\x41", EILSEQ, 2, N},
        {"\xF0\x80\x80\x41", EILSEQ, 3, N},
    });
}

// Length of the sequence a lead byte starts, or 0 where none starts.
int lead_length(unsigned b)
{
    if (b <= 0x7F)
        return 1;
    // Covers the continuation bytes 80..BF and also C0 and C1. Those two could only lead overlong
    // forms: the largest, C1 BF, holds 1 << 6 | 3F = 7F, which fits in one byte. They are
    // therefore refused as leads, with a result of 1.
    if (b <= 0xC1)
        return 0;
    if (b <= 0xDF)
        return 2;
    if (b <= 0xEF)
        return 3;
    if (b <= 0xF7)
        return 4;
    if (b <= 0xFB)
        return 5;
    // FE and FF lie above this last range and get 0.
    if (b <= 0xFD)
        return 6;
    return 0;
}

// Every lead byte followed by enough continuation bytes 80: the smallest
// payload, so the leads E0, F0, F8 and FC make overlong forms.
TEST(Utf8Read, EveryLeadByte)
{
    for (unsigned b = 0; b <= 0xFF; b++) {
        SCOPED_TRACE(b);
        // Five continuation bytes complete even a six-byte sequence, so EINVAL cannot occur for
        // any lead.
        const std::string bytes = std::string(1, (char)b) + std::string(5, '\x80');
        const int n = lead_length(b);
        // With these leads the payload is zero, far below the smallest value that needs their
        // length. One lead further it is large enough: E1 80 80 is 0x1000, and three bytes start
        // at 0x800. C0 is missing here because lead_length already gives it 0.
        const bool overlong = b == 0xE0 || b == 0xF0 || b == 0xF8 || b == 0xFC;
        const Read r = read_utf8(bytes, bytes.size());
        if (n == 0) {
            EXPECT_EQ(r.err, EILSEQ);
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.inc, kIncSentinel);
        } else if (overlong) {
            EXPECT_EQ(r.err, EILSEQ);
            EXPECT_EQ(r.result, n);
            EXPECT_EQ(r.inc, kIncSentinel);
        } else {
            EXPECT_EQ(r.err, 0);
            EXPECT_EQ(r.result, n);
        }
    }
}

// The lead byte of each length with its continuation bytes in the upper and
// lower range, and every second byte after a two-byte lead.
TEST(Utf8Read, ContinuationBytesAreExactly80ToBF)
{
    for (unsigned b1 = 0; b1 <= 0xFF; b1++) {
        SCOPED_TRACE(b1);
        const Read r = read_utf8(std::string("\xC3") + (char)b1, 2);
        if (b1 >= 0x80 && b1 <= 0xBF) {
            EXPECT_EQ(r.err, 0);
            EXPECT_EQ(r.result, 2);
            // The lead C3 contributes 3 << 6 = 0xC0 and the second byte its low six bits: A9 gives
            // 0xC0 | 0x29 = 0xE9.
            EXPECT_EQ(r.inc, 0xC0 | (b1 & 0x3F));
        } else {
            EXPECT_EQ(r.err, EILSEQ);
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.inc, kIncSentinel);
        }
    }
}

// For each length: a byte other than a continuation byte at each position k
// gives EILSEQ counting the k - 1 bytes before it; input ending at each
// position gives EINVAL.
TEST(Utf8Read, BrokenAndTruncatedSequencesOfEveryLength)
{
    // Two empty entries at the front let the sequence length serve as the index.
    const std::string valid[] = {"", "", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                 "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80"};
    for (int n = 2; n <= 6; n++) {
        for (int k = 2; k <= n; k++) {
            // The bad bytes come from both sides of 80..BF: NUL and ASCII, bytes that could lead a
            // sequence, and bytes that can occur nowhere in UTF-8. A reader that tests just one
            // bit of the byte would let some of them through.
            for (char bad : {'\x00', '\x41', '\x7F', '\xC0', '\xE4', '\xFE', '\xFF'}) {
                std::string bytes = valid[n];
                // k counts positions from 1, so the byte lies at index k - 1, which is also the
                // number of good bytes before it. F0 9F 41 80 (n = 4, k = 3) must give 2.
                bytes[k - 1] = bad;
                SCOPED_TRACE(hex_bytes(bytes));
                const Read r = read_utf8(bytes, bytes.size());
                EXPECT_EQ(r.err, EILSEQ);
                EXPECT_EQ(r.result, k - 1);
                EXPECT_EQ(r.inc, kIncSentinel);
            }
        }
        // Starts at 1 because read_char asserts that there is input; Utf8DeathTest covers a length
        // of 0.
        for (int left = 1; left < n; left++) {
            SCOPED_TRACE(hex_bytes(valid[n]) + " with " + std::to_string(left) + " bytes left");
            const Read r = read_utf8(valid[n], (size_t)left);
            EXPECT_EQ(r.err, EINVAL);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.inc, kIncSentinel);
        }
    }
}

// ---------------------------------------------------------------------------
// Output

struct Write {
    int err;
    int result;
    std::string out; // the bytes written
};

// Runs one output_char call on a heap block of exactly room bytes, prefilled with EE. The bytes
// after the reported count must still be EE, so a failed call, which reports 0, is checked for
// having left the whole block alone.
Write write_utf8(unsigned inc, size_t room)
{
    std::string block(room, '\xEE');
    HeapBytes out(block);
    converter_state st{};
    const int r = utf8_desc.output_char(&st, inc, (unsigned char *)out.data(), room);
    // A negative result would turn into a huge size_t, so it counts as nothing written.
    const size_t n = r > 0 ? (size_t)r : 0;
    Write w{st._errno, r, std::string((const char *)out.data(), n)};
    // Nothing beyond the result's count is written.
    for (size_t i = n; i < room; i++)
        EXPECT_EQ(out.data()[i], 0xEE) << "byte " << i << " written";
    return w;
}

TEST(Utf8Write, ShortestFormForEachRange)
{
    struct Form {
        unsigned inc;
        std::string bytes;
    };
    // Neighbouring values on both sides of each length limit, such as 0x7FF and 0x800, catch a
    // limit that is off by one. Surrogates and noncharacters are written like other values, which
    // matches what the reader accepts.
    const Form forms[] = {
        {0, std::string("\0", 1)},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFE, "\xEF\xBF\xBE"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(hex_bytes(f.bytes));
        const size_t n = f.bytes.size();
        // The exact room shows that no spare byte is demanded; the larger ones leave EE bytes
        // behind the character for write_utf8 to check.
        for (size_t room : {n, n + 1, (size_t)8}) {
            const Write w = write_utf8(f.inc, room);
            EXPECT_EQ(w.err, 0);
            EXPECT_EQ(w.result, (int)n);
            EXPECT_EQ(hex_bytes(w.out), hex_bytes(f.bytes));
        }
        // A character is written whole or not at all: with too little room even its lead byte must
        // not appear.
        for (size_t room = 0; room < n; room++) {
            SCOPED_TRACE("room " + std::to_string(room));
            const Write w = write_utf8(f.inc, room);
            EXPECT_EQ(w.err, E2BIG);
            EXPECT_EQ(w.result, 0);
        }
    }
}

TEST(Utf8Write, ValuesWithoutFormAreDroppedWithoutError)
{
    // Six bytes carry 31 bits, so values with bit 31 set have no form. The result is 0 as for
    // E2BIG, and just _errno tells the two apart. Room 0 shows that the missing form is found
    // before the room is looked at.
    for (unsigned inc : {0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        for (size_t room : {0, 1, 8}) {
            SCOPED_TRACE(std::to_string(inc) + ", room " + std::to_string(room));
            const Write w = write_utf8(inc, room);
            EXPECT_EQ(w.err, 0);
            EXPECT_EQ(w.result, 0);
        }
    }
}

// Independent UTF-8 encoder for the shortest form.
std::string shortest_form(unsigned u)
{
    // limits[n - 1] is the first value too large for n bytes. The last limit ends the search for
    // values up to 0x7FFFFFFF; u must not exceed that, or the index would run past the array.
    static const unsigned limits[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000u};
    static const unsigned char leads[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    size_t n = 1;
    while (u >= limits[n - 1])
        n++;
    std::string s(n, '\0');
    // Takes six bits at a time from the low end, filling the string backwards; what remains of u
    // belongs in the lead byte. For 0x20AC this gives AC, then 82, and the remaining 2 makes the
    // lead E2. A single byte skips the loop.
    for (size_t i = n - 1; i > 0; i--) {
        s[i] = (char)(0x80 | (u & 0x3F));
        u >>= 6;
    }
    s[0] = (char)(leads[n - 1] | u);
    return s;
}

// Reading then writing any accepted sequence in its shortest form gives back
// the same bytes.
TEST(Utf8RoundTrip, ShortestFormsComeBackUnchanged)
{
    std::vector<unsigned> values;
    for (unsigned u = 0; u <= 0x10FFFF; u++)
        values.push_back(u);
    // Above Unicode a sample has to do. The step is odd, so the low six bits run through all their
    // values instead of repeating a few.
    for (uint64_t u = 0x110000; u <= 0x7FFFFFFF; u += 0x1003)
        values.push_back((unsigned)u);
    // The ends of the four-byte and five-byte ranges, the starts of the next ones and the largest
    // value are added by name, so that testing them does not depend on where the step lands.
    for (unsigned u : {0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu})
        values.push_back(u);

    // One state serves the whole loop. That is why a failure has to clear _errno below: read_char
    // asserts that it is 0 on entry, and one bad value would otherwise abort the run.
    converter_state st{};
    size_t bad = 0;
    for (unsigned u : values) {
        const std::string bytes = shortest_form(u);
        unsigned inc = kIncSentinel;
        const int n = utf8_desc.read_char(&st, (const unsigned char *)bytes.data(), bytes.size(),
                                          &inc);
        unsigned char out[6];
        // Writing is tried only after a successful read, since inc is not set otherwise.
        const int m = n > 0 && st._errno == 0 ? utf8_desc.output_char(&st, inc, out, sizeof out)
                                              : 0;
        // The order of the conditions matters: memcmp is reached only when m equals the full
        // length, so it does not look at bytes of out that were not written.
        if (st._errno != 0 || n != (int)bytes.size() || inc != u || m != n ||
            memcmp(out, bytes.data(), bytes.size()) != 0) {
            // Ten failures are printed in detail while the count goes on, so a broken reader does
            // not flood the log with a million messages.
            if (++bad <= 10)
                ADD_FAILURE() << "U+" << std::hex << u << " (" << hex_bytes(bytes)
                              << "): read " << std::dec << n << " -> " << std::hex << inc
                              << ", wrote " << std::dec << m << ", _errno " << st._errno;
            st._errno = 0;
        }
    }
    EXPECT_EQ(bad, 0u);
}

// The form of u in exactly n bytes (n = 2..6), shortest or longer.
std::string form_of_length(unsigned u, size_t n)
{
    // Indexed by the length itself, unlike the table in shortest_form, hence the two unused
    // entries. For u = 0x2F and n = 3 the result is E0 80 AF. The value must fit in n bytes, or
    // its upper bits would spoil the lead.
    static const unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    std::string s(n, '\0');
    for (size_t i = n - 1; i > 0; i--) {
        s[i] = (char)(0x80 | (u & 0x3F));
        u >>= 6;
    }
    s[0] = (char)(leads[n] | u);
    return s;
}

// Every form longer than the shortest (lengths 3 to 6; the two-byte ones have
// the leads C0 and C1) is illegal over its whole length and delivers no
// character, while the shortest form of the same value reads as it.
TEST(Utf8Read, EveryLongerFormIsIllegalOverItsLength)
{
    // Values of one and two bytes are tested in full, longer ones in steps. Each step is one less
    // than a power of 64, so the low bits change along with the higher ones. Six-byte values are
    // absent because they have no longer form.
    std::vector<unsigned> values;
    for (unsigned u = 0; u < 0x800; u++)
        values.push_back(u);
    for (unsigned u = 0x800; u < 0x10000; u += 0x3F)
        values.push_back(u);
    for (unsigned u = 0x10000; u < 0x200000; u += 0xFFF)
        values.push_back(u);
    for (unsigned u = 0x200000; u < 0x4000000; u += 0x3FFFF)
        values.push_back(u);
    // The largest value of the three-, four- and five-byte lengths, the closest an overlong form
    // comes to being valid: 0xFFFF in four bytes is F0 8F BF BF, while F0 90 80 80 is accepted.
    for (unsigned u : {0xFFFFu, 0x1FFFFFu, 0x3FFFFFFu})
        values.push_back(u);

    size_t bad = 0;
    for (unsigned u : values) {
        const std::string shortest = shortest_form(u);
        // Reading the shortest form first guards against a reader that passes the rest of the test
        // by refusing everything.
        const Read sr = read_utf8(shortest, shortest.size());
        if (sr.err != 0 || sr.result != (int)shortest.size() || sr.inc != u) {
            if (++bad <= 10)
                ADD_FAILURE() << "shortest " << hex_bytes(shortest) << ": _errno " << sr.err
                              << ", result " << sr.result;
        }
        // For values below 0x80 the next length would be 2, whose leads C0 and C1 give a result of
        // 1 instead of the full length, so the loop starts at 3. 0x41 is tried as E0 81 81 and in
        // four, five and six bytes.
        for (size_t n = std::max<size_t>(3, shortest.size() + 1); n <= 6; n++) {
            const std::string longer = form_of_length(u, n);
            const Read r = read_utf8(longer, longer.size());
            if (r.err != EILSEQ || r.result != (int)n || r.inc != kIncSentinel) {
                if (++bad <= 10)
                    ADD_FAILURE() << "U+" << std::hex << u << " in " << std::dec << n
                                  << " bytes (" << hex_bytes(longer) << "): _errno " << r.err
                                  << ", result " << r.result << ", inc " << std::hex << r.inc;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
}

// ---------------------------------------------------------------------------
// Wide-character forms

std::string word_bytes(uint32_t w)
{
    // Uses the byte order of the machine, as the wide forms do, so expected bytes are built here
    // instead of being spelled out in the tests.
    std::string s(4, '\0');
    memcpy(&s[0], &w, 4);
    return s;
}

TEST(Utf8Wide, ReadWchar)
{
    struct Case {
        uint32_t w;
        int err;
    };
    // FFFE and FFFF are refused here although read_char accepts them as EF BF BE and EF BF BF. The
    // comparison is with the whole word: 0x1FFFE passes, and so does 0xFFFFFFFF, which inc_to_ucs4
    // later treats as no character.
    const Case cases[] = {
        {0, 0},           {0x41, 0},          {0xFFFD, 0},      {0xD800, 0},
        {0x10FFFF, 0},    {0x7FFFFFFF, 0},    {0xFFFFFFFF, 0},  {0x1FFFE, 0},
        {0xFFFE, EILSEQ}, {0xFFFF, EILSEQ},
    };
    for (const Case &c : cases) {
        for (size_t extra : {0, 4}) {
            SCOPED_TRACE(std::to_string(c.w) + ", " + std::to_string(extra) + " more bytes");
            HeapBytes in(word_bytes(c.w) + std::string(extra, 'x'));
            converter_state st{};
            unsigned inc = kIncSentinel;
            // The result is 4 for a refused word too, where it gives the length of the illegal
            // input; _errno makes the difference.
            EXPECT_EQ(utf8_desc.read_wchar(&st, in.data(), in.size(), &inc), 4);
            EXPECT_EQ(st._errno, c.err);
            EXPECT_EQ(inc, c.err == 0 ? c.w : kIncSentinel);
        }
    }
}

// Fewer than four bytes: EINVAL, result 0 and nothing read.  The block is
// exactly that long, so a read of four bytes shows under AddressSanitizer.
TEST(Utf8Wide, ReadWcharWithFewerThanFourBytes)
{
    for (size_t left = 1; left <= 3; left++) {
        SCOPED_TRACE(left);
        HeapBytes in(std::string(left, 'A'));
        converter_state st{};
        unsigned inc = kIncSentinel;
        EXPECT_EQ(utf8_desc.read_wchar(&st, in.data(), left, &inc), 0);
        EXPECT_EQ(st._errno, EINVAL);
        EXPECT_EQ(inc, kIncSentinel);
    }
}

TEST(Utf8Wide, OutputWchar)
{
    // Nothing is refused on this side: 0xFFFE goes out although read_wchar rejects it, and values
    // with bit 31 set are written whereas output_char drops them.
    for (uint32_t w : {0u, 0x41u, 0x4E2Du, 0xFFFEu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(w);
        for (size_t room : {4, 5}) {
            unsigned char out[8];
            memset(out, 0xEE, sizeof out);
            converter_state st{};
            EXPECT_EQ(utf8_desc.output_wchar(&st, w, out, room), 4);
            EXPECT_EQ(st._errno, 0);
            EXPECT_EQ(hex_bytes(out, 4), hex_bytes(word_bytes(w)));
            // Holds for both rooms: the fifth byte is left alone even when the caller offers it.
            EXPECT_EQ(out[4], 0xEE);
        }
        for (size_t room = 0; room < 4; room++) {
            unsigned char out[4];
            memset(out, 0xEE, sizeof out);
            converter_state st{};
            EXPECT_EQ(utf8_desc.output_wchar(&st, w, out, room), 0);
            EXPECT_EQ(st._errno, E2BIG);
            EXPECT_EQ(hex_bytes(out, 4), "EE EE EE EE");
        }
    }
}

// ---------------------------------------------------------------------------
// UCS-4 mapping, hex digits, private data, the descriptor record

TEST(Utf8Mapping, IncToUcs4IsIdentityExceptNoCharacter)
{
    for (unsigned inc : {0u, 0x41u, 0xFFFDu, 0x10FFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}) {
        // The second slot shows that a single value is stored. len is set to 4, so it counts bytes
        // and not characters.
        unsigned ucs4[2] = {kIncSentinel, kIncSentinel};
        size_t len = 99;
        EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, inc), 4);
        EXPECT_EQ(ucs4[0], inc);
        EXPECT_EQ(ucs4[1], kIncSentinel);
        EXPECT_EQ(len, 4u);
    }
    unsigned ucs4[1] = {kIncSentinel};
    size_t len = 99;
    // On -1 neither output is touched, so a caller must test the result before using ucs4 or len.
    EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, 0xFFFFFFFF), -1);
    EXPECT_EQ(ucs4[0], kIncSentinel);
    EXPECT_EQ(len, 99u);
}

TEST(Utf8Mapping, Ucs4ToIncIsIdentity)
{
    // There is no exception in this direction: 0xFFFFFFFF, which inc_to_ucs4 refuses, comes back
    // as itself. The last argument is a length in bytes.
    for (unsigned u : {0u, 0x41u, 0xFFFDu, 0x20ACu, 0x10FFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        unsigned inc = kIncSentinel;
        EXPECT_EQ(utf8_desc.ucs4_to_inc(&inc, &u, 4), 4);
        EXPECT_EQ(inc, u);
    }
}

TEST(HexDigitValue, BothEncodings)
{
    for (const encoding_desc *desc : {&utf8_desc, &gb2312_desc}) {
        SCOPED_TRACE(desc == &utf8_desc ? "utf8_desc" : "gb2312_desc");
        std::vector<unsigned> codes;
        for (unsigned c = 0; c < 0x200; c++)
            codes.push_back(c);
        // Codes such as 0x130, 0x10030 and 0x80000030 end in the byte of the digit 0, so a
        // function that cut its argument down to a byte would wrongly accept them. U+FF10, the
        // fullwidth zero, is no hex digit either.
        for (unsigned c : {0x130u, 0x141u, 0x161u, 0x10030u, 0xFF10u, 0xFFFFFFFFu, 0x80000030u})
            codes.push_back(c);
        for (unsigned c : codes) {
            int expected = -1;
            if (c >= '0' && c <= '9')
                expected = (int)(c - '0');
            else if (c >= 'A' && c <= 'F')
                expected = (int)(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                expected = (int)(c - 'a' + 10);
            EXPECT_EQ(desc->hex_to_int(c), expected) << "code " << c;
        }
    }
}

uint32_t first_word(const void *block)
{
    uint32_t w;
    memcpy(&w, block, 4);
    return w;
}

TEST(Utf8Udata, AllocatesWhenNullAndClearsTheFields)
{
    void *udata = nullptr;
    ASSERT_EQ(utf8_desc.init_udata(&udata), 1);
    ASSERT_NE(udata, nullptr);
    // The mask picks the twelve bits that hold the three fields. Nothing is required of the other
    // bits, which the next test shows to be left as they were.
    EXPECT_EQ(first_word(udata) & 0xFFFu, 0u);
    // The block is 8 bytes: all of them may be used (ASan checks the size).
    memset(udata, 0xAB, 8);
    // The caller owns the block, and it has to come from malloc or a relative for free to take it.
    free(udata);
}

TEST(Utf8Udata, ReusesTheBlockAndClearsOnlyTheThreeFields)
{
    void *block = malloc(8);
    memset(block, 0xFF, 8);
    void *udata = block;
    // The second pass starts from fields that are already clear and must again keep the same block
    // and its other bits.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(utf8_desc.init_udata(&udata), 1);
        EXPECT_EQ(udata, block);
        // From a block full of FF just the low twelve bits of the first word are cleared; its
        // upper twenty bits and the second word keep their ones.
        EXPECT_EQ(first_word(udata), 0xFFFFF000u);
        EXPECT_EQ(hex_bytes((const unsigned char *)udata + 4, 4), "FF FF FF FF");
    }
    free(block);
}

// A module converter's UTF-8 side keeps its block across a reset.
TEST(Utf8Udata, ConverterResetReusesTheBlock)
{
    void *cd = _icv_open();
    ASSERT_NE(cd, (void *)-1);
    converter_state *st = (converter_state *)cd;
    void *block = st->from_enc_udata;
    ASSERT_NE(block, nullptr);
    // The GB2312 side has no private data, so its pointer stays null.
    EXPECT_EQ(st->to_enc_udata, nullptr);
    char out[4];
    char *op = out;
    size_t ol = sizeof out;
    // A null input asks for a reset, here once with an output buffer and once without. Both must
    // return 0 and leave from_enc_udata pointing to the block it had, since a second allocation
    // would lose the first.
    EXPECT_EQ(_icv_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(_icv_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(st->from_enc_udata, block);
    _icv_close(cd);
}

// Each descriptor's constants through what uses them: its replacement
// characters through its own ucs4_to_inc and output_char, its marker
// prefixes by the markers in its input that a restoring flag turns back
// into bytes, its empty operations by a converter whose private data of
// that side stays null and whose reset writes nothing.
struct DescriptorCase {
    const char *name;
    const encoding_desc *desc;
    const encoding_desc *other;
    std::string replacement; // hex
    bool has_udata;
};

TEST(Descriptors, BehaveAsTheirRecordsSay)
{
    const DescriptorCase cases[] = {{"utf8_desc", &utf8_desc, &gb2312_desc, "EF BF BD", true},
                                    {"gb2312_desc", &gb2312_desc, &utf8_desc, "3F", false}};
    for (const DescriptorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const encoding_desc &d = *c.desc;
        ASSERT_EQ(d.non_id_chars_len, 4u);
        converter_state st{};
        unsigned inc = kIncSentinel;
        ASSERT_EQ(d.ucs4_to_inc(&inc, d.non_id_chars, d.non_id_chars_len), 4);
        EXPECT_EQ(inc, d.non_id_chars[0]) << "a replacement's inc is its value";
        unsigned char out[8];
        const int n = d.output_char(&st, inc, out, sizeof out);
        ASSERT_GT(n, 0);
        EXPECT_EQ(hex_bytes(out, (size_t)n), c.replacement);

        // The prefixes are four characters, 16 bytes; the engine reads them
        // when it looks for markers in this side's input.
        EXPECT_EQ(d.non_id_prefix_len, 16u);
        EXPECT_EQ(d.illegal_prefix_len, 16u);
        const struct {
            uint32_t flags;
            const char *in;
            const char *out;
        } markers[] = {{BEHAV_ILLEGAL_UNHEX, "xIL--41y", "78 41 79"},
                       {BEHAV_NONID_UNHEX, "xNI--5Ay", "78 5A 79"},
                       {BEHAV_ILLEGAL_UNHEX, "xNI--41y", "78 4E 49 2D 2D 34 31 79"},
                       {BEHAV_NONID_UNHEX, "xIL--41y", "78 49 4C 2D 2D 34 31 79"}};
        for (const auto &m : markers) {
            Converter cv(c.desc, c.other, m.flags);
            ASSERT_EQ(cv.open_result(), 1);
            const Call call = convert(cv.st(), m.in, 16);
            EXPECT_EQ(call.result, 0u) << m.in << ": " << call;
            EXPECT_EQ(hex_bytes(call.out), m.out) << m.in << ", flags " << m.flags;
        }

        // Private data only where init_udata is set, on either side, for the
        // converter's whole life; no reset sequence (output_reset empty).
        EXPECT_EQ(d.init_udata != nullptr, c.has_udata);
        EXPECT_EQ(d.save_udata, nullptr);
        EXPECT_EQ(d.restore_udata, nullptr);
        for (bool input_side : {true, false}) {
            Converter cv(input_side ? c.desc : c.other, input_side ? c.other : c.desc);
            ASSERT_EQ(cv.open_result(), 1);
            void *const &udata = input_side ? cv.st()->from_enc_udata : cv.st()->to_enc_udata;
            EXPECT_EQ(udata != nullptr, c.has_udata);
            const void *const block = udata;
            EXPECT_EQ(convert(cv.st(), "abc", 16).out, "abc");
            unsigned char reset_out[16];
            char *op = (char *)reset_out;
            size_t ol = sizeof reset_out;
            EXPECT_EQ(_generic_iconv(cv.st(), nullptr, nullptr, &op, &ol), 0u);
            EXPECT_EQ(ol, sizeof reset_out) << "a reset wrote something";
            EXPECT_EQ(udata, block);
        }
    }
}

// ---------------------------------------------------------------------------
// Broken preconditions

TEST(Utf8DeathTest, ReadCharWithoutInputOrWithErrorSet)
{
    // The pattern holds the function's name and the text of its condition, so rewording the
    // assertion in the reader means changing it here as well.
    const std::string pattern = assertion_pattern(
        "read_utf8_char", "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0");
    const unsigned char in[1] = {'A'};
    unsigned inc = 0;
    converter_state st{};
    EXPECT_DEATH(utf8_desc.read_char(&st, in, 0, &inc), pattern);
    EXPECT_DEATH(utf8_desc.read_char(&st, nullptr, 1, &inc), pattern);
    // Set after the first two checks on purpose. The conditions share one assertion, so an error
    // set earlier would make those calls die whether or not their own condition is tested.
    st._errno = EILSEQ;
    EXPECT_DEATH(utf8_desc.read_char(&st, in, 1, &inc), pattern);
}

TEST(Utf8DeathTest, ReadWcharWithoutInput)
{
    // A complete, acceptable word, so the length of 0 is the sole reason for the call to die.
    const unsigned char in[4] = {'A', 0, 0, 0};
    unsigned inc = 0;
    converter_state st{};
    EXPECT_DEATH(utf8_desc.read_wchar(&st, in, 0, &inc),
                 assertion_pattern("read_utf8_wchar",
                                   "st != NULL && inbuf != NULL && inbytesleft != 0"));
}

TEST(Utf8DeathTest, Ucs4ToIncWithLengthOtherThanFour)
{
    // Two words, so that the length 8 stays inside the array and the assertion alone can end the
    // call.
    const unsigned ucs4[2] = {0x41, 0x42};
    unsigned inc = 0;
    const std::string pattern =
        assertion_pattern("dummy_ucs4_to_inc", "ucs4_len == sizeof(unsigned)");
    EXPECT_DEATH(utf8_desc.ucs4_to_inc(&inc, ucs4, 8), pattern);
    EXPECT_DEATH(utf8_desc.ucs4_to_inc(&inc, ucs4, 0), pattern);
}

} // namespace
} // namespace icv_test
