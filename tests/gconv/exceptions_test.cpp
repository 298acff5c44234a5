// Where our steps differ from glibc's own conversion on purpose, run with
// GCONV_PATH naming the steps' directory: the GB2312 table's rows that
// differ from glibc's, and //TRANSLIT through the transliteration library.
// Everything else is the differential test's.
#include <gtest/gtest.h>

#include "iconv_support.h"

namespace {

using icv_test::convert_once;

struct Case {
    const char *name;
    const char *to, *from;
    std::string in;
    size_t room;
    size_t ret;
    int error;
    size_t took;
    std::string out;
};

class Exceptions : public testing::TestWithParam<Case> {};

TEST_P(Exceptions, ConvertAsDocumented)
{
    const Case &c = GetParam();
    iconv_t cd = iconv_open(c.to, c.from);
    ASSERT_NE(cd, (iconv_t)-1);
    ASSERT_TRUE(icv_test::our_steps_loaded()) << "GCONV_PATH does not lead to our steps";
    const auto r = convert_once(cd, c.in, c.room);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.error, c.error) << strerror(r.error);
    EXPECT_EQ(r.took, c.took);
    EXPECT_EQ(r.out, c.out);
    iconv_close(cd);
}

constexpr size_t FAILED = (size_t)-1;

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    TableRows, Exceptions,
    testing::Values(
        // A1A4 is U+00B7 MIDDLE DOT (glibc: U+30FB), A1AA U+2014 EM DASH
        // (glibc: U+2015), D7FA..D7FE the private-use U+E810..U+E814
        // (glibc: illegal).
        Case{"RowA1A4A1AA", "UTF-8", "GB2312", "\xA1\xA4\xA1\xAA", 16, 0, 0, 4, "\xC2\xB7\xE2\x80\x94"},
        Case{"RowD7FA", "UTF-8", "GB2312", "\xD7\xFA\xD7\xFE", 16, 0, 0, 4,
             "\xEE\xA0\x90\xEE\xA0\x94"},
        Case{"ToRowsA1A4A1AA", "GB2312", "UTF-8", "\xC2\xB7\xE2\x80\x94", 16, 0, 0, 5, "\xA1\xA4\xA1\xAA"},
        Case{"KatakanaMiddleDot", "GB2312", "UTF-8", "\xE3\x83\xBB", 16, FAILED, EILSEQ, 0, ""},
        Case{"HorizontalBar", "GB2312", "UTF-8", "\xE2\x80\x95", 16, FAILED, EILSEQ, 0, ""}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Transliteration, Exceptions,
    testing::Values(
        // 國語 becomes 国语 (glibc: "??"), each counted as irreversible.
        Case{"Guoyu", "GB2312//TRANSLIT", "UTF-8", "\xE5\x9C\x8B\xE8\xAA\x9E", 16, 2, 0, 6,
             "\xB9\xFA\xD3\xEF"},
        Case{"GuoyuFromUtf16", "GB2312//TRANSLIT", "UTF-16LE", std::string("\x0B\x57\x9E\x8A", 4), 16, 2, 0, 4,
             "\xB9\xFA\xD3\xEF"},
        // The replacement is written whole or not at all.
        Case{"WholeOrNothing", "GB2312//TRANSLIT", "UTF-8", "a\xE5\x9C\x8B", 2, FAILED, E2BIG, 1, "a"},
        // After a transliteration a call ends as glibc's does after one of
        // its own: input skipped under //IGNORE before it is no error, and
        // only the transliteration is counted.
        Case{"AfterSkip", "GB2312//TRANSLIT//IGNORE", "UTF-8", "\xC0\xAF\xE5\x9C\x8B", 16, 1, 0, 5,
             "\xB9\xFA"},
        // Where the library has nothing, glibc's own tables.
        Case{"EuroFromGlibc", "GB2312//TRANSLIT", "UTF-8", "\xE2\x82\xAC", 16, 1, 0, 3, "EUR"},
        Case{"EmojiFromGlibc", "GB2312//TRANSLIT", "UTF-8", "\xF0\x9F\x98\x80", 16, 1, 0, 4, "?"}),
    case_name);

} // namespace
