// Dirty input that must neither slip through nor take good text with it:
// overlong UTF-8 forms are illegal input over their whole length; the byte
// that breaks a sequence is read again as a character of its own; marker
// characters left pending when the restoring flags are cleared come out as
// text before the next call's input.  Each through _icv_iconv and
// _generic_iconv (and _icv_iconvstr where a one-shot call can meet it) under
// each illegal-input flag, without one, and with the restoring flags.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

constexpr int DISCARD = BEHAV_ILLEGAL_DISCARD;
constexpr int SUBST = BEHAV_ILLEGAL_SUBST;
constexpr int HEX = BEHAV_ILLEGAL_HEX;
constexpr int IL_UNHEX = BEHAV_ILLEGAL_UNHEX;
constexpr int NI_UNHEX = BEHAV_NONID_UNHEX;

using Case = ConversionCase;

const std::string ZH = hx("D6 D0"); // U+4E2D in GB2312
const std::string ZH_UTF8 = hx("E4 B8 AD");

// "a", the overlong "/" (E0 80 AF), "b".
const std::string OVERLONG_SLASH = "a" + hx("E0 80 AF") + "b";
// "../<" spelled overlong: E0 80 AE twice, E0 80 AF, F0 80 80 BC.
const std::string OVERLONG_PATH = hx("E0 80 AE E0 80 AE E0 80 AF F0 80 80 BC");
const std::string OVERLONG_PATH_HEX = "IL--E0IL--80IL--AEIL--E0IL--80IL--AEIL--E0IL--80IL--AF"
                                      "IL--F0IL--80IL--80IL--BC";
// Two lines, the first ending in a lone lead byte.
const std::string LINES = "ab" + hx("E4") + "\ncd\n";
// A lone lead byte in front of a whole character.
const std::string LEAD_BEFORE_ZH = "x" + hx("E4") + ZH_UTF8 + "y";
// A lone lead byte in front of a closing quote.
const std::string QUOTE = "<a title=\"" + hx("E4") + "\">";

class DirtyInput : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

TEST_P(DirtyInput, Converts)
{
    expect_conversion(main_module(), GetParam());
}

