// Opening converters and the one-shot conversion _icv_iconvstr.
#include <cerrno>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

class ModuleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(main_module().error, "") << main_module().path; }
    const Module &m = main_module();
};

TEST_F(ModuleTest, ExportsEveryEntryPointByName)
{
    EXPECT_NE(m.open, nullptr);
    EXPECT_NE(m.open_attr, nullptr);
    EXPECT_NE(m.iconv, nullptr);
    EXPECT_NE(m.iconvstr, nullptr);
    EXPECT_NE(m.iconvctl, nullptr);
    EXPECT_NE(m.close, nullptr);
    EXPECT_NE(m.generic_iconv, nullptr);
}

TEST_F(ModuleTest, OpenGivesAConverterWithoutFlags)
{
    void *cd = m.open();
    ASSERT_NE(cd, (void *)-1);
    ASSERT_NE(cd, nullptr);
    int value = -7;
    EXPECT_EQ(m.iconvctl(cd, CTL_GET_BEHAVIOR, &value), 0);
    EXPECT_EQ(value, 0);
    m.close(cd);
}

struct OpenAttrCase {
    int flags;
    int discard; // CTL_GET_DISCARD
    int translit; // CTL_GET_TRANSLIT
};
void PrintTo(const OpenAttrCase &c, std::ostream *os) { *os << "flags " << c.flags; }

class OpenAttr : public ModuleTest, public testing::WithParamInterface<OpenAttrCase> {};

// The flags are stored whole, also bits that mean nothing.
TEST_P(OpenAttr, StoresTheFlagsWhole)
{
    const OpenAttrCase &c = GetParam();
    Converter cv(m, c.flags);
    ASSERT_TRUE(cv.opened());
    EXPECT_EQ(cv.flags(), c.flags);
    int value = -7;
    EXPECT_EQ(cv.ctl(CTL_GET_DISCARD, &value), 0);
    EXPECT_EQ(value, c.discard);
    EXPECT_EQ(cv.ctl(CTL_GET_TRANSLIT, &value), 0);
    EXPECT_EQ(value, c.translit);
}

INSTANTIATE_TEST_SUITE_P(Flags, OpenAttr,
                         testing::Values(OpenAttrCase{0x900, 1, 0}, OpenAttrCase{0, 0, 0},
                                         OpenAttrCase{0x0100, 1, 0}, OpenAttrCase{0x4000, 0, 1},
                                         OpenAttrCase{0x0004, 0, 0}, OpenAttrCase{-1, 1, 1}));

class OneShot : public ModuleTest, public testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShot, Converts)
{
    const OneShotCase &c = GetParam();
    EXPECT_EQ(iconvstr(m, c.in, c.room, c.flags), c.expected) << "input " << show(c.in);
}

const std::string NUL_IN_MIDDLE("ab\0cd", 5);
const std::string EURO = hx("E2 82 AC");

