// The simplification stage streaming: text cut anywhere between calls,
// output room of every size, and the bound on what it holds back.
#include <errno.h>

#include <gtest/gtest.h>

#include "icv_simplify.h"
#include "simplify_support.h"
#include "simplify_table.h"

using namespace simplify_test;

namespace {

// Phrases (the longest of the table among them), a phrase that is a prefix
// of a longer one (乾隆, 乾隆年間), phrases that overlap (乾乾淨淨), a
// character above the Basic Multilingual Plane (𧾷 is no key, 䊷 is) and
// bytes that are not UTF-8.
const std::string kText =
    "酒逢知己千鍾少話不投機半句多。乾隆年間，頭髮乾乾淨淨，於是之後顯著；"
    "乾隆\xFF乾淨，著作𧾷 \xE4\xB8 乾";

TEST(SimplifyStreaming, TextCutAtEveryByte)
{
    const simplified whole = simplify_whole(kText);
    ASSERT_EQ(whole.text,
              "酒逢知己千锺少话不投机半句多。乾隆年间，头发干干净净，于是之后显著；"
              "乾隆\xFF干净，著作𧾷 \xE4\xB8 干");
    for (size_t cut = 0; cut <= kText.size(); cut++) {
        simplified out = simplify_pieces(kText, {cut});
        ASSERT_EQ(out.text, whole.text) << "cut at " << cut;
        ASSERT_EQ(out.replaced, whole.replaced) << "cut at " << cut;
    }
}

TEST(SimplifyStreaming, LongestPhraseCutTwiceAnywhere)
{
    const std::string longest = "酒逢知己千鍾少話不投機半句多";
    const std::string want = "酒逢知己千锺少话不投机半句多";
    const std::string text = "x" + longest + longest;
    for (size_t i = 0; i <= text.size(); i++)
        for (size_t j = i; j <= text.size(); j++)
            ASSERT_EQ(simplify_pieces(text, {i, j}).text, "x" + want + want)
                << "cuts at " << i << ", " << j;
}

TEST(SimplifyStreaming, OneByteAtATime)
{
    std::vector<size_t> cuts;
    for (size_t i = 1; i < kText.size(); i++)
        cuts.push_back(i);
    EXPECT_EQ(simplify_pieces(kText, cuts).text, simplify_whole(kText).text);
}

// With little room a call ends in E2BIG and the next goes on: the text
// comes out the same for every room that holds the longest single output.
TEST(SimplifyStreaming, EveryOutputRoom)
{
    const std::string want = simplify_whole(kText).text;
    for (size_t room = 42; room < 200; room++)
        for (size_t cut : {(size_t)0, kText.size() / 2, kText.size() - 2})
            ASSERT_EQ(simplify_pieces(kText, {cut}, room).text, want)
                << "room " << room << ", cut at " << cut;
}

// A phrase is written whole or not at all: without room for all of it the
// call writes nothing of it, takes none of its input, and says E2BIG.
TEST(SimplifyStreaming, PhraseWithoutRoomIsNotStarted)
{
    icv_simplifier *s = icv_simplifier_new();
    ASSERT_NE(s, nullptr);
    std::string text = "ab乾乾淨淨了";  // 乾乾淨淨 is one phrase
    char *ip = text.data();
    size_t left = text.size();
    char out[32];
    char *op = out;
    size_t room = 2 + 11;  // "ab" and one byte short of 干干净净
    errno = 0;
    EXPECT_EQ(icv_simplify(s, &ip, &left, &op, &room), (size_t)-1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(std::string(out, (size_t)(op - out)), "ab");
    EXPECT_EQ(ip, text.data() + 2);
    EXPECT_EQ(room, 11u);

    room = sizeof out - 2;
    EXPECT_EQ(icv_simplify(s, &ip, &left, &op, &room), 4u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(icv_simplify(s, nullptr, nullptr, &op, &room), 0u);
    EXPECT_EQ(std::string(out, (size_t)(op - out)), "ab干干净净了");
    icv_simplifier_free(s);
}

// Held text waits for room too: the end of the text with too little room
// says E2BIG and keeps the rest for the next end call.
TEST(SimplifyStreaming, HeldTextWithoutRoomAtTheEnd)
{
    icv_simplifier *s = icv_simplifier_new();
    ASSERT_NE(s, nullptr);
    std::string text = "酒逢知己";  // the start of the longest phrase: all held
    char *ip = text.data();
    size_t left = text.size();
    char out[16];
    char *op = out;
    size_t room = sizeof out;
    EXPECT_EQ(icv_simplify(s, &ip, &left, &op, &room), 0u);
    EXPECT_EQ(op, out);
    room = 7;
    EXPECT_EQ(icv_simplify(s, nullptr, nullptr, &op, &room), (size_t)-1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(std::string(out, (size_t)(op - out)), "酒逢");
    room = 6;
    EXPECT_EQ(icv_simplify(s, nullptr, nullptr, &op, &room), 0u);
    EXPECT_EQ(std::string(out, (size_t)(op - out)), "酒逢知己");
    icv_simplifier_free(s);
}

// Constant memory: over megabytes of text that keeps beginning phrases, each
// call writes all of its input but at most ICV_SIMPLIFY_MAX_HELD bytes.
TEST(SimplifyStreaming, HoldsBackAtMostMaxHeld)
{
    struct unit_case {
        std::string unit, simplified;
    } cases[] = {
        {"酒逢知己千鍾少話不投機半句", "酒逢知己千锺少话不投机半句"},  // the longest phrase but its end
        {"於", "于"},
        {"乾", "干"},
    };
    for (const unit_case &c : cases) {
        SCOPED_TRACE(c.unit);
        const size_t units_per_call = 1000;
        std::string piece;
        for (size_t i = 0; i < units_per_call; i++)
            piece += c.unit;
        icv_simplifier *s = icv_simplifier_new();
        ASSERT_NE(s, nullptr);
        std::string out(piece.size() * 2, '\0');
        size_t fed = 0, written = 0;
        for (int call = 0; call < 200; call++) {
            char *ip = piece.data();
            size_t left = piece.size();
            char *op = out.data();
            size_t room = out.size();
            ASSERT_NE(icv_simplify(s, &ip, &left, &op, &room), (size_t)-1);
            ASSERT_EQ(left, 0u);
            ASSERT_EQ(std::string(out.data(), c.simplified.size()), c.simplified);
            fed += piece.size();
            written += out.size() - room;
            // Units written so far against units given so far.
            const size_t units_fed = fed / c.unit.size();
            const size_t units_written = written / c.simplified.size();
            ASSERT_EQ(written % c.simplified.size(), 0u);
            ASSERT_LE(units_written, units_fed);
            ASSERT_LE((units_fed - units_written) * c.unit.size(), (size_t)ICV_SIMPLIFY_MAX_HELD)
                << "after call " << call;
        }
        icv_simplifier_free(s);
    }
}

}  // namespace
