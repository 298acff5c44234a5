// _icv_iconvstr of the reverse module: only BEHAV_SKIP_NUL and
// BEHAV_ILLEGAL_SUBST reach its converter; a NUL ends the conversion unless
// skipped; a character cut off by the end is illegal input, replaced by
// U+FFFD with BEHAV_ILLEGAL_SUBST.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "pair_support.h"

using namespace icv_test;

namespace {

const std::string ZH = "\xE4\xB8\xAD"; // D6 D0
const std::string NUL_IN_MIDDLE("ab\0cd", 5);

const OneShotCase kCases[] = {
    {"plain", "a" + hx("D6 D0 A1 A4"), 10, 0, ok(0, "a" + ZH + "\xC2\xB7", 4)},
    {"nul_stops", NUL_IN_MIDDLE, 10, 0, ok(0, "ab", 8, 3)},
    {"nul_skipped", NUL_IN_MIDDLE, 10, BEHAV_SKIP_NUL, ok(0, "abcd", 6)},
    {"nul_skipped_all_flags", NUL_IN_MIDDLE, 10, -1, ok(0, "abcd", 6)},
    {"nul_stops_with_subst_alone", NUL_IN_MIDDLE, 10, BEHAV_ILLEGAL_SUBST, ok(0, "ab", 8, 3)},
    {"nul_between_characters_skipped", hx("D6 D0 00 D6 D0"), 10, BEHAV_SKIP_NUL, ok(0, ZH + ZH, 4)},
    {"nul_between_characters_stops", hx("D6 D0 00 D6 D0"), 10, 0, ok(0, ZH, 7, 3)},
    // The string ends where the room does (at its NUL, or with only NULs to
    // skip): it was written whole.  A character after a skipped NUL still
    // needs room.
    {"nul_stop_with_room_used_up", std::string("ab\0", 3), 2, 0, ok(0, "ab", 0, 1)},
    {"nul_stop_before_more_with_room_used_up", NUL_IN_MIDDLE, 2, 0, ok(0, "ab", 0, 3)},
    {"nul_skipped_at_end_with_room_used_up", std::string("ab\0", 3), 2, BEHAV_SKIP_NUL, ok(0, "ab", 0)},
    {"nuls_skipped_at_end_with_room_used_up", std::string("ab\0\0", 4), 2, BEHAV_SKIP_NUL, ok(0, "ab", 0)},
    {"nul_skipped_before_more_with_room_used_up", NUL_IN_MIDDLE, 2, BEHAV_SKIP_NUL, fail(E2BIG, "ab", 3, 0)},
    // A first byte at the end is illegal here.
    {"cut_character", "a" + hx("D6"), 10, 0, fail(EINVAL, "a", 1, 9)},
    {"cut_character_skip_nul", "a" + hx("D6"), 10, BEHAV_SKIP_NUL, fail(EINVAL, "a", 1, 9)},
    {"cut_character_subst", "a" + hx("D6"), 10, BEHAV_ILLEGAL_SUBST, ok(0, "a" + REPLACEMENT, 6)},
    {"cut_character_all_flags", "a" + hx("D6"), 10, -1, ok(0, "a" + REPLACEMENT, 6)},
    {"cut_character_with_room_used_up", "ab" + hx("D6"), 2, BEHAV_ILLEGAL_SUBST, fail(E2BIG, "ab", 1, 0)},
    {"illegal_byte", hx("FF"), 10, 0, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_subst", hx("FF"), 10, BEHAV_ILLEGAL_SUBST, ok(0, REPLACEMENT, 7)},
    {"illegal_byte_discard_ignored", hx("FF"), 10, BEHAV_ILLEGAL_DISCARD, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_hex_ignored", hx("FF"), 10, BEHAV_ILLEGAL_HEX, fail(EILSEQ, "", 1, 10)},
    {"illegal_byte_all_flags", hx("FF"), 10, -1, ok(0, REPLACEMENT, 7)},
    {"first_byte_then_ascii_subst", hx("D6 41"), 10, BEHAV_ILLEGAL_SUBST, ok(0, REPLACEMENT + "A", 6)},
    {"first_byte_then_ascii", "x" + hx("D6 41"), 10, 0, fail(EILSEQ, "x", 2, 9)},
    {"unassigned_subst_once", hx("AA A1") + "z", 10, BEHAV_ILLEGAL_SUBST, ok(0, REPLACEMENT + "z", 6)},
    {"unassigned", "z" + hx("AA A1"), 10, 0, fail(EILSEQ, "z", 2, 9)},
    {"character_without_room", "a" + hx("D6 D0"), 3, 0, fail(E2BIG, "a", 2, 2)},
    // The restoring flags are masked away: markers stay text.
    {"markers_are_text", "IL--41NI--42", 20, -1, ok(0, "IL--41NI--42", 8)},
};

class ReverseOneShot : public testing::TestWithParam<OneShotCase> {
protected:
    void SetUp() override { require_reverse_module(); }
};

TEST_P(ReverseOneShot, Converts)
{
    const OneShotCase &c = GetParam();
    EXPECT_EQ(iconvstr(reverse_module(), c.in, c.room, c.flags), c.expected) << "input " << show(c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseOneShot, testing::ValuesIn(kCases),
                         row_test_name<OneShotCase>);

// A null input array is the call without input: nothing converted, both
// counts left alone.
TEST_F(ReverseModuleTest, OneShotWithoutInputConvertsNothing)
{
    char out[4];
    size_t in_left = 5, out_left = sizeof out;
    errno = ERRNO_SENTINEL;
    EXPECT_EQ(m.iconvstr(nullptr, &in_left, out, &out_left, 0), 0u);
    EXPECT_EQ(in_left, 5u);
    EXPECT_EQ(out_left, sizeof out);
}

// Long inputs, so that a converter that decodes runs at once meets the NUL
// and the cut-off end inside a run of ASCII or of mixed text, at every offset,
// with more text behind the NUL than one block of a kernel.
TEST_F(ReverseModuleTest, OneShotRulesAtEveryOffsetOfARun)
{
    const std::string tail = "zzzzzzzzzzzzzzzzzzzz" + hx("B0 A1"),
                      tail_out = "zzzzzzzzzzzzzzzzzzzz\xE5\x95\x8A";
    for (bool ascii : {true, false}) {
        MismatchLog log(ascii ? "one-shot in ASCII runs" : "one-shot in mixed runs");
        for (size_t before = 0; before <= 70; before++) {
            std::string in, out;
            for (size_t i = 0; i < before; i++) {
                const bool han = !ascii && i % 3 != 0;
                in += han ? hx("D6 D0") : "a";
                out += han ? ZH : "a";
            }
            const std::string with_nul = in + std::string(1, '\0') + tail;
            const size_t room = out.size() + tail_out.size() + 8;
            log.check("NUL stops", with_nul, ok(0, out, room - out.size(), tail.size() + 1),
                      iconvstr(m, with_nul, room, 0));
            log.check("NUL skipped", with_nul,
                      ok(0, out + tail_out, room - out.size() - tail_out.size()),
                      iconvstr(m, with_nul, room, BEHAV_SKIP_NUL));
            const std::string cut = in + hx("D6");
            log.check("cut end", cut, fail(EINVAL, out, 1, room - out.size()),
                      iconvstr(m, cut, room, 0));
            log.check("cut end subst", cut, ok(0, out + REPLACEMENT, room - out.size() - 3),
                      iconvstr(m, cut, room, BEHAV_ILLEGAL_SUBST));
        }
        log.report();
    }
}

} // namespace
