// Calls of a module converter (UTF-8 to GB2312, from _icv_open) through both
// the module's bound path, _icv_iconv, and the engine's generic one.

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "converter.h"

namespace icv_test {
namespace {

// One call and its expected outcome. On success result is a count of input bytes that had no
// GB2312 code and err is 0; on failure result is FAIL, and consumed and out still describe what
// was converted before the stop.
struct Case {
    const char *what;
    std::string input;
    size_t room;
    size_t result;
    int err;
    size_t consumed;
    std::string out; // hex
};

// Owns the handle from _icv_open and closes it on scope exit, unless opening failed with (void
// *)-1. The handle is the address of a converter_state, which is why st() can cast it.
class ModuleConverter {
public:
    ModuleConverter() : cd_(_icv_open()) {}
    ~ModuleConverter()
    {
        if (cd_ != (void *)-1)
            _icv_close(cd_);
    }
    bool ok() const { return cd_ != (void *)-1; }
    converter_state *st() const { return (converter_state *)cd_; }

private:
    void *cd_;
};

TEST(Utf8ToGb2312Call, Cases)
{
    // In the first row, 1 + 3 + 3 input bytes are consumed. The euro sign has no GB2312 code, so
    // 3F replaces it and its three bytes make the result 3.
    const Case cases[] = {
        {"the typical call", "a\xE4\xB8\xAD\xE2\x82\xAC", 10, 3, 0, 7, "61 D6 D0 3F"},
        {"character does not fit", "abc\xE4\xB8\xAD", 4, FAIL, E2BIG, 3, "61 62 63"},
        {"exactly full", "abc\xE4\xB8\xAD", 5, 0, 0, 6, "61 62 63 D6 D0"},
        {"no input", "", 4, 0, 0, 0, ""},
        {"no room", "a", 0, FAIL, E2BIG, 0, ""},
        {"non-identical counts input bytes", "\xE2\x82\xAC", 4, 3, 0, 3, "3F"},
        {"non-identical counts add up", "\xE2\x82\xAC\xF0\x9F\x98\x80", 4, 7, 0, 7, "3F 3F"},
        {"illegal byte", "a\xFF" "b", 4, FAIL, EILSEQ, 1, "61"},
        {"incomplete character", "a\xE4\xB8", 4, FAIL, EINVAL, 1, "61"},
        {"room used up before an incomplete character", "a\xE4\xB8", 1, FAIL, E2BIG, 1, "61"},
        {"NUL is a character", std::string("ab\0cd", 5), 10, 0, 0, 5, "61 62 00 63 64"},
        {"overlong NUL is illegal", "a\xE0\x80\x80" "b", 4, FAIL, EILSEQ, 1, "61"},
        {"the table's changed rows", "\xC2\xB7\xE2\x80\x94\xE3\x83\xBB", 8, 3, 0, 8,
         "A1 A4 A1 AA 3F"},
    };
    for (const Case &c : cases) {
        // A new converter for each entry point keeps state left by a failing call out of the next
        // comparison.
        for (Entry entry : ALL_ENTRIES) {
            SCOPED_TRACE(std::string(c.what) +
                         (entry == Entry::icv_iconv ? " (_icv_iconv)" : " (_generic_iconv)"));
            ModuleConverter cv;
            ASSERT_TRUE(cv.ok());
            const Call call = convert(cv.st(), c.input, c.room, entry);
            EXPECT_EQ(call.result, c.result) << call;
            EXPECT_EQ(call.err, c.err) << call;
            EXPECT_EQ(call.consumed, c.consumed) << call;
            EXPECT_EQ(hex_bytes(call.out), c.out) << call;
        }
    }
}

TEST(Utf8ToGb2312Call, TypicalCallLeavesSixBytesOfRoom)
{
    ModuleConverter cv;
    ASSERT_TRUE(cv.ok());
    const Call c = convert(cv.st(), "a\xE4\xB8\xAD\xE2\x82\xAC", 10);
    EXPECT_EQ(c.result, 3u);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(hex_bytes(c.out), "61 D6 D0 3F");
    EXPECT_EQ(c.outleft, 6u);
    EXPECT_EQ(c.inleft, 0u);
}

TEST(Utf8ToGb2312Call, ResumeAfterE2bigAndAfterEinval)
{
    ModuleConverter cv;
    ASSERT_TRUE(cv.ok());
    // The fourth output byte stays free because D6 D0 needs two. The second call passes the three
    // unread bytes to the same converter, so an error left in its state would show.
    Call c = convert(cv.st(), "abc\xE4\xB8\xAD", 4);
    ASSERT_EQ(c.err, E2BIG) << c;
    EXPECT_EQ(c.outleft, 1u);
    EXPECT_EQ(c.inleft, 3u);
    c = convert(cv.st(), "\xE4\xB8\xAD", 4);
    EXPECT_EQ(c.result, 0u) << c;
    EXPECT_EQ(hex_bytes(c.out), "D6 D0");
    EXPECT_EQ(c.outleft, 2u);

    // The two bytes of the cut character count as unread and must be passed again. Had the
    // converter kept them, the following E4 would break the sequence.
    c = convert(cv.st(), "a\xE4\xB8", 4);
    ASSERT_EQ(c.err, EINVAL) << c;
    EXPECT_EQ(c.inleft, 2u);
    c = convert(cv.st(), "\xE4\xB8\xAD", 4);
    EXPECT_EQ(c.result, 0u) << c;
    EXPECT_EQ(hex_bytes(c.out), "D6 D0");
}

} // namespace
} // namespace icv_test
