// Illegal and incomplete GB2312 input through the reverse module, under each
// treatment (no flag, BEHAV_ILLEGAL_DISCARD, BEHAV_ILLEGAL_SUBST,
// BEHAV_ILLEGAL_HEX) and through both converting entry points; the same
// sequences at every offset of long runs of text; output room running out.
#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pair_support.h"

using namespace icv_test;

namespace {

// An input as a row of pieces: text with the UTF-8 it decodes to, an illegal
// sequence, or a character cut off by the end of the input.
struct Piece {
    enum Kind { text, illegal, cut } kind;
    std::string in;
    std::string out; // text only
};
Piece T(const std::string &in, const std::string &out) { return {Piece::text, in, out}; }
Piece A(const std::string &ascii) { return {Piece::text, ascii, ascii}; }
Piece ILL(const char *pairs) { return {Piece::illegal, hx(pairs), ""}; }
Piece CUT(const char *pairs) { return {Piece::cut, hx(pairs), ""}; }

const std::string ZHONG_UTF8 = "\xE4\xB8\xAD"; // U+4E2D, GB2312 D6 D0
const Piece ZHONG = T(hx("D6 D0"), ZHONG_UTF8);

std::string input_of(const std::vector<Piece> &pieces)
{
    std::string s;
    for (const Piece &p : pieces)
        s += p.in;
    return s;
}

// What a converter that is not one-shot makes of the pieces with ample room:
// an illegal sequence stops the call without a treatment and is treated
// otherwise; a cut-off character ends the call with EINVAL whatever the flags.
Outcome expected(const std::vector<Piece> &pieces, Treatment t, size_t room)
{
    std::string out;
    size_t at = 0;
    const size_t total = input_of(pieces).size();
    for (const Piece &p : pieces) {
        if (p.kind == Piece::cut)
            return fail(EINVAL, out, total - at, room - out.size());
        if (p.kind == Piece::illegal) {
            if (t == Treatment::stop)
                return fail(EILSEQ, out, total - at, room - out.size());
            out += treated(t, p.in);
        } else {
            out += p.out;
        }
        at += p.in.size();
    }
    return ok(0, out, room - out.size());
}

struct IllegalCase {
    const char *name;
    std::vector<Piece> pieces;
};
void PrintTo(const IllegalCase &c, std::ostream *os) { *os << c.name; }

const IllegalCase kCases[] = {
    {"lone_80", {A("a"), ILL("80"), A("b")}},
    {"lone_A0", {A("a"), ILL("A0"), A("b")}},
    {"lone_F8", {A("a"), ILL("F8"), A("b")}},
    {"lone_FE", {A("a"), ILL("FE"), A("b")}},
    {"lone_FF", {A("a"), ILL("FF"), A("b")}},
    {"two_illegal_bytes", {ILL("FF"), ILL("FE")}},
    // A first byte whose second byte is outside A1..FE is illegal by
    // itself; the second byte is read again, as whatever it is.
    {"first_byte_then_ascii", {ILL("D6"), A("AB")}},
    {"first_byte_then_newline_keeps_the_line", {A("ab"), ILL("D6"), A("\ncd")}},
    {"first_byte_then_quote", {A("<a title=\""), ILL("B0"), A("\">")}},
    {"first_byte_then_nul", {ILL("D6"), A(std::string(1, '\0')), A("x")}},
    {"first_byte_then_7F", {ILL("F7"), A("\x7F")}},
    {"first_byte_then_80", {ILL("D6"), ILL("80")}},
    {"first_byte_then_A0", {ILL("B0"), ILL("A0")}},
    {"first_byte_then_FF", {ILL("A1"), ILL("FF")}},
    {"first_byte_then_a_character", {ILL("D6"), A("A"), ZHONG}},
    {"first_byte_then_a_cut_character", {ILL("D6"), A("A"), CUT("D6")}},
    // A code without a character is one illegal sequence of both bytes.
    {"unassigned_row_AA", {A("x"), ILL("AA A1"), A("y")}},
    {"unassigned_cell_in_row_A2", {ZHONG, ILL("A2 A1"), ZHONG}},
    {"unassigned_cell_at_row_end_A9", {ILL("A9 FE"), A("z")}},
    // F8..FE cannot begin a code, so its second byte begins the next one.
    {"F8_then_a_code", {ILL("F8"), T(hx("A1 A1"), "\xE3\x80\x80")}},
    {"FE_then_a_code", {ILL("FE"), ZHONG}},
    {"F8_A1_then_ascii", {ILL("F8"), ILL("A1"), A("A")}},
    {"illegal_after_own_rows", {T(hx("A1 A4"), "\xC2\xB7"), ILL("FF"), T(hx("D7 FA"), "\xEE\xA0\x90")}},
    // A character cut off by the end of the input is not illegal here.
    {"cut_first_byte", {A("a"), CUT("D6")}},
    {"cut_first_byte_A1", {CUT("A1")}},
    {"cut_first_byte_F7", {ZHONG, CUT("F7")}},
    {"illegal_then_cut", {ILL("FF"), CUT("B0")}},
};

using IllegalParam = std::tuple<IllegalCase, Treatment, Entry>;

class IllegalInput : public testing::TestWithParam<IllegalParam> {
protected:
    void SetUp() override { require_reverse_module(); }
};

TEST_P(IllegalInput, IsTreatedByTheFlags)
{
    const auto &[c, t, entry] = GetParam();
    const std::string in = input_of(c.pieces);
    const size_t room = in.size() * 6 + 8;
    Converter cv(reverse_module(), flags_of(t), entry);
    EXPECT_EQ(cv.convert(in, room), expected(c.pieces, t, room)) << "input " << show(in);
}

INSTANTIATE_TEST_SUITE_P(Cases, IllegalInput,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::ValuesIn(ALL_TREATMENTS),
                                          testing::ValuesIn(ALL_ENTRIES)),
                         [](const testing::TestParamInfo<IllegalParam> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    treatment_name(std::get<1>(i.param)) + "_" +
                                    entry_name(std::get<2>(i.param));
                         });

