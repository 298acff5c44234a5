// Illegal input: dropped, substituted, written as IL-- markers, or the end of
// the call with EILSEQ; incomplete input ends a call with EINVAL whatever the
// flags.
#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

constexpr int DISCARD = BEHAV_ILLEGAL_DISCARD;
constexpr int SUBST = BEHAV_ILLEGAL_SUBST;
constexpr int HEX = BEHAV_ILLEGAL_HEX;

using Case = ConversionCase;

class IllegalInput : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

TEST_P(IllegalInput, Converts)
{
    expect_conversion(main_module(), GetParam());
}

const std::string A_FF_B = hx("61 FF 62");
const std::string EURO = hx("E2 82 AC");

const Case cases[] = {
    // Every combination of the group: discard, then substitute, then hex.
    {"no_flag", 0, A_FF_B, 10, fail(EILSEQ, "a", 2, 9)},
    {"discard", DISCARD, A_FF_B, 10, ok(0, "ab", 8)},
    {"subst", SUBST, A_FF_B, 10, ok(0, "a?b", 7)},
    {"hex", HEX, A_FF_B, 10, ok(0, "aIL--FFb", 2)},
    {"discard_subst", DISCARD | SUBST, A_FF_B, 10, ok(0, "ab", 8)},
    {"discard_hex", DISCARD | HEX, A_FF_B, 10, ok(0, "ab", 8)},
    {"subst_hex", SUBST | HEX, A_FF_B, 10, ok(0, "a?b", 7)},
    {"discard_subst_hex", DISCARD | SUBST | HEX, A_FF_B, 10, ok(0, "ab", 8)},
    // Flags of the other groups do not handle illegal input.
    {"other_groups", 0x7FFF & ~(DISCARD | SUBST | HEX), A_FF_B, 10, fail(EILSEQ, "a", 2, 9)},

    // The byte that breaks a sequence is not part of it: the sequence is
    // the bytes before it, and it is read again as a character of its own.
    {"broken_no_flag", 0, hx("E4 41 42"), 20, fail(EILSEQ, "", 3, 20)},
    {"broken_hex", HEX, hx("E4 41 42"), 20, ok(0, "IL--E4AB", 12)},
    {"broken_subst", SUBST, hx("E4 41 42"), 20, ok(0, "?AB", 17)},
    {"broken_discard", DISCARD, hx("E4 41 42"), 20, ok(0, "AB", 18)},
    {"broken_third_byte_subst", SUBST, hx("E4 B8 41 42"), 20, ok(0, "?AB", 17)},
    {"broken_fourth_byte_subst", SUBST, hx("F0 9F 98 41"), 20, ok(0, "?A", 18)},
    // The longest broken sequence: five bytes, a 30-byte marker.
    {"broken_six_byte_hex", HEX, hx("FC 80 80 80 80 41"), 31,
     ok(0, "IL--FCIL--80IL--80IL--80IL--80A", 0)},
    {"broken_six_byte_hex_no_room", HEX, hx("FC 80 80 80 80 41"), 29,
     fail(E2BIG, "", 6, 29)},
    {"broken_five_byte_subst", SUBST, hx("F8 88 80 80 41"), 10, ok(0, "?A", 8)},
    // The longest illegal sequence: a six-byte overlong form, a 36-byte marker.
    {"overlong_six_byte_hex", HEX, hx("FC 80 80 80 80 AF"), 36,
     ok(0, "IL--FCIL--80IL--80IL--80IL--80IL--AF", 0)},
    {"overlong_six_byte_hex_no_room", HEX, hx("FC 80 80 80 80 AF"), 35, fail(E2BIG, "", 6, 35)},

    // Single-byte sequences, one replacement each.
    {"fe_ff_subst", SUBST, hx("FE FF"), 10, ok(0, "??", 8)},
    {"fe_ff_hex", HEX, hx("FE FF"), 20, ok(0, "IL--FEIL--FF", 8)},
    {"fe_ff_discard", DISCARD, hx("FE FF"), 10, ok(0, "", 10)},
    {"bad_leads_subst", SUBST, hx("C0 80 C1 BF"), 10, ok(0, "????", 6)},
    {"lone_continuation_hex", HEX, "x" + hx("80") + "y", 10, ok(0, "xIL--80y", 2)},

    // Output that does not fit is not written and the sequence not consumed.
    {"hex_needs_six", HEX, hx("FF"), 5, fail(E2BIG, "", 1, 5)},
    {"hex_exactly_six", HEX, hx("FF"), 6, ok(0, "IL--FF", 0)},
    {"subst_no_room_after_a", SUBST, "a" + hx("FF"), 1, fail(E2BIG, "a", 1, 0)},
    {"hex_partial_room_after_a", HEX, "a" + hx("FF"), 4, fail(E2BIG, "a", 1, 3)},
    {"no_room_at_all", SUBST, hx("FF"), 0, fail(E2BIG, "", 1, 0)},
    // A dropped sequence needs no room, but a call with no room converts nothing.
    {"discard_no_room", DISCARD, hx("FF"), 0, fail(E2BIG, "", 1, 0)},
    {"discard_after_last_byte_of_room", DISCARD, "a" + hx("FF"), 1, fail(E2BIG, "a", 1, 0)},

    // Illegal bytes are never counted; non-identical characters are.
    {"counts_only_non_identical", SUBST, hx("FF") + EURO, 10, ok(3, "??", 8)},
    {"hex_both_kinds", HEX | BEHAV_NONID_HEX, hx("FF") + EURO, 30,
     ok(3, "IL--FFNI--E2NI--82NI--AC", 6)},
    {"eilseq_after_non_identical", 0, EURO + hx("FF"), 10, fail(EILSEQ, "?", 1, 9)},

    // Incomplete input is no illegal input outside a one-shot conversion.
    {"incomplete_subst", SUBST, hx("61 C3"), 10, fail(EINVAL, "a", 1, 9)},
    {"incomplete_every_flag", 0x7FFF, hx("61 C3"), 10, fail(EINVAL, "a", 1, 9)},
    {"incomplete_no_flag", 0, hx("61 F0 9F 98"), 10, fail(EINVAL, "a", 3, 9)},
    {"incomplete_after_room_used_up", SUBST, hx("61 C3"), 1, fail(E2BIG, "a", 1, 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, IllegalInput,
                         testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);

class IllegalInputSequence : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

// After E2BIG the same call with more room succeeds.
TEST_P(IllegalInputSequence, RepeatsAfterE2big)
{
    Converter cv(main_module(), HEX, GetParam());
    EXPECT_EQ(cv.convert(hx("FF"), 5), fail(E2BIG, "", 1, 5));
    EXPECT_EQ(cv.convert(hx("FF"), 6), ok(0, "IL--FF", 0));
}

// Flags are read for every sequence: a change between calls applies to the next one.
TEST_P(IllegalInputSequence, FlagsChangedBetweenCalls)
{
    expect_calls(main_module(), 0, GetParam(),
                 {
                     {{}, hx("61 FF"), 10, fail(EILSEQ, "a", 1, 9)},
                     {{{CTL_SET_DISCARD, 1}}, hx("61 FF E2 82 AC 62"), 10, ok(3, "ab", 8)},
                     {{{CTL_SET_DISCARD, 0}}, hx("FF 62"), 10, fail(EILSEQ, "", 2, 10)},
                     {{}, EURO, 10, ok(3, "?", 9)},
                     {{{SET_FLAGS, SUBST}}, hx("FF 62"), 10, ok(0, "?b", 8)},
                     {{{SET_FLAGS, HEX | SUBST}}, hx("FF 62"), 10, ok(0, "?b", 8)},
                     {{{SET_FLAGS, HEX}}, hx("FF 62"), 10, ok(0, "IL--FFb", 3)},
                 });
}

// A failed call leaves the converter usable, and errno 0 after a success.
TEST_P(IllegalInputSequence, FailureDoesNotStick)
{
    Converter cv(main_module(), 0, GetParam());
    EXPECT_EQ(cv.convert(hx("FF"), 10), fail(EILSEQ, "", 1, 10));
    EXPECT_EQ(cv.convert(hx("61 C3"), 10), fail(EINVAL, "a", 1, 9));
    EXPECT_EQ(cv.convert(hx("C3 A9"), 10), ok(0, hx("A8 A6"), 8));
}

INSTANTIATE_TEST_SUITE_P(Entries, IllegalInputSequence, testing::ValuesIn(ALL_ENTRIES),
                         [](const testing::TestParamInfo<Entry> &i) {
                             return std::string(entry_name(i.param));
                         });

// The incomplete tail of a one-shot conversion is substituted.
TEST(IllegalInputOneShot, IncompleteTailIsSubstituted)
{
    ASSERT_EQ(main_module().error, "");
    EXPECT_EQ(iconvstr(main_module(), hx("61 E4 B8"), 10, 2), ok(0, "a?", 8));
    EXPECT_EQ(iconvstr(main_module(), hx("61 E4 B8"), 10, 0), fail(EINVAL, "a", 2, 9));
    EXPECT_EQ(iconvstr(main_module(), hx("61 FF 62"), 10, 2), ok(0, "a?b", 7));
}

} // namespace