const Case overlong_cases[] = {
    // The whole sequence is one illegal sequence, handled by the policy.
    {"slash_no_flag", 0, OVERLONG_SLASH, 30, fail(EILSEQ, "a", 4, 29)},
    {"slash_discard", DISCARD, OVERLONG_SLASH, 30, ok(0, "ab", 28)},
    {"slash_subst", SUBST, OVERLONG_SLASH, 30, ok(0, "a?b", 27)},
    {"slash_hex", HEX, OVERLONG_SLASH, 30, ok(0, "aIL--E0IL--80IL--AFb", 10)},
    {"slash_restoring_only", IL_UNHEX | NI_UNHEX, OVERLONG_SLASH, 30, fail(EILSEQ, "a", 4, 29)},
    {"slash_restoring_hex", IL_UNHEX | HEX, OVERLONG_SLASH, 30, ok(0, "aIL--E0IL--80IL--AFb", 10)},
    {"path_no_flag", 0, OVERLONG_PATH, 30, fail(EILSEQ, "", 13, 30)},
    {"path_discard", DISCARD, OVERLONG_PATH, 30, ok(0, "", 30)},
    {"path_subst", SUBST, OVERLONG_PATH, 30, ok(0, "????", 26)},
    {"path_hex", HEX, OVERLONG_PATH, 80, ok(0, OVERLONG_PATH_HEX, 2)},
    {"nul_no_flag", 0, "a" + hx("E0 80 80") + "b", 30, fail(EILSEQ, "a", 4, 29)},
    {"nul_subst", SUBST, "a" + hx("E0 80 80") + "b", 30, ok(0, "a?b", 27)},
    // Longer forms of characters GB2312 has are not those characters
    // (C2 A4 is A1 E8; E4 B8 AD is D6 D0), and are not counted as
    // non-identical either: the result stays 0.
    {"of_mapped_two_byte", SUBST, hx("E0 82 A4"), 30, ok(0, "?", 29)},
    {"of_han_in_four_bytes", SUBST, hx("F0 84 B8 AD"), 30, ok(0, "?", 29)},
    {"of_han_in_five_bytes", SUBST, hx("F8 80 84 B8 AD"), 30, ok(0, "?", 29)},
    {"of_han_in_six_bytes", SUBST, hx("FC 80 80 84 B8 AD"), 30, ok(0, "?", 29)},
    {"of_mapped_no_flag", 0, "a" + hx("E0 82 A4"), 30, fail(EILSEQ, "a", 3, 29)},
    // The policies for characters GB2312 lacks do not apply.
    {"nonid_flags_do_not_apply", BEHAV_NONID_DISCARD | BEHAV_NONID_HEX | BEHAV_TRANSLIT,
     hx("E0 82 A4"), 30, fail(EILSEQ, "", 3, 30)},
    // Between the Han characters of a run.
    {"inside_han_run", SUBST, ZH_UTF8 + ZH_UTF8 + ZH_UTF8 + ZH_UTF8 + ZH_UTF8 + hx("E0 82 A4") + ZH_UTF8,
     30, ok(0, ZH + ZH + ZH + ZH + ZH + "?" + ZH, 17)},
    // Each length's largest overlong value against its smallest real one,
    // which is a character GB2312 lacks: "?" counted as non-identical.
    {"three_largest_overlong", SUBST, hx("E0 9F BF"), 30, ok(0, "?", 29)},
    {"three_smallest", 0, hx("E0 A0 80"), 30, ok(3, "?", 29)},
    {"four_largest_overlong", SUBST, hx("F0 8F BF BF"), 30, ok(0, "?", 29)},
    {"four_smallest", 0, hx("F0 90 80 80"), 30, ok(4, "?", 29)},
    {"five_largest_overlong", SUBST, hx("F8 87 BF BF BF"), 30, ok(0, "?", 29)},
    {"five_smallest", 0, hx("F8 88 80 80 80"), 30, ok(5, "?", 29)},
    {"six_largest_overlong", SUBST, hx("FC 83 BF BF BF BF"), 30, ok(0, "?", 29)},
    {"six_smallest", 0, hx("FC 84 80 80 80 80"), 30, ok(6, "?", 29)},
    // Still characters: surrogates, U+FFFF and values above U+10FFFF.
    {"surrogate", 0, hx("ED A0 80"), 30, ok(3, "?", 29)},
    {"u_ffff", 0, hx("EF BF BF"), 30, ok(3, "?", 29)},
    {"above_10ffff", 0, hx("F4 90 80 80"), 30, ok(4, "?", 29)},
    // The marker of the whole sequence fits or is not written.
    {"hex_no_room", HEX, hx("E0 80 AF"), 17, fail(E2BIG, "", 3, 17)},
    {"hex_exact_room", HEX, hx("E0 80 AF"), 18, ok(0, "IL--E0IL--80IL--AF", 0)},
    // Cut short it is only incomplete, whatever the flags.
    {"cut_short", SUBST | HEX, "a" + hx("E0 80"), 30, fail(EINVAL, "a", 2, 29)},
};

