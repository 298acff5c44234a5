// Hexadecimal markers in the GB2312 input ("IL--FF", "NI--E2") turned back
// into the raw bytes they stand for in the UTF-8 output, as written by a
// UTF-8 -> GB2312 conversion with BEHAV_ILLEGAL_HEX or BEHAV_NONID_HEX.
#include <cerrno>

#include <gtest/gtest.h>

#include "reverse_module.h"

using namespace icv_test;

namespace {

constexpr int IL_UNHEX = BEHAV_ILLEGAL_UNHEX;
constexpr int NI_UNHEX = BEHAV_NONID_UNHEX;
const std::string ZHONG = hx("E4 B8 AD"); // U+4E2D, GB2312 D6 D0

TEST_P(ReverseConversion, Row) { expect_conversion(reverse_module(), GetParam()); }

const ConversionCase marker_cases[] = {
    {"illegal_marker", IL_UNHEX, "aIL--FFb", 10, ok(0, "a" + hx("FF") + "b", 7)},
    {"lower_case_digits", IL_UNHEX, "IL--ff", 10, ok(0, hx("FF"), 9)},
    {"non_identical_markers", NI_UNHEX, "NI--E2NI--82NI--AC", 10, ok(0, hx("E2 82 AC"), 7)},
    {"both_kinds", IL_UNHEX | NI_UNHEX, "IL--C3NI--A9", 10, ok(0, hx("C3 A9"), 8)},
    // A byte that would lead a GB2312 character is restored alone.
    {"gb2312_lead_byte", IL_UNHEX, "IL--D6" + hx("D6 D0"), 10, ok(0, hx("D6") + ZHONG, 6)},
    {"marker_then_han", IL_UNHEX, hx("D6 D0") + "IL--80", 10, ok(0, ZHONG + hx("80"), 6)},
    // Only the kinds whose flag is set are restored.
    {"no_flag", 0, "IL--FF", 10, ok(0, "IL--FF", 4)},
    {"illegal_marker_nonid_flag", NI_UNHEX, "IL--FF", 10, ok(0, "IL--FF", 4)},
    {"nonid_marker_illegal_flag", IL_UNHEX, "NI--FF", 10, ok(0, "NI--FF", 4)},
    // Not a marker: written as the text it is.
    {"not_hex", IL_UNHEX, "IL--G0", 10, ok(0, "IL--G0", 4)},
    {"gb2312_inside", IL_UNHEX, "IL--" + hx("D6 D0"), 10, ok(0, "IL--" + ZHONG, 3)},
    {"illegal_inside", IL_UNHEX | BEHAV_ILLEGAL_SUBST, "IL--" + hx("FF"), 10,
     ok(0, "IL--" + hx("EF BF BD"), 3)},
    // One restored byte needs one byte of room.
    {"room_for_the_byte", IL_UNHEX, "IL--FF", 1, ok(0, hx("FF"), 0)},
    {"no_room_after_text", IL_UNHEX, "xIL--FF", 1, fail(E2BIG, "x", 6, 0)},
};
INSTANTIATE_TEST_SUITE_P(Markers, ReverseConversion,
                         through_each_entry(marker_cases),
                         conversion_name);

class ReverseSplitMarker : public ReverseModuleTest, public testing::WithParamInterface<Entry> {};

// A marker cut by the end of the input waits in the converter.
TEST_P(ReverseSplitMarker, CompletedInTheNextCall)
{
    Converter cv(m, IL_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("aIL-", 10), ok(0, "a", 9));
    EXPECT_EQ(cv.convert("-F", 10), ok(0, "", 10));
    EXPECT_EQ(cv.convert("Fb", 10), ok(0, hx("FF") + "b", 8));
}

TEST_P(ReverseSplitMarker, GivenUpInTheNextCallIsWrittenAsText)
{
    Converter cv(m, IL_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("IL--F", 10), ok(0, "", 10));
    EXPECT_EQ(cv.convert(hx("D6 D0"), 10), ok(0, "IL--F" + ZHONG, 2));
}

// The call without input writes pending characters as text, or nothing
// when they do not fit, and they stay pending for a call with more room.
TEST_P(ReverseSplitMarker, FlushWritesPendingCharactersAsText)
{
    Converter cv(m, IL_UNHEX, GetParam());
    EXPECT_EQ(cv.convert("IL--F", 10), ok(0, "", 10));
    errno = 0;
    EXPECT_EQ(cv.flush(4), fail(E2BIG, "", 0, 4));
    errno = 0;
    EXPECT_EQ(cv.flush(5), ok(0, "IL--F", 0));
    EXPECT_EQ(cv.flush(5), ok(0, "", 5));
    EXPECT_EQ(cv.convert("F", 10), ok(0, "F", 9));
}

INSTANTIATE_TEST_SUITE_P(Entries, ReverseSplitMarker, testing::ValuesIn(ALL_ENTRIES),
                         entry_test_name);

} // namespace
