// Run with GCONV_PATH naming a configuration that makes a step of ours the
// first of two (chain-gconv-modules): where it cannot hand its output on,
// the conversion fails before anything is converted; where it can, and where
// it is the last step, it converts.
#include <gtest/gtest.h>

#include "iconv_support.h"

namespace {

using icv_test::convert_once;

class CannotHandOn : public testing::TestWithParam<const char *> {};

TEST_P(CannotHandOn, FailsBeforeConverting)
{
    iconv_t cd = iconv_open(GetParam(), "UTF-8");
    ASSERT_NE(cd, (iconv_t)-1);
    ASSERT_TRUE(icv_test::our_steps_loaded()) << "the chain does not go through our step";
    const auto r = convert_once(cd, "\xE4\xB8\xAD" "abc", 64);
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.error, EBADF);
    EXPECT_EQ(r.took, 0u);
    EXPECT_EQ(r.out, "");
    // Flushing cannot reach the next step either.
    char buf[16];
    char *o = buf;
    size_t room = sizeof buf;
    EXPECT_EQ(iconv(cd, nullptr, nullptr, &o, &room), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    iconv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(Chains, CannotHandOn, testing::Values("BIG5", "GBK"),
                         [](const auto &info) { return std::string(info.param); });

TEST(LastStep, ConvertsWhenItIsTheOnlyStep)
{
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    ASSERT_NE(cd, (iconv_t)-1);
    ASSERT_TRUE(icv_test::our_steps_loaded());
    const auto r = convert_once(cd, "\xE4\xB8\xAD" "abc", 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "\xD6\xD0" "abc");
    iconv_close(cd);
}

} // namespace