const Case broken_cases[] = {
    // The lone lead byte is the sequence; the line feed stays.
    {"lines_no_flag", 0, LINES, 30, fail(EILSEQ, "ab", 5, 28)},
    {"lines_discard", DISCARD, LINES, 30, ok(0, "ab\ncd\n", 24)},
    {"lines_subst", SUBST, LINES, 30, ok(0, "ab?\ncd\n", 23)},
    {"lines_hex", HEX, LINES, 30, ok(0, "abIL--E4\ncd\n", 18)},
    {"lines_restoring_only", IL_UNHEX | NI_UNHEX, LINES, 30, fail(EILSEQ, "ab", 5, 28)},
    {"lines_restoring_subst", IL_UNHEX | SUBST, LINES, 30, ok(0, "ab?\ncd\n", 23)},
    // The character after it is not lost.
    {"lead_before_zh_no_flag", 0, LEAD_BEFORE_ZH, 30, fail(EILSEQ, "x", 5, 29)},
    {"lead_before_zh_discard", DISCARD, LEAD_BEFORE_ZH, 30, ok(0, "x" + ZH + "y", 26)},
    {"lead_before_zh_subst", SUBST, LEAD_BEFORE_ZH, 30, ok(0, "x?" + ZH + "y", 25)},
    {"lead_before_zh_hex", HEX, LEAD_BEFORE_ZH, 30, ok(0, "xIL--E4" + ZH + "y", 20)},
    {"lead_before_zh_restoring_discard", NI_UNHEX | DISCARD, LEAD_BEFORE_ZH, 30,
     ok(0, "x" + ZH + "y", 26)},
    // Nor the quote that closes an attribute.
    {"quote_subst", SUBST, QUOTE, 30, ok(0, "<a title=\"?\">", 17)},
    {"quote_discard", DISCARD, QUOTE, 30, ok(0, "<a title=\"\">", 18)},
    // Every length: the bytes before the breaking one.
    {"third_byte_hex", HEX, hx("E4 B8 41"), 30, ok(0, "IL--E4IL--B8A", 17)},
    {"fourth_byte_discard", DISCARD, hx("F0 9F 98 41"), 30, ok(0, "A", 29)},
    {"sixth_byte_hex", HEX, hx("FC 84 80 80 80 41"), 40,
     ok(0, "IL--FCIL--84IL--80IL--80IL--80A", 9)},
    // The breaking byte is whatever it is: illegal itself, the lead of a
    // character, NUL, the start of a marker, incomplete.
    {"broken_by_illegal_byte", SUBST, hx("E4 FF"), 30, ok(0, "??", 28)},
    {"broken_by_a_lead", SUBST, hx("C3 C3 A9"), 30, ok(0, "?" + hx("A8 A6"), 27)},
    {"broken_by_nul", SUBST, hx("E4 00"), 30, ok(0, "?" + std::string(1, '\0'), 28)},
    {"broken_by_marker_subst", IL_UNHEX | SUBST, hx("E4") + "IL--41", 30, ok(0, "?A", 28)},
    {"broken_by_marker_hex", IL_UNHEX | HEX, hx("E4") + "IL--41", 30, ok(0, "IL--E4A", 23)},
    {"broken_by_incomplete", SUBST, hx("E4 E4 B8"), 30, fail(EINVAL, "?", 2, 29)},
    // No room for the breaking byte after the marker: it waits for the next call.
    {"room_for_marker_only", HEX, hx("E4 41"), 6, fail(E2BIG, "IL--E4", 1, 0)},
};

