// icvf_simplify* through the framework library: the simplified text fed to a
// converter of the module, and the failures in the framework's manner (errno
// and a message for icvf_error).
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "icvframework.h"

namespace {

TEST(SimplifyCalls, SimplifiedTextThroughAConverter)
{
    icvf_simplifier_t s = icvf_simplifier_open();
    ASSERT_NE(s, nullptr);
    icvf_t cd = icvf_open("GB2312", "UTF-8");
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();

    // 於 and 後 are GB2312 characters, so only simplifying changes them;
    // 乾 ends the first piece and may begin a phrase, so it waits for the end.
    std::string pieces[] = {"於是之後", "乾"};
    std::string simplified;
    char buf[64];
    for (std::string &piece : pieces) {
        char *in = piece.data();
        size_t left = piece.size();
        char *o = buf;
        size_t room = sizeof buf;
        ASSERT_NE(icvf_simplify(s, &in, &left, &o, &room), (size_t)-1) << icvf_error();
        simplified.append(buf, (size_t)(o - buf));
    }
    EXPECT_EQ(simplified, "于是之后");
    char *o = buf;
    size_t room = sizeof buf;
    ASSERT_EQ(icvf_simplify(s, nullptr, nullptr, &o, &room), 1u);  // 乾 written as 干
    simplified.append(buf, (size_t)(o - buf));
    ASSERT_EQ(simplified, "于是之后干");

    char *in = simplified.data();
    size_t left = simplified.size();
    o = buf;
    room = sizeof buf;
    ASSERT_EQ(icvf_convert(cd, &in, &left, &o, &room), 0u) << icvf_error();
    EXPECT_EQ(std::string(buf, (size_t)(o - buf)), "\xD3\xDA\xCA\xC7\xD6\xAE\xBA\xF3\xB8\xC9");
    EXPECT_EQ(icvf_close(cd), 0);
    EXPECT_EQ(icvf_simplifier_close(s), 0);
}

TEST(SimplifyCalls, FailuresSetErrnoAndAMessage)
{
    char text[] = "乾淨";
    char *in = text;
    size_t left = sizeof text - 1;
    char out[4];
    char *o = out;
    size_t room = 2;  // no room for 干
    errno = 0;
    EXPECT_EQ(icvf_simplify(nullptr, &in, &left, &o, &room), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_STREQ(icvf_error(), "not a simplifier");

    icvf_simplifier_t s = icvf_simplifier_open();
    ASSERT_NE(s, nullptr);
    errno = 0;
    EXPECT_EQ(icvf_simplify(s, &in, &left, &o, &room), (size_t)-1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_STREQ(icvf_error(), "no room for the simplified text");
    EXPECT_EQ(in, text);

    errno = 0;
    EXPECT_EQ(icvf_simplifier_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(icvf_simplifier_close(s), 0);
}

}  // namespace