const OneShotCase one_shot_cases[] = {
    // A NUL stops the conversion unless BEHAV_SKIP_NUL; either way it is never written.
    {"nul_stops_with_flags_0", NUL_IN_MIDDLE, 10, 0, ok(0, "ab", 8, 3)},
    {"nul_skipped_with_flags_1", NUL_IN_MIDDLE, 10, 1, ok(0, "abcd", 6)},
    {"nul_skipped_with_all_flags", NUL_IN_MIDDLE, 10, -1, ok(0, "abcd", 6)},
    {"nul_stops_with_subst_alone", NUL_IN_MIDDLE, 10, 2, ok(0, "ab", 8, 3)},
    {"nul_first", std::string("\0ab", 3), 10, 0, ok(0, "", 10, 3)},
    {"nul_only_skipped", std::string("\0\0", 2), 4, 1, ok(0, "", 4)},
    // The string ends where the room does (at its NUL, or with only NULs to
    // skip): it was written whole.  A character after a skipped NUL still
    // needs room.
    {"nul_stop_with_room_used_up", std::string("ab\0", 3), 2, 0, ok(0, "ab", 0, 1)},
    {"nul_stop_before_more_with_room_used_up", NUL_IN_MIDDLE, 2, 0, ok(0, "ab", 0, 3)},
    {"nul_skipped_at_end_with_room_used_up", std::string("ab\0", 3), 2, BEHAV_SKIP_NUL, ok(0, "ab", 0)},
    {"nuls_skipped_at_end_with_room_used_up", std::string("ab\0\0", 4), 2, BEHAV_SKIP_NUL, ok(0, "ab", 0)},
    {"nul_skipped_before_more_with_room_used_up", NUL_IN_MIDDLE, 2, BEHAV_SKIP_NUL, fail(E2BIG, "ab", 3, 0)},
    // E0 80 80 is an overlong NUL: illegal input, not a NUL that stops or is
    // skipped.
    {"overlong_nul_stops", "a" + hx("E0 80 80") + "b", 10, 0, fail(EILSEQ, "a", 4, 9)},
    {"overlong_nul_skipped", "a" + hx("E0 80 80") + "b", 10, 1, fail(EILSEQ, "a", 4, 9)},
    {"overlong_nul_subst", "a" + hx("E0 80 80") + "b", 10, 3, ok(0, "a?b", 7)},

    // An incomplete tail is illegal here: EINVAL, or "?" with BEHAV_ILLEGAL_SUBST.
    {"incomplete_tail_flags_0", "a" + hx("E4 B8"), 10, 0, fail(EINVAL, "a", 2, 9)},
    {"incomplete_tail_flags_1", "a" + hx("E4 B8"), 10, 1, fail(EINVAL, "a", 2, 9)},
    {"incomplete_tail_subst", "a" + hx("E4 B8"), 10, 2, ok(0, "a?", 8)},
    {"incomplete_tail_all_flags", "a" + hx("E4 B8"), 10, -1, ok(0, "a?", 8)},
    {"incomplete_four_byte_tail_subst", hx("F0 9F 98"), 10, 2, ok(0, "?", 9)},
    {"incomplete_tail_with_room_used_up", "ab" + hx("E4 B8"), 2, 2, fail(E2BIG, "ab", 2, 0)},
    // A broken sequence ending the input is illegal, not incomplete.
    {"broken_sequence_at_end", "a" + hx("E4 B8") + "b", 10, 0, fail(EILSEQ, "a", 3, 9)},
    {"broken_sequence_at_end_subst", "a" + hx("E4 B8") + "b", 10, 2, ok(0, "a?b", 7)},

    {"illegal_byte", hx("FF"), 10, 0, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_subst", hx("FF"), 10, 2, ok(0, "?", 9)},
    // Only BEHAV_SKIP_NUL and BEHAV_ILLEGAL_SUBST reach the converter.
    {"illegal_byte_discard_ignored", hx("FF"), 10, 0x100, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_hex_ignored", hx("FF"), 10, 0x200, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_all_flags", hx("FF"), 10, -1, ok(0, "?", 9)},
    {"marker_not_restored", "IL--41", 10, -1, ok(0, "IL--41", 4)},
    {"non_identical_all_flags", EURO, 10, -1, ok(3, "?", 9)},

    {"non_identical", EURO, 10, 0, ok(3, "?", 9)},
    {"non_identical_and_han", EURO + hx("E4 B8 AD"), 10, 0, ok(3, "?" + hx("D6 D0"), 7)},
    {"exactly_fits", "abc", 3, 0, ok(0, "abc", 0)},
    {"too_little_room", "abc", 2, 0, fail(E2BIG, "ab", 1, 0)},
    {"han_does_not_fit", "a" + hx("E4 B8 AD"), 2, 0, fail(E2BIG, "a", 3, 1)},
    {"empty_input", "", 10, 0, ok(0, "", 10)},
};

INSTANTIATE_TEST_SUITE_P(Cases, OneShot, testing::ValuesIn(one_shot_cases),
                         [](const testing::TestParamInfo<OneShotCase> &i) {
                             return std::string(i.param.name);
                         });

// The same NUL through _icv_iconv is an ordinary character.
TEST_F(ModuleTest, NulIsPlainTextOutsideOneShot)
{
    for (Entry e : ALL_ENTRIES) {
        Converter cv(m, 0, e);
        EXPECT_EQ(cv.convert(NUL_IN_MIDDLE, 10), ok(0, NUL_IN_MIDDLE, 5)) << entry_name(e);
        // An overlong NUL is no NUL: it is illegal input.
        EXPECT_EQ(cv.convert("a" + hx("E0 80 80") + "b", 10), fail(EILSEQ, "a", 4, 9))
            << entry_name(e);
    }
}

TEST_F(ModuleTest, NullInputArrayConvertsNothing)
{
    for (int flags : {0, 1, 2, -1}) {
        char out[4] = {'x', 'x', 'x', 'x'};
        size_t in_left = 5;
        size_t out_left = sizeof out;
        errno = 0;
        EXPECT_EQ(m.iconvstr(nullptr, &in_left, out, &out_left, flags), 0u) << flags;
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(in_left, 5u);
        EXPECT_EQ(out_left, sizeof out);
        EXPECT_EQ(std::string(out, sizeof out), "xxxx");
    }
}

// Each call has a converter of its own: nothing of one carries into the next.
TEST_F(ModuleTest, OneShotCallsAreIndependent)
{
    EXPECT_EQ(iconvstr(m, "a" + hx("E4 B8"), 10, 0), fail(EINVAL, "a", 2, 9));
    EXPECT_EQ(iconvstr(m, hx("AD") + "b", 10, 0), fail(EILSEQ, "", 2, 10));
    EXPECT_EQ(iconvstr(m, "ab", 10, 0), ok(0, "ab", 8));
}

} // namespace
