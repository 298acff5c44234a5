// The conversion loop over the test encodings: how each call ends, with its
// pointers, counts and errno; the all-or-nothing writing of a character and
// resuming after E2BIG; the NUL rule; the result count; the hook points.

#include <errno.h>

#include <string>
#include <vector>

#include "converter.h"
#include "encodings/UTF-8.h"
#include "test_encodings.h"

namespace icv_test {
namespace {

using Events = std::vector<std::string>;

struct Outcome {
    const char *what;
    const encoding_desc *from;
    const encoding_desc *to;
    bool one_shot;
    uint32_t flags;
    std::string input;
    size_t room;
    // expected
    size_t result;
    int err;
    size_t consumed;
    std::string out; // hex
    size_t outleft;
};

void check_outcome(const Outcome &o)
{
    for (Entry entry : ALL_ENTRIES) {
        SCOPED_TRACE(std::string(o.what) + " through " + entry_name(entry));
        Converter cv(o.from, o.to, o.flags);
        ASSERT_EQ(cv.open_result(), 1);
        if (o.one_shot)
            cv.set_one_shot();
        const Call c = convert(cv.st(), o.input, o.room, entry);
        EXPECT_EQ(c.result, o.result) << c;
        EXPECT_EQ(c.err, o.err) << c;
        EXPECT_EQ(c.consumed, o.consumed) << c;
        EXPECT_EQ(hex_bytes(c.out), o.out) << c;
        EXPECT_EQ(c.outleft, o.outleft) << c;
        // _errno keeps the outcome of the call after it returns.
        EXPECT_EQ(cv.st()->_errno, o.err) << c;
    }
}

class ConversionLoop : public SpineTest {};

// How a call ends: every failure exit, and the one-shot exceptions to them.
TEST_F(ConversionLoop, FailureExits)
{
    const bool OS = true;
    const Outcome rows[] = {
        // EILSEQ: the input pointer at the first byte of the illegal sequence.
        {"illegal byte", &byte_desc, &byte_copy_desc, false, 0, "a\xFF" "b", 8,
         FAIL, EILSEQ, 1, "61", 7},
        {"illegal first byte", &pair_desc, &pair_copy_desc, false, 0, "a\x85\xA1", 8,
         FAIL, EILSEQ, 1, "61", 7},
        {"illegal second byte, ASCII", &pair_desc, &pair_copy_desc, false, 0, "ab\x81" "A", 8,
         FAIL, EILSEQ, 2, "61 62", 6},
        {"illegal second byte", &pair_desc, &pair_copy_desc, false, 0, "a\x81\xFF", 8,
         FAIL, EILSEQ, 1, "61", 7},
        {"read but without code point", &pair_desc, &pair_copy_desc, false, 0,
         "a\x84\xFE" "b", 8, FAIL, EILSEQ, 1, "61", 7},
        {"illegal first", &byte_desc, &pair_desc, false, 0, "\xFF", 8, FAIL, EILSEQ, 0, "", 8},
        // EINVAL: the input pointer at the first byte of the incomplete character.
        {"incomplete", &pair_desc, &pair_copy_desc, false, 0, "a\x81", 8,
         FAIL, EINVAL, 1, "61", 7},
        {"incomplete, substitution does not apply", &pair_desc, &pair_copy_desc, false,
         BEHAV_ILLEGAL_SUBST, "a\x81", 8, FAIL, EINVAL, 1, "61", 7},
        {"incomplete, one-shot", &pair_desc, &pair_copy_desc, OS, 0, "a\x81", 8,
         FAIL, EINVAL, 1, "61", 7},
        {"incomplete, one-shot with substitution", &pair_desc, &pair_copy_desc, OS,
         BEHAV_ILLEGAL_SUBST, "a\x81", 8, 0, 0, 2, "61 84 A1 84 A2", 3},
        {"incomplete, one-shot, replacement does not fit", &pair_desc, &pair_copy_desc, OS,
         BEHAV_ILLEGAL_SUBST, "a\x81", 4, FAIL, E2BIG, 1, "61", 3},
        {"illegal, one-shot with substitution", &pair_desc, &pair_copy_desc, OS,
         BEHAV_ILLEGAL_SUBST, "a\x81" "Ab", 8, 0, 0, 4, "61 84 A1 84 A2 62", 2},
        {"illegal, one-shot", &pair_desc, &pair_copy_desc, OS, 0, "a\x81" "A", 8,
         FAIL, EILSEQ, 1, "61", 7},
        // E2BIG: the input pointer at the first character not written, the
        // output pointer after the last whole character.
        {"second of two incs does not fit", &byte_desc, &pair_desc, false, 0, "a\x80", 4,
         FAIL, E2BIG, 1, "61", 3},
        {"first inc does not fit", &byte_desc, &pair_desc, false, 0, "a\x80", 2,
         FAIL, E2BIG, 1, "61", 1},
        {"two-byte character does not fit", &pair_desc, &pair_copy_desc, false, 0,
         "a\x81\xA1", 2, FAIL, E2BIG, 1, "61", 1},
        {"room used up, input left", &byte_desc, &byte_copy_desc, false, 0, "abc", 2,
         FAIL, E2BIG, 2, "61 62", 0},
        {"room used up, the rest writes nothing", &byte_desc, &byte_copy_desc, false, 0,
         "a\xFE", 1, FAIL, E2BIG, 1, "61", 0},
        {"room used up, the rest is incomplete", &pair_desc, &pair_copy_desc, false, 0,
         "a\x81", 1, FAIL, E2BIG, 1, "61", 0},
        {"room used up, the rest is illegal", &byte_desc, &byte_copy_desc, false, 0,
         "a\xFF", 1, FAIL, E2BIG, 1, "61", 0},
        {"no room at all", &byte_desc, &byte_copy_desc, false, 0, "a", 0,
         FAIL, E2BIG, 0, "", 0},
        // A one-shot string that ends at its NUL where the room ends fitted.
        {"one-shot stop before NUL with the room used up", &byte_desc, &pair_desc, OS, 0,
         std::string("a\0b", 3), 1, 0, 0, 1, "61", 0},
        // Bits outside the flag table change nothing.
        {"illegal, unknown flag bits", &byte_desc, &byte_copy_desc, false, 0x0004 | 0x80000000u,
         "a\xFF", 8, FAIL, EILSEQ, 1, "61", 7},
    };
    for (const Outcome &o : rows)
        check_outcome(o);
}

// Calls that succeed: mapping through UCS-4, the non-identical fallback, the
// same-object shortcut, bytes without a character.
TEST_F(ConversionLoop, SuccessfulCalls)
{
    const Outcome rows[] = {
        {"through UCS-4", &byte_desc, &byte_copy_desc, false, 0, "a\xA0\xFC" "b", 8,
         0, 0, 4, "61 A0 FC 62", 4},
        {"two-byte characters", &pair_desc, &pair_copy_desc, false, 0, "\x81\xA1" "a\x84\xFD",
         8, 0, 0, 5, "81 A1 61 84 FD", 3},
        {"no equivalent: the replacement", &byte_desc, &byte_copy_desc, false, 0, "a\x90" "b", 8,
         1, 0, 3, "61 3F 62", 5},
        {"no equivalent: two replacement incs", &byte_desc, &pair_desc, false, 0, "a\x80", 8,
         1, 0, 2, "61 84 A1 84 A2", 3},
        {"non-identical count is in input bytes", &pair_desc, &byte_copy_desc, false, 0,
         "\x81\xA1" "a\x84\xFD", 8, 4, 0, 5, "3F 61 3F", 5},
        {"counts add up", &byte_desc, &byte_copy_desc, false, 0, "\x90\x91" "a\x9F", 8,
         3, 0, 4, "3F 3F 61 3F", 4},
        // Same object: the inc is the output, without UCS-4 (so 90 is no gap
        // and 84 FE is no failure here).
        {"same object, gap", &byte_desc, &byte_desc, false, 0, "\x90", 8, 0, 0, 1, "90", 7},
        {"same object, unassigned", &pair_desc, &pair_desc, false, 0, "a\x84\xFE", 8,
         0, 0, 3, "61 84 FE", 5},
        // The inc is preset before each read: FE delivers none.
        {"bytes without a character", &byte_desc, &byte_copy_desc, false, 0, "a\xFE" "b\xFE", 8,
         0, 0, 4, "61 62", 6},
        {"only bytes without a character", &byte_desc, &pair_desc, false, 0, "\xFE\xFE", 8,
         0, 0, 2, "", 8},
        // A write that fails without E2BIG drops the character.
        {"unwritable character dropped", &byte_desc, &utf8_desc, false, 0, "a\xFD\xA0" "b", 8,
         0, 0, 4, "61 D0 A0 62", 4},
        {"exactly full", &byte_desc, &pair_desc, false, 0, "a\x80", 5, 1, 0, 2,
         "61 84 A1 84 A2", 0},
        {"nothing to convert", &byte_desc, &pair_desc, false, 0, "", 4, 0, 0, 0, "", 4},
        {"nothing to convert, no room", &byte_desc, &pair_desc, false, 0, "", 0, 0, 0, 0, "", 0},
        {"unknown flag bits", &byte_desc, &byte_copy_desc, false, 0x0004, "a\x90", 8,
         1, 0, 2, "61 3F", 6},
    };
    for (const Outcome &o : rows)
        check_outcome(o);
}

TEST_F(ConversionLoop, NulRule)
{
    const bool OS = true;
    const std::string in("a\0b", 3);
    const Outcome rows[] = {
        {"plain converter", &byte_desc, &pair_desc, false, 0, in, 8, 0, 0, 3, "61 00 62", 5},
        {"plain converter, skip flag has no effect", &byte_desc, &pair_desc, false,
         BEHAV_SKIP_NUL, in, 8, 0, 0, 3, "61 00 62", 5},
        {"plain converter, NUL first", &pair_desc, &byte_copy_desc, false, 0,
         std::string("\0\0", 2), 8, 0, 0, 2, "00 00", 6},
        {"one-shot stops before NUL", &byte_desc, &pair_desc, OS, 0, in, 8, 0, 0, 1, "61", 7},
        {"one-shot stops at a leading NUL", &byte_desc, &pair_desc, OS, 0,
         std::string("\0a", 2), 8, 0, 0, 0, "", 8},
        {"one-shot stop keeps the count", &byte_desc, &pair_desc, OS, 0,
         std::string("\x80\0b", 3), 8, 1, 0, 1, "84 A1 84 A2", 4},
        {"one-shot skips NUL", &byte_desc, &pair_desc, OS, BEHAV_SKIP_NUL, in, 8,
         0, 0, 3, "61 62", 6},
        {"one-shot skips NULs only", &byte_desc, &pair_desc, OS, BEHAV_SKIP_NUL,
         std::string("\0\0", 2), 8, 0, 0, 2, "", 8},
        {"one-shot skips a final NUL with no room after", &byte_desc, &pair_desc, OS,
         BEHAV_SKIP_NUL, std::string("a\0", 2), 1, 0, 0, 2, "61", 0},
        {"one-shot skips a NUL with no room for what follows", &byte_desc, &pair_desc, OS,
         BEHAV_SKIP_NUL, std::string("a\0b", 3), 1, FAIL, E2BIG, 1, "61", 0},
    };
    for (const Outcome &o : rows)
        check_outcome(o);
}

TEST_F(ConversionLoop, NulIsNotMapped)
{
    Converter cv(&logged_in_desc, &logged_out_desc);
    clear_test_logs();
    const Call c = convert(cv.st(), std::string("\0", 1), 4);
    EXPECT_EQ(c.result, 0u) << c;
    EXPECT_EQ(hex_bytes(c.out), "00");
    EXPECT_EQ(event_log(), (Events{"in.save", "in.read", "out.save", "out.write"}));
}

TEST_F(ConversionLoop, ErrnoIsZeroAfterSuccessAndErrnoStateClearedByTheNextCall)
{
    Converter cv(&byte_desc, &byte_copy_desc);
    Call c = convert(cv.st(), "a\xFF", 8); // convert() sets errno to EDOM first
    ASSERT_EQ(c.err, EILSEQ);
    ASSERT_EQ(cv.st()->_errno, EILSEQ);
    c = convert(cv.st(), "a", 8);
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(cv.st()->_errno, 0);
}

TEST_F(ConversionLoop, ResultCountsOnlyThisCall)
{
    Converter cv(&pair_desc, &byte_copy_desc);
    Call c = convert(cv.st(), "\x81\xA1\x82\xA1", 8);
    EXPECT_EQ(c.result, 4u) << c;
    c = convert(cv.st(), "ab", 8);
    EXPECT_EQ(c.result, 0u) << c;
    c = convert(cv.st(), "\x83\xA1", 8);
    EXPECT_EQ(c.result, 2u) << c;
}

TEST_F(ConversionLoop, IncompleteCharacterCompletedByTheNextCall)
{
    Converter cv(&pair_desc, &pair_copy_desc);
    Call c = convert(cv.st(), "a\x82", 8);
    ASSERT_EQ(c.err, EINVAL) << c;
    ASSERT_EQ(c.consumed, 1u);
    c = convert(cv.st(), "\x82\xB0" "b", 8);
    EXPECT_EQ(c.result, 0u) << c;
    EXPECT_EQ(hex_bytes(c.out), "82 B0 62");
    EXPECT_EQ(c.inleft, 0u);
}

// ---------------------------------------------------------------------------
// Resuming after E2BIG gives exactly the output of one call with enough room.

struct Char {
    std::string in;
    std::string out;
    size_t non_identical;
};

struct Scenario {
    const char *name;
    const encoding_desc *from;
    const encoding_desc *to;
    std::vector<Char> chars;
};

const Scenario kScenarios[] = {
    {"byte to pair",
     &byte_desc,
     &pair_desc,
     {{"a", "a", 0},
      {"\x80", "\x84\xA1\x84\xA2", 1},
      {"b", "b", 0},
      {std::string("\0", 1), std::string("\0", 1), 0},
      {"\xFE", "", 0},
      {"c", "c", 0},
      {"\x9F", "\x84\xA1\x84\xA2", 1},
      {"\xA0", "\x84\xA1\x84\xA2", 1},
      {"d", "d", 0}}},
    {"pair to pair",
     &pair_desc,
     &pair_copy_desc,
     {{"\x81\xA1", "\x81\xA1", 0},
      {"a", "a", 0},
      {"\x84\xFD", "\x84\xFD", 0},
      {"\x82\xB0", "\x82\xB0", 0},
      {"z", "z", 0}}},
    {"pair to byte",
     &pair_desc,
     &byte_copy_desc,
     {{"\x81\xA1", "?", 2}, {"a", "a", 0}, {"\x84\xFD", "?", 2}, {"b", "b", 0}}},
};

class ResumeAfterE2big : public SpineTest,
                         public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(ResumeAfterE2big, SameOutputAsOneCall)
{
    const Scenario &sc = kScenarios[std::get<0>(GetParam())];
    const size_t room = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(sc.name) + ", room " + std::to_string(room));

