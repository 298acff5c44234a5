// Characters that GB2312 lacks: counted, then dropped, written as NI--
// markers, transliterated or replaced by "?".  These converters have no
// transliteration library (see translit_test.cpp for that).
#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

constexpr int DISCARD = BEHAV_NONID_DISCARD;
constexpr int HEX = BEHAV_NONID_HEX;
constexpr int TRANSLIT = BEHAV_TRANSLIT;

const Module &no_library() { return load_module(ICV_TEST_MODULE_ABSENT); }

using Case = ConversionCase;

class NonIdentical : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { ASSERT_EQ(no_library().error, ""); }
};

TEST_P(NonIdentical, Converts)
{
    expect_conversion(no_library(), GetParam());
}

const std::string EURO = hx("E2 82 AC");
const std::string EURO_MARKER = "NI--E2NI--82NI--AC";

const Case cases[] = {
    // The count is the character's number of input bytes.
    {"u00e4", 0, hx("C3 A4"), 10, ok(2, "?", 9)},
    {"u20ac", 0, EURO, 10, ok(3, "?", 9)},
    {"u1f600", 0, hx("F0 9F 98 80"), 10, ok(4, "?", 9)},
    {"five_bytes", 0, hx("F8 88 80 80 80"), 10, ok(5, "?", 9)},
    {"six_bytes", 0, hx("FD BF BF BF BF BF"), 10, ok(6, "?", 9)},
    {"surrogate", 0, hx("ED A0 80"), 10, ok(3, "?", 9)},
    {"counts_add_up", 0, EURO + hx("F0 9F 98 80"), 10, ok(7, "??", 8)},
    {"between_text", 0, "a" + EURO + "b", 10, ok(3, "a?b", 7)},
    // Characters with an equivalent are never counted.
    {"mapped", 0, "a" + hx("E4 B8 AD C3 A9"), 10, ok(0, "a" + hx("D6 D0 A8 A6"), 5)},

    // Every combination of the group: discard, then hex, then transliterate.
    {"discard", DISCARD, "a" + EURO + "b", 30, ok(3, "ab", 28)},
    {"hex", HEX, "a" + EURO + "b", 30, ok(3, "a" + EURO_MARKER + "b", 10)},
    {"translit", TRANSLIT, "a" + EURO + "b", 30, ok(3, "a?b", 27)},
    {"discard_hex", DISCARD | HEX, "a" + EURO + "b", 30, ok(3, "ab", 28)},
    {"discard_translit", DISCARD | TRANSLIT, "a" + EURO + "b", 30, ok(3, "ab", 28)},
    {"hex_translit", HEX | TRANSLIT, "a" + EURO + "b", 30, ok(3, "a" + EURO_MARKER + "b", 10)},
    {"discard_hex_translit", DISCARD | HEX | TRANSLIT, "a" + EURO + "b", 30, ok(3, "ab", 28)},
    // The illegal-input flags do not touch non-identical characters.
    {"illegal_flags", BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_HEX, EURO, 10, ok(3, "?", 9)},
    {"nonid_flags_leave_illegal", DISCARD | HEX, hx("FF"), 10, fail(EILSEQ, "", 1, 10)},

    // Output that does not fit: nothing of it is written, the character waits.
    {"hex_does_not_fit", HEX, EURO, 10, fail(E2BIG, "", 3, 10)},
    {"hex_one_short", HEX, EURO, 17, fail(E2BIG, "", 3, 17)},
    {"hex_exactly_fits", HEX, EURO, 18, ok(3, EURO_MARKER, 0)},
    {"hex_six_bytes", HEX, hx("FC 84 80 80 80 80"), 36,
     ok(6, "NI--FCNI--84NI--80NI--80NI--80NI--80", 0)},
    {"replacement_does_not_fit", 0, "a" + EURO, 1, fail(E2BIG, "a", 3, 0)},
    // A dropped character needs no room, but follows the room rule of the loop.
    {"discard_last", DISCARD, "a" + EURO, 1, fail(E2BIG, "a", 3, 0)},
    {"discard_exact", DISCARD, EURO + "a", 1, ok(3, "a", 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, NonIdentical,
                         testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);

class NonIdenticalCalls : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { ASSERT_EQ(no_library().error, ""); }
};

// Each call counts its own characters.
TEST_P(NonIdenticalCalls, CountStartsAfreshEachCall)
{
    Converter cv(no_library(), 0, GetParam());
    EXPECT_EQ(cv.convert(EURO, 10), ok(3, "?", 9));
    EXPECT_EQ(cv.convert(EURO, 10), ok(3, "?", 9));
    EXPECT_EQ(cv.convert("a", 10), ok(0, "a", 9));
}

// The marker that did not fit is written whole by the next call, and counted there.
TEST_P(NonIdenticalCalls, RepeatAfterE2big)
{
    Converter cv(no_library(), HEX, GetParam());
    EXPECT_EQ(cv.convert("a" + EURO, 10), fail(E2BIG, "a", 3, 9));
    EXPECT_EQ(cv.convert(EURO, 18), ok(3, EURO_MARKER, 0));
}

// Flags are read for every character.
TEST_P(NonIdenticalCalls, FlagsChangedBetweenCalls)
{
    expect_calls(no_library(), 0, GetParam(),
                 {
                     {{}, EURO, 30, ok(3, "?", 29)},
                     {{{CTL_SET_DISCARD, 1}}, EURO, 30, ok(3, "", 30)},
                     {{{CTL_SET_DISCARD, 0}, {SET_FLAGS, HEX}}, EURO, 30, ok(3, EURO_MARKER, 12)},
                     {{{CTL_SET_TRANSLIT, 1}}, EURO, 30, ok(3, EURO_MARKER, 12)},
                     {{{SET_FLAGS, TRANSLIT}}, EURO, 30, ok(3, "?", 29)},
                 });
}

INSTANTIATE_TEST_SUITE_P(Entries, NonIdenticalCalls, testing::ValuesIn(ALL_ENTRIES),
                         [](const testing::TestParamInfo<Entry> &i) {
                             return std::string(entry_name(i.param));
                         });

} // namespace