INSTANTIATE_TEST_SUITE_P(Overlong, DirtyInput,
                         testing::Combine(testing::ValuesIn(overlong_cases),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);
INSTANTIATE_TEST_SUITE_P(Broken, DirtyInput,
                         testing::Combine(testing::ValuesIn(broken_cases),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         conversion_name);

// One-shot conversions: only BEHAV_ILLEGAL_SUBST (and BEHAV_SKIP_NUL) are
// taken from the flags, so every other illegal-input or restoring flag
// leaves the call failing as without one.
struct OneShotCase {
    const char *name;
    int flags;
    std::string in;
    size_t room;
    Outcome expected;
};

void PrintTo(const OneShotCase &c, std::ostream *os) { *os << c.name; }

class DirtyOneShot : public testing::TestWithParam<OneShotCase> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

TEST_P(DirtyOneShot, Converts)
{
    const OneShotCase &c = GetParam();
    EXPECT_EQ(iconvstr(main_module(), c.in, c.room, c.flags), c.expected) << "input " << show(c.in);
}

const OneShotCase one_shot_cases[] = {
    {"overlong_no_flag", 0, OVERLONG_SLASH, 30, fail(EILSEQ, "a", 4, 29)},
    {"overlong_subst", SUBST, OVERLONG_SLASH, 30, ok(0, "a?b", 27)},
    {"overlong_discard_ignored", DISCARD, OVERLONG_SLASH, 30, fail(EILSEQ, "a", 4, 29)},
    {"overlong_hex_ignored", HEX, OVERLONG_SLASH, 30, fail(EILSEQ, "a", 4, 29)},
    {"overlong_restoring_ignored", IL_UNHEX | NI_UNHEX, OVERLONG_SLASH, 30,
     fail(EILSEQ, "a", 4, 29)},
    {"overlong_path_subst", SUBST, OVERLONG_PATH, 30, ok(0, "????", 26)},
    // An overlong NUL is no NUL: it neither stops the call nor is skipped.
    {"overlong_nul_skip_nul", BEHAV_SKIP_NUL, "a" + hx("E0 80 80") + "b", 30,
     fail(EILSEQ, "a", 4, 29)},
    {"overlong_nul_subst", SUBST, "a" + hx("E0 80 80") + "b", 30, ok(0, "a?b", 27)},
    {"lines_no_flag", 0, LINES, 30, fail(EILSEQ, "ab", 5, 28)},
    {"lines_subst", SUBST, LINES, 30, ok(0, "ab?\ncd\n", 23)},
    {"lines_discard_ignored", DISCARD, LINES, 30, fail(EILSEQ, "ab", 5, 28)},
    {"lines_hex_ignored", HEX, LINES, 30, fail(EILSEQ, "ab", 5, 28)},
    {"lead_before_zh_subst", SUBST, LEAD_BEFORE_ZH, 30, ok(0, "x?" + ZH + "y", 25)},
    {"quote_subst", SUBST, QUOTE, 30, ok(0, "<a title=\"?\">", 17)},
    // A broken sequence before the end, and a lone lead byte at the end,
    // which a one-shot call treats as an illegal tail.
    {"broken_then_tail_subst", SUBST, "a" + hx("E4 B8") + "b" + hx("E4"), 30, ok(0, "a?b?", 26)},
    // A one-shot converter never reads markers, so nothing is left pending.
    {"marker_start_restoring_ignored", IL_UNHEX, "abIL-", 30, ok(0, "abIL-", 25)},
};

INSTANTIATE_TEST_SUITE_P(Cases, DirtyOneShot, testing::ValuesIn(one_shot_cases),
                         [](const testing::TestParamInfo<OneShotCase> &i) {
                             return std::string(i.param.name);
                         });

// Marker characters left pending by a call with a restoring flag, met by a
// call without one: written as text before that call's input, all of them
// or (E2BIG) none, with nothing of the input consumed.
struct PendingCase {
    const char *name;
    int first_flags;
    std::string first_in; // leaves characters pending
    int flags;            // set before the second call
    std::string in;
    size_t room;
    Outcome expected;
    Outcome flushed; // the call without input afterwards, 10 bytes of room
};

void PrintTo(const PendingCase &c, std::ostream *os) { *os << c.name; }

using PendingParam = std::tuple<PendingCase, Entry>;

class PendingMarker : public testing::TestWithParam<PendingParam> {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, ""); }
};

TEST_P(PendingMarker, ComesOutInPlace)
{
    const auto &[c, entry] = GetParam();
    Converter cv(main_module(), c.first_flags, entry);
    ASSERT_TRUE(cv.opened());
    const Outcome first = cv.convert(c.first_in, 10);
    ASSERT_EQ(first.result, 0u) << first.out;
    ASSERT_EQ(first.in_left, 0u);
    cv.set_flags(c.flags);
    EXPECT_EQ(cv.convert(c.in, c.room), c.expected);
    errno = 0;
    EXPECT_EQ(cv.flush(10), c.flushed);
}

const Outcome NOTHING_LEFT = ok(0, "", 10);

