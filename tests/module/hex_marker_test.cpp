// Hexadecimal markers: the IL--/NI-- text written for replaced bytes, and its
// restoration to the raw byte within one call.
#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

constexpr int IL_UNHEX = BEHAV_ILLEGAL_UNHEX;
constexpr int NI_UNHEX = BEHAV_NONID_UNHEX;
constexpr int BOTH_UNHEX = IL_UNHEX | NI_UNHEX;

using Case = ConversionCase;

class HexMarker : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

TEST_P(HexMarker, Converts)
{
    expect_conversion(main_module(), GetParam());
}

const std::string NUL(1, '\0');

const Case writer_cases[] = {
    {"illegal_ff", BEHAV_ILLEGAL_HEX, hx("FF"), 10, ok(0, "IL--FF", 4)},
    // 0A breaks the sequence after E4 and stays a character of its own; a
    // digit 0 is written as such, at either place.
    {"illegal_e4_then_0a", BEHAV_ILLEGAL_HEX, hx("E4 0A"), 20, ok(0, "IL--E4\n", 13)},
    {"illegal_overlong_digit_0", BEHAV_ILLEGAL_HEX, hx("E0 80 8A"), 18,
     ok(0, "IL--E0IL--80IL--8A", 0)},
    {"non_identical_c3_a4", BEHAV_NONID_HEX, hx("C3 A4"), 20, ok(2, "NI--C3NI--A4", 8)},
    {"non_identical_euro", BEHAV_NONID_HEX, hx("E2 82 AC"), 20, ok(3, "NI--E2NI--82NI--AC", 2)},
    {"non_identical_six_bytes", BEHAV_NONID_HEX, hx("FC 84 80 80 80 80"), 36,
     ok(6, "NI--FCNI--84NI--80NI--80NI--80NI--80", 0)},
    // Digits are always upper case.
    {"digits_upper_case", BEHAV_ILLEGAL_HEX, hx("AB CD 41 EF 41"), 20,
     ok(0, "IL--ABIL--CDAIL--EFA", 0)},
};