// Text around each case at every offset of a run of 80 bytes: a converter
// that decodes runs at once must stop at the sequence wherever it falls, and
// must not read past a cut-off character at the very end.
TEST(IllegalInputInRuns, AtEveryOffset)
{
    require_reverse_module();
    const struct {
        const char *name;
        Piece filler;
    } fillers[] = {{"ascii", A("x")}, {"han", ZHONG}, {"mixed", T(hx("B0 A1 61"), "\xE5\x95\x8A" "a")}};
    for (const auto &filler : fillers)
        for (const IllegalCase &c : kCases)
            for (Treatment t : ALL_TREATMENTS)
                for (Entry entry : ALL_ENTRIES) {
                    MismatchLog log(std::string(c.name) + " after " + filler.name + " text, " +
                                    treatment_name(t) + ", " + entry_name(entry));
                    for (size_t before = 0; before <= 80; before += filler.filler.in.size()) {
                        std::vector<Piece> pieces;
                        for (size_t n = 0; n < before; n += filler.filler.in.size())
                            pieces.push_back(filler.filler);
                        pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
                        if (c.pieces.back().kind != Piece::cut)
                            for (int i = 0; i < 5; i++)
                                pieces.push_back(filler.filler);
                        const std::string in = input_of(pieces);
                        const size_t room = in.size() * 6 + 8;
                        Converter cv(reverse_module(), flags_of(t), entry);
                        log.check("offset " + std::to_string(before), in,
                                  expected(pieces, t, room), cv.convert(in, room));
                    }
                    log.report();
                }
}

// Rows with their own flags and output room.
const ConversionCase kRoomCases[] = {
    // A character is written whole or not at all; the call can be repeated.
    {"character_without_room", 0, hx("D6 D0"), 2, fail(E2BIG, "", 2, 2)},
    {"character_after_text_without_room", 0, "a" + hx("D6 D0"), 3, fail(E2BIG, "a", 2, 2)},
    {"character_with_exact_room", 0, "a" + hx("D6 D0"), 4, ok(0, "a" + ZHONG_UTF8, 0)},
    {"own_row_without_room", 0, hx("A1 A4"), 1, fail(E2BIG, "", 2, 1)},
    {"subst_without_room", BEHAV_ILLEGAL_SUBST, hx("FF"), 2, fail(E2BIG, "", 1, 2)},
    {"subst_with_exact_room", BEHAV_ILLEGAL_SUBST, hx("FF"), 3, ok(0, REPLACEMENT, 0)},
    {"subst_unassigned_without_room", BEHAV_ILLEGAL_SUBST, hx("AA A1"), 2, fail(E2BIG, "", 2, 2)},
    {"hex_without_room", BEHAV_ILLEGAL_HEX, hx("FF"), 5, fail(E2BIG, "", 1, 5)},
    {"hex_with_exact_room", BEHAV_ILLEGAL_HEX, hx("FF"), 6, ok(0, "IL--FF", 0)},
    {"hex_unassigned_without_room", BEHAV_ILLEGAL_HEX, hx("AA A1"), 11, fail(E2BIG, "", 2, 11)},
    {"hex_unassigned_with_exact_room", BEHAV_ILLEGAL_HEX, hx("AA A1"), 12, ok(0, "IL--AAIL--A1", 0)},
    {"discard_needs_no_room", BEHAV_ILLEGAL_DISCARD, hx("FF") + "a", 1, ok(0, "a", 0)},
    // A step begins only with room left, even one that would write nothing.
    {"discard_after_the_room_is_used_up", BEHAV_ILLEGAL_DISCARD, "a" + hx("FF"), 1, fail(E2BIG, "a", 1, 0)},
    // The first treatment set wins: discard, then subst, then hex.
    {"discard_subst_hex_discards", (int)(BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_SUBST | BEHAV_ILLEGAL_HEX),
     "a" + hx("D6 41"), 8, ok(0, "aA", 6)},
    {"subst_hex_substitutes", (int)(BEHAV_ILLEGAL_SUBST | BEHAV_ILLEGAL_HEX), "a" + hx("AA A1"), 8,
     ok(0, "a" + REPLACEMENT, 4)},
    {"discard_hex_discards", (int)(BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_HEX), hx("FF"), 8, ok(0, "", 8)},
    // A NUL is a character like any other outside the one-shot entry point.
    {"nul_is_converted", 0, std::string("a\0", 2) + hx("D6 D0"), 8,
     ok(0, std::string("a\0", 2) + ZHONG_UTF8, 3)},
    // Restoring flags do not read the module's own markers back in.
    {"hex_marker_not_restored_in_the_same_call", (int)(BEHAV_ILLEGAL_HEX | BEHAV_ILLEGAL_UNHEX),
     "IL--4" + hx("FF"), 16, ok(0, "IL--4IL--FF", 5)},
};

