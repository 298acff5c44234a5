// GB2312 in, UTF-8 out through a converter of GB2312%UTF-8.so: characters,
// the mapping's own rows, output room, and illegal and incomplete input
// under each flag.  Every row runs through _icv_iconv and _generic_iconv.
#include <cerrno>

#include <gtest/gtest.h>

#include "reverse_module.h"

using namespace icv_test;

namespace {

const std::string REPLACEMENT = hx("EF BF BD"); // U+FFFD in UTF-8
const std::string ZHONG = hx("E4 B8 AD");       // U+4E2D, GB2312 D6 D0

constexpr int DISCARD = BEHAV_ILLEGAL_DISCARD;
constexpr int SUBST = BEHAV_ILLEGAL_SUBST;
constexpr int HEX = BEHAV_ILLEGAL_HEX;

TEST_P(ReverseConversion, Row) { expect_conversion(reverse_module(), GetParam()); }

const ConversionCase plain_cases[] = {
    {"ascii", 0, "abc", 10, ok(0, "abc", 7)},
    {"han", 0, "a" + hx("D6 D0"), 10, ok(0, "a" + ZHONG, 6)},
    {"nul_is_a_character", 0, std::string("ab\0cd", 5), 10, ok(0, std::string("ab\0cd", 5), 5)},
    {"first_cell", 0, hx("A1 A1"), 3, ok(0, hx("E3 80 80"), 0)},
    {"last_cell", 0, hx("F7 FE"), 3, ok(0, hx("E9 BD 84"), 0)},
    // The rows in which this table differs from the standard mapping.
    {"middle_dot_and_dash", 0, hx("A1 A4 A1 AA"), 5, ok(0, hx("C2 B7 E2 80 94"), 0)},
    {"private_use_row_end", 0, hx("D7 FA D7 FE"), 6, ok(0, hx("EE A0 90 EE A0 94"), 0)},
    {"empty_input", 0, "", 4, ok(0, "", 4)},
    // Output room: a character is written whole or not at all.
    {"exactly_full", 0, "abc" + hx("D6 D0"), 6, ok(0, "abc" + ZHONG, 0)},
    {"no_room_for_han", 0, "abc" + hx("D6 D0"), 4, fail(E2BIG, "abc", 2, 1)},
    {"no_room_at_all", 0, "a", 0, fail(E2BIG, "", 1, 0)},
    {"room_ends_before_incomplete", 0, "a" + hx("D6"), 1, fail(E2BIG, "a", 1, 0)},
    // Nothing GB2312 has lacks a UTF-8 form: the policies for non-identical
    // characters never act and the count stays 0.
    {"nonid_flags_idle", BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT,
     "a" + hx("D6 D0 A1 A4"), 10, ok(0, "a" + ZHONG + hx("C2 B7"), 4)},
};
INSTANTIATE_TEST_SUITE_P(Plain, ReverseConversion,
                         through_each_entry(plain_cases),
                         conversion_name);

// Bytes that begin no character (80, A0, F8, FF) and codes without a
// character (AA A1 in an unassigned row, A2 A1 and A9 F0 in assigned rows).
const ConversionCase illegal_cases[] = {
    {"lead_FF_no_flag", 0, "a" + hx("FF") + "b", 10, fail(EILSEQ, "a", 2, 9)},
    {"lead_80_discard", DISCARD, "a" + hx("80") + "b", 10, ok(0, "ab", 8)},
    {"lead_A0_subst", SUBST, "a" + hx("A0") + "b", 10, ok(0, "a" + REPLACEMENT + "b", 5)},
    {"lead_F8_hex", HEX, "a" + hx("F8") + "b", 10, ok(0, "aIL--F8b", 2)},
    {"unassigned_row_no_flag", 0, "a" + hx("AA A1") + "b", 10, fail(EILSEQ, "a", 3, 9)},
    {"unassigned_row_discard", DISCARD, "a" + hx("AA A1") + "b", 10, ok(0, "ab", 8)},
    // One replacement for the whole two-byte code.
    {"unassigned_row_subst", SUBST, "a" + hx("AA A1") + "b", 10,
     ok(0, "a" + REPLACEMENT + "b", 5)},
    {"unassigned_row_hex", HEX, "a" + hx("AA A1") + "b", 20, ok(0, "aIL--AAIL--A1b", 6)},
    {"unassigned_cell_no_flag", 0, hx("A2 A1"), 10, fail(EILSEQ, "", 2, 10)},
    {"unassigned_cell_subst", SUBST, hx("A9 EF A9 F0"), 10,
     ok(0, hx("E2 95 8B") + REPLACEMENT, 4)},
    {"unassigned_cell_hex", HEX, hx("A2 A1"), 12, ok(0, "IL--A2IL--A1", 0)},
    // A first byte whose second byte is out of range is illegal alone; the
    // byte after it is read afresh.
    {"second_byte_ascii_no_flag", 0, "x" + hx("D6 41"), 10, fail(EILSEQ, "x", 2, 9)},
    {"second_byte_ascii_subst", SUBST, "x" + hx("D6 41"), 10, ok(0, "x" + REPLACEMENT + "A", 5)},
    {"second_byte_ascii_hex", HEX, hx("D6 41"), 10, ok(0, "IL--D6A", 3)},
    {"second_byte_A0_hex", HEX, hx("F7 A0"), 12, ok(0, "IL--F7IL--A0", 0)},
    {"second_byte_FF_discard", DISCARD, hx("D6 FF") + "b", 10, ok(0, "b", 9)},
    {"lead_F8_then_han_subst", SUBST, hx("F8 D6 D0"), 10, ok(0, REPLACEMENT + ZHONG, 4)},
    // The first flag in the order discard, substitute, hex decides.
    {"discard_before_subst_and_hex", DISCARD | SUBST | HEX, "a" + hx("FF"), 10, ok(0, "a", 9)},
    {"subst_before_hex", SUBST | HEX, "a" + hx("FF"), 10, ok(0, "a" + REPLACEMENT, 6)},
    // A marker is written whole or not at all.
    {"no_room_for_marker", HEX, "a" + hx("FF"), 6, fail(E2BIG, "a", 1, 5)},
    {"no_room_for_replacement", SUBST, "a" + hx("FF"), 3, fail(E2BIG, "a", 1, 2)},
};
INSTANTIATE_TEST_SUITE_P(Illegal, ReverseConversion,
                         through_each_entry(illegal_cases),
                         conversion_name);

// A first byte at the end of the input waits for its second byte, whatever
// the flags: only the one-shot conversion treats it as illegal.
const ConversionCase incomplete_cases[] = {
    {"no_flag", 0, "a" + hx("D6"), 10, fail(EINVAL, "a", 1, 9)},
    {"discard", DISCARD, "a" + hx("D6"), 10, fail(EINVAL, "a", 1, 9)},
    {"subst", SUBST, "a" + hx("D6"), 10, fail(EINVAL, "a", 1, 9)},
    {"hex", HEX, "a" + hx("F7"), 10, fail(EINVAL, "a", 1, 9)},
};
INSTANTIATE_TEST_SUITE_P(Incomplete, ReverseConversion,
                         through_each_entry(incomplete_cases),
                         conversion_name);

class ReverseCalls : public ReverseModuleTest, public testing::WithParamInterface<Entry> {};

// After EINVAL the caller appends the rest of the character and calls again.
TEST_P(ReverseCalls, IncompleteCharacterCompletesInTheNextCall)
{
    Converter cv(m, 0, GetParam());
    EXPECT_EQ(cv.convert("a" + hx("D6"), 10), fail(EINVAL, "a", 1, 9));
    EXPECT_EQ(cv.convert(hx("D6 D0") + "b", 10), ok(0, ZHONG + "b", 6));
}

// A call that ended with E2BIG goes on where it stopped.
TEST_P(ReverseCalls, CallAfterE2bigResumes)
{
    Converter cv(m, 0, GetParam());
    EXPECT_EQ(cv.convert("abc" + hx("D6 D0"), 4), fail(E2BIG, "abc", 2, 1));
    EXPECT_EQ(cv.convert(hx("D6 D0"), 4), ok(0, ZHONG, 1));
}

// Flags are read afresh by every call.
TEST_P(ReverseCalls, FlagsChangedBetweenCallsApply)
{
    const std::string in = "a" + hx("FF");
    expect_calls(m, 0, GetParam(),
                 {
                     {{}, in, 10, fail(EILSEQ, "a", 1, 9)},
                     {{{SET_FLAGS, SUBST}}, in, 10, ok(0, "a" + REPLACEMENT, 6)},
                     {{{SET_FLAGS, HEX}}, in, 10, ok(0, "aIL--FF", 3)},
                 });
}

// A failed call leaves errno as set; the next call clears it.
TEST_P(ReverseCalls, SuccessfulCallAfterAFailureReportsNoError)
{
    Converter cv(m, 0, GetParam());
    EXPECT_EQ(cv.convert(hx("FF"), 10), fail(EILSEQ, "", 1, 10));
    EXPECT_EQ(cv.convert(hx("CE C4"), 10), ok(0, hx("E6 96 87"), 7));
}

INSTANTIATE_TEST_SUITE_P(Entries, ReverseCalls, testing::ValuesIn(ALL_ENTRIES),
                         entry_test_name);

} // namespace