const PendingCase pending_cases[] = {
    {"no_flag", IL_UNHEX, "abIL-", 0, "cd", 10, ok(0, "IL-cd", 5), NOTHING_LEFT},
    {"no_flag_no_room", IL_UNHEX, "abIL-", 0, "cd", 2, fail(E2BIG, "", 2, 2), ok(0, "IL-", 7)},
    {"no_flag_room_for_them_only", IL_UNHEX, "abIL-", 0, "cd", 3, fail(E2BIG, "IL-", 2, 0),
     NOTHING_LEFT},
    // An input count of 0 converts nothing and writes nothing: they wait.
    {"no_flag_no_input", IL_UNHEX, "abIL-", 0, "", 10, ok(0, "", 10), ok(0, "IL-", 7)},
    {"no_flag_illegal_input", IL_UNHEX, "abIL-", 0, hx("FF") + "c", 10,
     fail(EILSEQ, "IL-", 2, 7), NOTHING_LEFT},
    {"discard", IL_UNHEX, "abIL-", DISCARD, hx("FF") + "c", 10, ok(0, "IL-c", 6), NOTHING_LEFT},
    {"subst", IL_UNHEX, "abIL-", SUBST, hx("E4") + "A", 10, ok(0, "IL-?A", 5), NOTHING_LEFT},
    {"hex", IL_UNHEX, "abIL-", HEX, hx("FF"), 10, ok(0, "IL-IL--FF", 1), NOTHING_LEFT},
    {"nonid_hex", IL_UNHEX, "abIL-", BEHAV_NONID_HEX, hx("E2 82 AC"), 30,
     ok(3, "IL-NI--E2NI--82NI--AC", 9), NOTHING_LEFT},
    {"digit_pending", NI_UNHEX, "NI--4", 0, "x", 10, ok(0, "NI--4x", 4), NOTHING_LEFT},
    {"text_that_would_finish_them", NI_UNHEX, "NI-", 0, "-41", 10, ok(0, "NI--41", 4),
     NOTHING_LEFT},
    // With a restoring flag still set the marker reader decides, as before.
    {"same_flag_kept", IL_UNHEX, "abIL-", IL_UNHEX, "-41", 10, ok(0, "A", 9), NOTHING_LEFT},
    {"other_restoring_flag", IL_UNHEX, "abIL-", NI_UNHEX, "cd", 10, ok(0, "IL-cd", 5),
     NOTHING_LEFT},
};

INSTANTIATE_TEST_SUITE_P(Cases, PendingMarker,
                         testing::Combine(testing::ValuesIn(pending_cases),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         [](const testing::TestParamInfo<PendingParam> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    entry_name(std::get<1>(i.param));
                         });

// After E2BIG for the pending characters, the same call with more room
// writes them and then the input.
TEST(PendingMarkerRepeat, SucceedsWithMoreRoom)
{
    ASSERT_EQ(main_module().error, "");
    for (Entry e : ALL_ENTRIES) {
        Converter cv(main_module(), IL_UNHEX, e);
        EXPECT_EQ(cv.convert("abIL-", 10), ok(0, "ab", 8)) << entry_name(e);
        cv.set_flags(0);
        EXPECT_EQ(cv.convert("xyz", 2), fail(E2BIG, "", 3, 2)) << entry_name(e);
        EXPECT_EQ(cv.convert("xyz", 6), ok(0, "IL-xyz", 0)) << entry_name(e);
    }
}

// What the hex policy writes for dirty input, restored, is the input again
// (inputs whose characters are ASCII, which GB2312 writes unchanged).
TEST(DirtyInputRoundTrip, MarkersRestoreTheBytes)
{
    ASSERT_EQ(main_module().error, "");
    const std::string inputs[] = {OVERLONG_SLASH, OVERLONG_PATH, LINES, QUOTE,
                                  "x" + hx("E4 E4 B8 41") + "y",
                                  hx("FC 84 80 80 80 41 FC 80 80 80 80 AF")};
    for (const std::string &in : inputs) {
        for (Entry e : ALL_ENTRIES) {
            Converter writer(main_module(), HEX, e);
            const Outcome written = writer.convert(in, 200);
            ASSERT_EQ(written.result, 0u) << show(in);
            Converter reader(main_module(), IL_UNHEX, e);
            EXPECT_EQ(reader.convert(written.out, 200), ok(0, in, 200 - in.size()))
                << show(in) << " via " << show(written.out);
        }
    }
}

} // namespace
