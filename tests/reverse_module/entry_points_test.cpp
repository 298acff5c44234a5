// The entry points of GB2312%UTF-8.so: opening with its pair of encodings,
// control requests, closing, the one-shot conversion and the call without
// input.
#include <dlfcn.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "reverse_module.h"

using namespace icv_test;

namespace {

const std::string REPLACEMENT = hx("EF BF BD"); // U+FFFD in UTF-8

class ReverseEntryPoints : public ReverseModuleTest {};

// The handle is the converter's state record: GB2312 reads, UTF-8 writes,
// and they are the descriptor objects that the module exports.
TEST_F(ReverseEntryPoints, OpenPairsGb2312InputWithUtf8Output)
{
    const void *gb2312 = dlsym(m.handle, "gb2312_desc");
    const void *utf8 = dlsym(m.handle, "utf8_desc");
    ASSERT_NE(gb2312, nullptr);
    ASSERT_NE(utf8, nullptr);
    void *cd = m.open();
    ASSERT_NE(cd, (void *)-1);
    const converter_state *st = (const converter_state *)cd;
    EXPECT_EQ((const void *)st->from_enc, gb2312);
    EXPECT_EQ((const void *)st->to_enc, utf8);
    EXPECT_EQ(st->flags, 0u);
    EXPECT_EQ(st->via_iconvstr, 0);
    // UTF-8's private data exists on the output side; GB2312 has none.
    EXPECT_EQ(st->from_enc_udata, nullptr);
    EXPECT_NE(st->to_enc_udata, nullptr);
    m.close(cd);
}

TEST_F(ReverseEntryPoints, CloseOfNullHandleIsEbadf)
{
    errno = 0;
    m.close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

struct ControlCase {
    const char *name;
    int open_flags;
    int request;
    int arg;
    int result;
    int err;        // errno after a failing request
    int value;      // the int afterwards
    int flags_after;
};
void PrintTo(const ControlCase &c, std::ostream *os) { *os << c.name; }

class ReverseControl : public ReverseModuleTest, public testing::WithParamInterface<ControlCase> {};

TEST_P(ReverseControl, Request)
{
    const ControlCase &c = GetParam();
    Converter cv(m, c.open_flags);
    ASSERT_TRUE(cv.opened());
    int value = c.arg;
    errno = 0;
    EXPECT_EQ(cv.ctl(c.request, &value), c.result);
    if (c.result != 0) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(cv.flags(), c.flags_after);
}

const ControlCase control_cases[] = {
    {"get_behavior", 0x900, CTL_GET_BEHAVIOR, -7, 0, 0, 0x900, 0x900},
    {"get_discard_nonid", 0x800, CTL_GET_DISCARD, -7, 0, 0, 1, 0x800},
    {"get_discard_none", 0x200, CTL_GET_DISCARD, -7, 0, 0, 0, 0x200},
    {"get_translit", 0x4000, CTL_GET_TRANSLIT, -7, 0, 0, 1, 0x4000},
    {"set_behavior_whole_word", 0, CTL_SET_BEHAVIOR, 0x0004, 0, 0, 0x0004, 0x0004},
    {"set_discard_on", 0x2, CTL_SET_DISCARD, 7, 0, 0, 7, 0x902},
    {"set_discard_off", 0x902, CTL_SET_DISCARD, 0, 0, 0, 0, 0x2},
    {"set_translit_on", 0x2, CTL_SET_TRANSLIT, 1, 0, 0, 1, 0x4002},
    {"set_translit_off", 0x4002, CTL_SET_TRANSLIT, 0, 0, 0, 0, 0x2},
    {"get_reserved", 0x900, CTL_GET_RESERVED, -7, 0, 0, 0, 0x900},
    {"request_0", 0x900, 0, -7, -1, ENOTSUP, -7, 0x900},
    {"request_8", 0x900, 8, -7, -1, ENOTSUP, -7, 0x900},
    {"request_negative", 0x900, -1, -7, -1, ENOTSUP, -7, 0x900},
};
INSTANTIATE_TEST_SUITE_P(Requests, ReverseControl, testing::ValuesIn(control_cases),
                         row_test_name<ControlCase>);

class ReverseOneShot : public ReverseModuleTest, public testing::WithParamInterface<OneShotCase> {};

TEST_P(ReverseOneShot, Converts)
{
    const OneShotCase &c = GetParam();
    EXPECT_EQ(iconvstr(m, c.in, c.room, c.flags), c.expected);
}

// Flags -1 are flags 3: only BEHAV_SKIP_NUL and BEHAV_ILLEGAL_SUBST count.
TEST_P(ReverseOneShot, AllFlagBitsActAsSkipNulAndSubst)
{
    const OneShotCase &c = GetParam();
    EXPECT_EQ(iconvstr(m, c.in, c.room, -1), iconvstr(m, c.in, c.room, 3));
}

const OneShotCase one_shot_cases[] = {
    {"stops_before_nul", std::string("ab\0cd", 5), 10, 0, ok(0, "ab", 8, 3)},
    {"skips_nul", std::string("ab\0cd", 5), 10, BEHAV_SKIP_NUL, ok(0, "abcd", 6)},
    {"han", hx("D6 D0 CE C4"), 10, 0, ok(0, hx("E4 B8 AD E6 96 87"), 4)},
    {"incomplete_is_einval", "a" + hx("D6"), 10, 0, fail(EINVAL, "a", 1, 9)},
    // The incomplete character is the rest of the input: one replacement.
    {"incomplete_substituted", "a" + hx("D6"), 10, BEHAV_ILLEGAL_SUBST,
     ok(0, "a" + REPLACEMENT, 6)},
    {"illegal_is_eilseq", "a" + hx("FF") + "b", 10, 0, fail(EILSEQ, "a", 2, 9)},
    {"illegal_substituted", "a" + hx("FF") + "b", 10, BEHAV_ILLEGAL_SUBST,
     ok(0, "a" + REPLACEMENT + "b", 5)},
    {"unassigned_substituted", hx("AA A1"), 10, BEHAV_ILLEGAL_SUBST, ok(0, REPLACEMENT, 7)},
    // The other flags are masked off for the one-shot converter.
    {"discard_ignored", "a" + hx("FF"), 10, BEHAV_ILLEGAL_DISCARD, fail(EILSEQ, "a", 1, 9)},
    {"hex_ignored", "a" + hx("FF"), 10, BEHAV_ILLEGAL_HEX, fail(EILSEQ, "a", 1, 9)},
    {"unhex_ignored", "IL--FF", 10, BEHAV_ILLEGAL_UNHEX, ok(0, "IL--FF", 4)},
    {"no_room", "abc" + hx("D6 D0"), 4, 0, fail(E2BIG, "abc", 2, 1)},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReverseOneShot, testing::ValuesIn(one_shot_cases),
                         row_test_name<OneShotCase>);

TEST_F(ReverseEntryPoints, OneShotWithoutInputConvertsNothing)
{
    size_t in_left = 5;
    char out[4];
    size_t out_left = sizeof out;
    EXPECT_EQ(m.iconvstr(nullptr, &in_left, out, &out_left, 0), 0u);
    EXPECT_EQ(in_left, 5u);
    EXPECT_EQ(out_left, sizeof out);
}

class ReverseFlush : public ReverseModuleTest, public testing::WithParamInterface<Entry> {};

// After a failed call the call without input succeeds, writes nothing (no
// marker is pending) and the converter converts as a fresh one.
TEST_P(ReverseFlush, AfterAFailureReturnsToTheInitialState)
{
    Converter cv(m, 0, GetParam());
    EXPECT_EQ(cv.convert("a" + hx("D6"), 10), fail(EINVAL, "a", 1, 9));
    errno = 0;
    EXPECT_EQ(cv.flush(10), ok(0, "", 10));
    EXPECT_EQ(cv.convert(hx("D6 D0"), 10), ok(0, hx("E4 B8 AD"), 7));
}

INSTANTIATE_TEST_SUITE_P(Entries, ReverseFlush, testing::ValuesIn(ALL_ENTRIES),
                         entry_test_name);

} // namespace