    std::string input, whole;
    for (const Char &ch : sc.chars) {
        input += ch.in;
        whole += ch.out;
    }
    {
        Converter one(sc.from, sc.to);
        const Call c = convert(one.st(), input, whole.size());
        ASSERT_EQ(hex_bytes(c.out), hex_bytes(whole)) << c;
        ASSERT_EQ(c.inleft, 0u) << c;
    }

    Converter cv(sc.from, sc.to);
    std::string total;
    size_t next = 0; // index of the first character not yet converted
    size_t pos = 0;  // its offset in the input
    for (int calls = 0; calls < 64; calls++) {
        const size_t first = next;
        // Retry with just enough room where the next output does not fit.
        const size_t call_room =
            sc.chars[first].out.size() > room ? sc.chars[first].out.size() : room;
        const Call c = convert(cv.st(), input.substr(pos), call_room);

        // Whatever the call did, it did to whole characters.
        size_t in_bytes = 0, non_identical = 0;
        std::string expected_out;
        while (next < sc.chars.size() && in_bytes < c.consumed) {
            in_bytes += sc.chars[next].in.size();
            expected_out += sc.chars[next].out;
            non_identical += sc.chars[next].non_identical;
            next++;
        }
        ASSERT_EQ(in_bytes, c.consumed) << "consumed part of a character: " << c;
        ASSERT_EQ(hex_bytes(c.out), hex_bytes(expected_out)) << c;
        total += c.out;
        pos += c.consumed;

        if (c.result != FAIL) {
            EXPECT_EQ(c.inleft, 0u) << c;
            EXPECT_EQ(c.result, non_identical) << c;
            break;
        }
        ASSERT_EQ(c.err, E2BIG) << c;
        ASSERT_GT(next, first) << "no progress with room " << call_room << ": " << c;
    }
    EXPECT_EQ(pos, input.size());
    EXPECT_EQ(hex_bytes(total), hex_bytes(whole));
}

// A character that does not fit leaves nothing behind: repeating the call with
// the same too-small room makes no progress at all.
TEST_F(ConversionLoop, CharacterThatDoesNotFitIsUndoneCompletely)
{
    for (size_t room = 0; room < 4; room++) {
        SCOPED_TRACE("room " + std::to_string(room));
        Converter cv(&byte_desc, &pair_desc);
        for (int i = 0; i < 2; i++) {
            const Call c = convert(cv.st(), "\x80" "a", room);
            EXPECT_EQ(c.result, FAIL) << c;
            EXPECT_EQ(c.err, E2BIG) << c;
            EXPECT_EQ(c.consumed, 0u) << c;
            EXPECT_EQ(c.out, "") << c;
        }
        const Call c = convert(cv.st(), "\x80" "a", 5);
        EXPECT_EQ(c.result, 1u) << c;
        EXPECT_EQ(hex_bytes(c.out), "84 A1 84 A2 61");
    }
}

std::string resume_name(const ::testing::TestParamInfo<std::tuple<size_t, size_t>> &info)
{
    static const char *names[] = {"ByteToPair", "PairToPair", "PairToByte"};
    return std::string(names[std::get<0>(info.param)]) + "_room" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Rooms, ResumeAfterE2big,
                         ::testing::Combine(::testing::Range<size_t>(0, 3),
                                            ::testing::Range<size_t>(1, 19)),
                         resume_name);

// Characters of a possible marker carried over from the previous call become
// text once they turn out not to be one.  When they do not fit, the call ends
// with E2BIG; what it reports as written plus what the repeat with more room
// writes must be the output of one call over the whole input.
TEST_F(ConversionLoop, E2bigWhileWritingCarriedMarkerTextLosesNothing)
{
    const uint32_t unhex = BEHAV_NONID_UNHEX | BEHAV_ILLEGAL_UNHEX;
    {
        Converter one(&byte_desc, &byte_copy_desc, unhex);
        const Call c = convert(one.st(), "NI-x", 8);
        ASSERT_EQ(c.result, 0u) << c;
        ASSERT_EQ(c.out, "NI-x");
    }
    for (size_t room = 1; room <= 3; room++) {
        SCOPED_TRACE("room " + std::to_string(room));
        Converter cv(&byte_desc, &byte_copy_desc, unhex);
        Call c = convert(cv.st(), "NI-", 8);
        ASSERT_EQ(c.result, 0u) << c;
        ASSERT_EQ(c.inleft, 0u) << c;
        ASSERT_EQ(c.out, "") << c;

        c = convert(cv.st(), "x", room);
        EXPECT_EQ(c.result, FAIL) << c;
        EXPECT_EQ(c.err, E2BIG) << c;
        EXPECT_EQ(c.consumed, 0u) << c;
        std::string total = c.out;
        c = convert(cv.st(), "x", 8);
        EXPECT_EQ(c.result, 0u) << c;
        total += c.out;
        EXPECT_EQ(total, "NI-x");
    }
}

// ---------------------------------------------------------------------------
// Hook points: save before each read and before each write, restore after a
// failed write and when a call ends with an error.

struct HookCase {
    const char *what;
    std::string input;
    size_t room;
    Events events;
};

TEST_F(ConversionLoop, HookPoints)
{
    const Events plain = {"in.save",        "in.read",  "in.to_ucs4",
                          "out.from_ucs4",  "out.save", "out.write"};
    auto join = [](std::initializer_list<Events> parts) {
        Events all;
        for (const Events &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const HookCase cases[] = {
        {"two characters", "ab", 8, join({plain, plain})},
        {"room used up after a character", "ab", 1, plain},
        {"replacement of two incs", "\x80", 8,
         {"in.save", "in.read", "in.to_ucs4", "out.from_ucs4", "out.save", "out.write",
          "out.write"}},
        {"second inc does not fit", "a\x80", 3,
         join({plain,
               {"in.save", "in.read", "in.to_ucs4", "out.from_ucs4", "out.save", "out.write",
                "out.write", "out.restore", "in.restore"}})},
        {"illegal input", "a\xFF", 8, join({plain, {"in.save", "in.read", "in.restore"}})},
    };
    for (const HookCase &hc : cases) {
        SCOPED_TRACE(hc.what);
        Converter cv(&logged_in_desc, &logged_out_desc);
        clear_test_logs();
        convert(cv.st(), hc.input, hc.room);
        EXPECT_EQ(event_log(), hc.events);
    }
}

TEST_F(ConversionLoop, HooksGetTheirOwnSidesPrivateData)
{
    Converter cv(&logged_in_desc, &logged_out_desc);
    ASSERT_EQ(cv.open_result(), 1);
    convert(cv.st(), "ab\x80\xFF", 3);
    const auto *in = (const LoggedUdata *)cv.st()->from_enc_udata;
    const auto *out = (const LoggedUdata *)cv.st()->to_enc_udata;
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // a, b written; the replacement for 80 does not fit (E2BIG).
    EXPECT_EQ(in->saves, 3);
    EXPECT_EQ(in->restores, 1);
    EXPECT_EQ(out->saves, 3);
    EXPECT_EQ(out->restores, 1);
}

} // namespace
} // namespace icv_test
