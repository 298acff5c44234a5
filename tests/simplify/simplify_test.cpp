// The simplification stage on whole texts: phrases and characters as OpenCC
// gives them, the whole table, text that is already simplified, bytes that
// are not UTF-8, and the calls' results.
#include <errno.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "icv_simplify.h"
#include "simplify_support.h"
#include "simplify_table.h"

using namespace simplify_test;

namespace {

struct phrase_case {
    const char *traditional;
    const char *simplified;  // as `opencc -c t2s.json` writes it
    size_t replaced;
};

// A phrase keeps characters that the character table would simplify (乾隆,
// 著作), or simplifies them as a whole; the longest phrase wins (乾隆年間
// over 乾隆).
const phrase_case kPhraseCases[] = {
    {"乾隆", "乾隆", 0},
    {"乾淨", "干净", 2},
    {"頭髮", "头发", 2},
    {"著作", "著作", 0},
    {"於是", "于是", 1},
    {"之後", "之后", 1},
    {"顯著", "显著", 1},
    {"乾隆年間", "乾隆年间", 1},
    {"乾乾淨淨", "干干净净", 4},
    {"他於是走了", "他于是走了", 1},
    {"著名的著作", "著名的著作", 0},
    {"頭髮乾了", "头发干了", 3},
    {"覆蓋", "覆盖", 1},
    {"藉口", "借口", 1},
    {"a乾隆b乾淨c", "a乾隆b干净c", 2},
};

TEST(SimplifyPhrases, AsOpenccGivesThem)
{
    for (const phrase_case &c : kPhraseCases) {
        SCOPED_TRACE(c.traditional);
        simplified out = simplify_whole(c.traditional);
        EXPECT_EQ(out.text, c.simplified);
        EXPECT_EQ(out.replaced, c.replaced);
    }
}

TEST(SimplifyPhrases, EveryPhraseOfTheTableAloneAndBetweenAscii)
{
    for (const simplification::phrase &p : simplification::phrases()) {
        std::string t(p.traditional), s(p.simplified);
        SCOPED_TRACE(t);
        EXPECT_EQ(simplify_whole(t).text, s);
        EXPECT_EQ(simplify_whole("<" + t + ">").text, "<" + s + ">");
    }
}

// Every code point but the surrogates, a line each: a key with a simplified
// form becomes it, every other character stays.  This walks both halves of
// the lookup (the table of the Basic Multilingual Plane and the search above
// it).  Line ends are no key and begin no phrase, so each line converts on
// its own.
TEST(SimplifyCharacters, EveryCodePoint)
{
    std::string text, want;
    size_t keys_seen = 0, changing = 0;
    for (char32_t c = 1; c <= 0x10FFFF; c++) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == '\n')
            continue;
        const simplification::key_char *k = simplification::find(c);
        if (k) {
            ASSERT_EQ(k->code, c);
            keys_seen++;
        }
        const bool changes = k && k->simplified;
        changing += changes;
        text += utf8(c) + "\n";
        want += utf8(changes ? k->simplified : c) + "\n";
    }
    EXPECT_EQ(keys_seen, simplification::keys().size());
    simplified out = simplify_whole(text);
    EXPECT_EQ(out.replaced, changing);
    if (out.text != want) {
        size_t i = 0;
        while (i < out.text.size() && i < want.size() && out.text[i] == want[i])
            i++;
        const size_t line = want.rfind('\n', i == 0 ? 0 : i - 1);
        const size_t from = line == std::string::npos ? 0 : line + 1;
        ADD_FAILURE() << "first difference in line " << std::count(want.begin(), want.begin() + from, '\n') + 1
                      << ": got \"" << out.text.substr(from, 8) << "\", want \""
                      << want.substr(from, 8) << "\"";
    }
}

TEST(SimplifyCharacters, EveryKeyIsFound)
{
    for (const simplification::key_char &k : simplification::keys())
        ASSERT_EQ(simplification::find(k.code), &k) << std::hex << (unsigned)k.code;
}