const Case reader_cases[] = {
    // Both kinds restore their byte; the byte is written raw.
    {"illegal_marker", IL_UNHEX, "xIL--FFy", 10, ok(0, "x" + hx("FF") + "y", 7)},
    {"non_identical_marker", NI_UNHEX, "NI--D6NI--D0", 10, ok(0, hx("D6 D0"), 8)},
    {"both_kinds", BOTH_UNHEX, "IL--C3NI--A4", 10, ok(0, hx("C3 A4"), 8)},
    {"writer_output_back", IL_UNHEX, "IL--E4IL--0A", 10, ok(0, hx("E4 0A"), 8)},
    {"lower_case_digits", IL_UNHEX, "IL--ff", 10, ok(0, hx("FF"), 9)},
    {"mixed_case_digits", NI_UNHEX, "NI--aBNI--Cd", 10, ok(0, hx("AB CD"), 8)},
    {"byte_00", IL_UNHEX, "IL--00", 10, ok(0, NUL, 9)},
    {"byte_0a", IL_UNHEX, "IL--0a", 10, ok(0, "\n", 9)},
    {"byte_7f_and_80", IL_UNHEX, "IL--7FIL--80", 10, ok(0, hx("7F 80"), 8)},
    {"markers_back_to_back", IL_UNHEX, "IL--41IL--42IL--43", 10, ok(0, "ABC", 7)},

    // A marker of the kind whose flag is not set is text.
    {"non_identical_with_illegal_flag", IL_UNHEX, "NI--41", 10, ok(0, "NI--41", 4)},
    {"illegal_with_non_identical_flag", NI_UNHEX, "IL--41", 10, ok(0, "IL--41", 4)},
    {"no_restoring_flag", BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX, "IL--41NI--42", 20,
     ok(0, "IL--41NI--42", 8)},

    // Near-misses are written unchanged; a marker inside them is still found.
    {"bad_prefix", IL_UNHEX, "IL-x41", 10, ok(0, "IL-x41", 4)},
    {"bad_second_digit", IL_UNHEX, "IL--4G", 10, ok(0, "IL--4G", 4)},
    {"bad_first_digit", IL_UNHEX, "IL--g1", 10, ok(0, "IL--g1", 4)},
    {"doubled_first_letter", IL_UNHEX, "IIL--41", 10, ok(0, "IA", 8)},
    {"doubled_first_letter_ni", NI_UNHEX, "NNI--41", 10, ok(0, "NA", 8)},
    {"three_dashes", IL_UNHEX, "IL---41", 10, ok(0, "IL---41", 3)},
    {"marker_after_prefix", IL_UNHEX, "IL--IL--41", 10, ok(0, "IL--A", 5)},
    {"marker_after_digit", IL_UNHEX, "IL--4IL--41", 12, ok(0, "IL--4A", 6)},
    {"marker_after_other_prefix", BOTH_UNHEX, "NI-IL--41", 10, ok(0, "NI-A", 6)},
    {"marker_inside_other_prefix", BOTH_UNHEX, "NIL--41", 10, ok(0, "NA", 8)},
    {"ends_inside_then_text", IL_UNHEX, "IL--4 IL--4z", 20, ok(0, "IL--4 IL--4z", 8)},

    // Other characters inside a marker end the match and take the ordinary path.
    {"multibyte_inside", IL_UNHEX, "IL-" + hx("E4 B8 AD") + "-41", 20,
     ok(0, "IL-" + hx("D6 D0") + "-41", 12)},
    {"nul_inside", IL_UNHEX, "IL-" + NUL + "-41", 10, ok(0, "IL-" + NUL + "-41", 3)},
    {"non_identical_inside", NI_UNHEX | BEHAV_NONID_HEX, "NI--" + hx("E2 82 AC"), 30,
     ok(3, "NI--NI--E2NI--82NI--AC", 8)},
    {"illegal_inside_subst", IL_UNHEX | BEHAV_ILLEGAL_SUBST, "IL" + hx("FF") + "-41", 10,
     ok(0, "IL?-41", 4)},
    // Without BEHAV_ILLEGAL_HEX the illegal byte ends the call after the text.
    {"illegal_after_digit", IL_UNHEX, "IL--4" + hx("FF"), 20, fail(EILSEQ, "IL--4", 1, 15)},
    {"illegal_after_digit_hex", IL_UNHEX | BEHAV_ILLEGAL_HEX, "IL--4" + hx("FF"), 20,
     ok(0, "IL--4IL--FF", 9)},
    {"incomplete_inside", IL_UNHEX, "IL-" + hx("E4 B8"), 10, fail(EINVAL, "IL-", 2, 7)},

    // Restored markers are not counted; other characters around them are.
    {"count_around_marker", NI_UNHEX, hx("E2 82 AC") + "NI--41" + hx("C3 A4"), 10,
     ok(5, "?A?", 7)},

    // A marker needs one byte of room only.
    {"one_byte_of_room", IL_UNHEX, "IL--41", 1, ok(0, "A", 0)},
    {"last_byte_of_room", IL_UNHEX, "aIL--41", 2, ok(0, "aA", 0)},
    {"input_left_after_room", IL_UNHEX, "IL--41b", 1, fail(E2BIG, "A", 1, 0)},
    {"text_before_marker_fills_room", IL_UNHEX, "abIL--41", 2, fail(E2BIG, "ab", 6, 0)},
};


INSTANTIATE_TEST_SUITE_P(Writer, HexMarker,
                         testing::Combine(testing::ValuesIn(writer_cases),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);
INSTANTIATE_TEST_SUITE_P(Reader, HexMarker,
                         testing::Combine(testing::ValuesIn(reader_cases),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);

// What the writer produced turns back into the original bytes.
TEST(HexMarkerRoundTrip, WriterOutputRestoresTheInput)
{
    ASSERT_EQ(main_module().error, "");
    const std::string original = "x" + hx("FF C3 A4 E4 41") + "y" + hx("E2 82 AC 80 E0 80 AF");
    for (Entry e : ALL_ENTRIES) {
        Converter writer(main_module(), BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX, e);
        const Outcome written = writer.convert(original, 200);
        ASSERT_EQ(written.result, 5u) << entry_name(e);
        EXPECT_EQ(written.out,
                  "xIL--FFNI--C3NI--A4IL--E4AyNI--E2NI--82NI--ACIL--80IL--E0IL--80IL--AF");

        Converter reader(main_module(), BOTH_UNHEX, e);
        EXPECT_EQ(reader.convert(written.out, 200), ok(0, original, 200 - original.size()))
            << entry_name(e);
    }
}

} // namespace