class IllegalInputRoom : public testing::TestWithParam<ConversionParam> {
protected:
    void SetUp() override { require_reverse_module(); }
};

TEST_P(IllegalInputRoom, Converts) { expect_conversion(reverse_module(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, IllegalInputRoom,
                         through_each_entry(kRoomCases),
                         conversion_name);

// What the pieces give with exactly room bytes of output: the longest row of
// whole pieces whose output fits, then E2BIG with the rest unconsumed.
Outcome expected_in_room(const std::vector<Piece> &pieces, Treatment t, size_t room)
{
    std::string out;
    size_t at = 0;
    const size_t total = input_of(pieces).size();
    for (const Piece &p : pieces) {
        const std::string piece_out = p.kind == Piece::illegal ? treated(t, p.in) : p.out;
        if (out.size() == room || out.size() + piece_out.size() > room)
            return fail(E2BIG, out, total - at, room - out.size());
        out += piece_out;
        at += p.in.size();
    }
    return ok(0, out, room - out.size());
}

// A long run converted with every amount of room: a converter that decodes
// runs at once must stop at the last whole character that fits.
TEST(IllegalInputRoomInRuns, RoomEndsAtEveryOffset)
{
    require_reverse_module();
    std::vector<Piece> text, treated_text;
    for (int i = 0; i < 60; i++) {
        const Piece p = i % 5 == 1 ? ZHONG : i % 5 == 3 ? T(hx("A1 A4"), "\xC2\xB7") : A("a");
        text.push_back(p);
        treated_text.push_back(i % 17 == 9 ? ILL("FF") : p);
    }
    const struct {
        Treatment t;
        const std::vector<Piece> &pieces;
    } runs[] = {{Treatment::stop, text}, {Treatment::subst, treated_text}, {Treatment::hex, treated_text}};
    for (const auto &run : runs)
        for (Entry entry : ALL_ENTRIES) {
            MismatchLog log(std::string(treatment_name(run.t)) + ", " + entry_name(entry));
            const std::string in = input_of(run.pieces);
            const size_t full = expected(run.pieces, run.t, in.size() * 6).out.size();
            for (size_t room = 0; room <= full; room++) {
                Converter cv(reverse_module(), flags_of(run.t), entry);
                log.check("room " + std::to_string(room), in,
                          expected_in_room(run.pieces, run.t, room), cv.convert(in, room));
            }
            log.report();
        }
}

// A call that ended with E2BIG goes on where it stopped when repeated with
// more room.
TEST(IllegalInputRoomRepeat, E2bigThenMoreRoom)
{
    require_reverse_module();
    for (Entry entry : ALL_ENTRIES) {
        Converter cv(reverse_module(), BEHAV_ILLEGAL_HEX, entry);
        EXPECT_EQ(cv.convert("a" + hx("FF") + "b", 6), fail(E2BIG, "a", 2, 5));
        EXPECT_EQ(cv.convert(hx("FF") + "b", 7), ok(0, "IL--FFb", 0));
    }
}

} // namespace