// Simplified text, the output of the cases above included, goes through
// unchanged, and so does anything without Chinese.
TEST(SimplifyUnchanged, AlreadySimplifiedText)
{
    std::vector<std::string> texts = {
        "",
        "plain ASCII, with\ttabs and\r\nline ends",
        "Grüße, καλημέρα, привет, 😀",
        "中华人民共和国国务院关于发布《汉字简化方案》的决议",
        "头发干了；于是之后显著地干干净净",
    };
    for (const phrase_case &c : kPhraseCases)
        texts.push_back(c.simplified);
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        simplified out = simplify_whole(t);
        EXPECT_EQ(out.text, t);
        EXPECT_EQ(out.replaced, 0u);
    }
}

// On real text: what the stage writes, it leaves alone when given again.
TEST(SimplifyUnchanged, ItsOwnOutputOfTheCorpora)
{
    for (const char *name : {"zh_tw.txt", "zh_cn.txt"}) {
        SCOPED_TRACE(name);
        std::string once = simplify_whole(read_corpus(name)).text;
        simplified twice = simplify_whole(once);
        EXPECT_EQ(twice.text, once);
        EXPECT_EQ(twice.replaced, 0u);
    }
}

TEST(SimplifyUnchanged, TraditionalCorpusIsChanged)
{
    // The counterpart of the test above: the traditional corpus does change.
    std::string text = read_corpus("zh_tw.txt");
    simplified out = simplify_whole(text);
    EXPECT_NE(out.text, text);
    EXPECT_GT(out.replaced, 1000u);
}

// Bytes that are not UTF-8 are copied and end a phrase like any character.
TEST(SimplifyBytes, NotUtf8IsCopied)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"\x80", "\x80"},
        {"\xFF乾淨", "\xFF干净"},
        {"乾\xFF淨", "干\xFF净"},
        {"乾\xE4\xB8淨", "干\xE4\xB8净"},         // a character cut short
        {"\xC0\x80乾", "\xC0\x80干"},             // overlong
        {"\xED\xA0\x80乾", "\xED\xA0\x80干"},     // a surrogate
        {"\xF4\x90\x80\x80乾", "\xF4\x90\x80\x80干"},  // above U+10FFFF
        {"\xE4\xB9\xBE", "\xE5\xB9\xB2"},         // 乾 itself
        {"乾\xE4\xB9", "干\xE4\xB9"},             // cut off by the end
        {"\xE4", "\xE4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(simplify_whole(c.in).text, c.out);
    }
}

TEST(SimplifyCalls, NullSimplifierIsEbadf)
{
    char in[] = "a";
    char *ip = in;
    size_t left = 1;
    char out[8];
    char *op = out;
    size_t room = sizeof out;
    errno = 0;
    EXPECT_EQ(icv_simplify(nullptr, &ip, &left, &op, &room), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    icv_simplifier_free(nullptr);
}

// The end of a text writes what was held; the next text starts afresh, and
// an end without output room drops what was held.
TEST(SimplifyCalls, EndWritesHeldTextAndStartsAfresh)
{
    icv_simplifier *s = icv_simplifier_new();
    ASSERT_NE(s, nullptr);
    char out[64];
    auto call = [&](const char *text) {
        std::string copy(text);
        char *ip = copy.data();
        size_t left = copy.size();
        char *op = out;
        size_t room = sizeof out;
        EXPECT_NE(icv_simplify(s, &ip, &left, &op, &room), (size_t)-1);
        EXPECT_EQ(left, 0u);
        return std::string(out, (size_t)(op - out));
    };
    auto end = [&]() {
        char *op = out;
        size_t room = sizeof out;
        EXPECT_NE(icv_simplify(s, nullptr, nullptr, &op, &room), (size_t)-1);
        return std::string(out, (size_t)(op - out));
    };

    EXPECT_EQ(call("x乾"), "x");  // 乾 may begin 乾隆
    EXPECT_EQ(end(), "干");
    EXPECT_EQ(call("隆"), "隆");  // not 乾隆: the text before has ended
    EXPECT_EQ(end(), "");

    EXPECT_EQ(call("乾"), "");
    EXPECT_EQ(icv_simplify(s, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(call("淨"), "净");
    EXPECT_EQ(end(), "");
    icv_simplifier_free(s);
}

}  // namespace
