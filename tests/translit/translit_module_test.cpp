// The transliteration library at work behind the module: a copy of the module
// built to load the library from this build tree, opened with BEHAV_TRANSLIT,
// converting text that GB2312 lacks.

#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "module_harness.h"

namespace {

using icv_test::Outcome;

class TranslitThroughModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(module().error, ""); }

    static const icv_test::Module &module() { return icv_test::load_module(TRANSLIT_MODULE_SO); }

    // A converter opened with flags converts in with room bytes of output.
    static Outcome convert(const std::string &in, int flags, size_t room = 256)
    {
        icv_test::Converter cv(module(), flags);
        EXPECT_TRUE(cv.opened());
        return cv.convert(in, room);
    }
};

struct Case {
    const char *name;
    std::string in;
    std::string out;
    size_t result;
};

TEST_F(TranslitThroughModule, AnswersBecomeGb2312)
{
    const Case cases[] = {
        {"traditional Han", "\xE5\x9C\x8B\xE8\xAA\x9E", "\xB9\xFA\xD3\xEF", 6},
        {"euro sign", "\xE2\x82\xAC", "EUR", 3},
        {"zero-width space dropped", "x\xE2\x80\x8By", "xy", 3},
        {"combining acute dropped", "e\xCC\x81", "e", 2},
        {"horizontal bar", "\xE2\x80\x95", "\xA1\xAA", 3},
        {"katakana middle dot", "\xE3\x83\xBB", "\xA1\xA4", 3},
        {"a with diaeresis", "\xC3\xA4", "a", 2},
        {"no answer for Hangul", "\xEA\xB0\x80", "?", 3},
        {"mapped text untouched", "a\xE4\xB8\xAD", "a\xD6\xD0", 0},
    };
    for (const Case &c : cases) {
        const Outcome o = convert(c.in, BEHAV_TRANSLIT);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
        EXPECT_EQ(o.in_left, 0u) << c.name;
    }
}

TEST_F(TranslitThroughModule, DiscardAndHexTakePrecedence)
{
    EXPECT_EQ(convert("\xE2\x82\xAC", BEHAV_TRANSLIT | BEHAV_NONID_HEX).out,
              "NI--E2NI--82NI--AC");
    EXPECT_EQ(convert("\xE2\x82\xAC", BEHAV_TRANSLIT | BEHAV_NONID_DISCARD).out, "");
}

TEST_F(TranslitThroughModule, AnswerThatDoesNotFitIsNotWritten)
{
    const Outcome o = convert("a\xE2\x82\xAC", BEHAV_TRANSLIT, 3);
    EXPECT_EQ(o.result, (size_t)-1);
    EXPECT_EQ(o.err, E2BIG);
    EXPECT_EQ(o.out, "a");
    EXPECT_EQ(o.in_left, 3u);
}

// The address range of the first mapping of path in this process, or "".
std::string mapping_of(const char *path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return line.substr(0, line.find(' '));
    return "";
}

// The library is linked to stay loaded once a converter has loaded it: the
// last close leaves it mapped where it was, and each later converter loads it
// again (the loader finds it among its objects) and transliterates with it.
TEST_F(TranslitThroughModule, LibraryStaysLoadedAfterTheLastClose)
{
    EXPECT_EQ(convert("\xC3\xA4", BEHAV_TRANSLIT).out, "a");
    const std::string where = mapping_of(TRANSLIT_LIBRARY_SO);
    ASSERT_NE(where, "") << TRANSLIT_LIBRARY_SO << " unmapped after the last converter closed";
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(convert("\xE2\x82\xAC", BEHAV_TRANSLIT).out, "EUR") << "converter " << i;
        EXPECT_EQ(mapping_of(TRANSLIT_LIBRARY_SO), where) << "mapped again by converter " << i;
    }
}

TEST_F(TranslitThroughModule, WithoutTheFlagTheReplacementIsWritten)
{
    EXPECT_EQ(convert("\xE5\x9C\x8B", 0).out, "?");
}

} // namespace
