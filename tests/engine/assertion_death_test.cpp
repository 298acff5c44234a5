// Broken contracts end the process with the assertion's expression text and
// the function's name, in every build type.

#include <stdlib.h>

#include <gtest/gtest.h>

#include "converter.h"
#include "test_encodings.h"

namespace icv_test {
namespace {

// Returns a state that has not been opened, so a test can break one precondition and then call
// _generic_iconv_open itself. calloc leaves private data null and both wide-character flags zero,
// so just the fields a test sets can trip an assertion. The caller releases it with free.
converter_state *new_state(const encoding_desc *from, const encoding_desc *to)
{
    converter_state *st = (converter_state *)calloc(1, sizeof(converter_state));
    st->from_enc = from;
    st->to_enc = to;
    return st;
}

TEST(AssertionDeathTest, IconvctlWithoutArgument)
{
    Converter cv(&byte_desc, &pair_desc);
    // One pattern serves all three calls because a single assertion covers both pointers.
    const std::string pattern = assertion_pattern("_icv_iconvctl", "cd != NULL && arg != NULL");
    EXPECT_DEATH(_icv_iconvctl(cv.st(), CTL_GET_BEHAVIOR, nullptr), pattern);
    int arg = 0;
    EXPECT_DEATH(_icv_iconvctl(nullptr, CTL_GET_BEHAVIOR, &arg), pattern);
    // Checked before the request code.
    EXPECT_DEATH(_icv_iconvctl(cv.st(), 0, nullptr), pattern);
}

TEST(AssertionDeathTest, PackingMoreThanFourBytes)
{
    const unsigned char mb[5] = {1, 2, 3, 4, 5};
    unsigned inc = 0;
    EXPECT_DEATH(mb_to_inc(mb, 5, &inc), assertion_pattern("mb_to_inc", "len <= 4"));
}

TEST(AssertionDeathTest, OpenWithoutStateOrWithPrivateData)
{
    const std::string pattern =
        assertion_pattern("_generic_iconv_open",
                          "st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL");
    EXPECT_DEATH(_generic_iconv_open(nullptr), pattern);

    // Only the non-null address matters. The two sides are set one at a time, so each half of the
    // condition is shown to be enough by itself.
    static int block;
    converter_state *st = new_state(&byte_desc, &pair_desc);
    st->from_enc_udata = &block;
    EXPECT_DEATH(_generic_iconv_open(st), pattern);
    st->from_enc_udata = nullptr;
    st->to_enc_udata = &block;
    EXPECT_DEATH(_generic_iconv_open(st), pattern);
    free(st);
}

TEST(AssertionDeathTest, OpenWithWideCharacterSides)
{
    converter_state *st = new_state(&byte_desc, &pair_desc);
    st->from_wchar = 1;
    st->to_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(st),
                 assertion_pattern("_generic_iconv_open", "!st->from_wchar || !st->to_wchar"));

    // A copy of byte_desc without its wide-character functions, so the shared descriptor stays
    // intact for the other tests.
    encoding_desc no_wide = byte_desc;
    no_wide.read_wchar = nullptr;
    no_wide.output_wchar = nullptr;
    // With both flags still set, the earlier assertion would fire again and hide the one wanted
    // here.
    st->to_wchar = 0;
    st->from_enc = &no_wide;
    EXPECT_DEATH(_generic_iconv_open(st),
                 assertion_pattern("_generic_iconv_open",
                                   "st->from_wchar? (NULL != st->from_enc->read_wchar): 1"));
    st->from_wchar = 0;
    st->to_wchar = 1;
    // The input side must be valid again, leaving the output side as the sole fault.
    st->from_enc = &byte_desc;
    st->to_enc = &no_wide;
    EXPECT_DEATH(_generic_iconv_open(st),
                 assertion_pattern("_generic_iconv_open",
                                   "st->to_wchar? (NULL != st->to_enc->output_wchar): 1"));
    free(st);
}

// Pending characters that an encoding cannot map: FF has no code point in the
// input encoding, 90's code point has no equivalent in the output encoding.
TEST(AssertionDeathTest, FlushOfUnmappablePendingCharacter)
{
    for (unsigned pending : {0xFFu, 0x90u}) {
        SCOPED_TRACE(pending);
        Converter cv(&byte_desc, &byte_copy_desc);
        // The pending character is planted directly, and the call without input then has to flush
        // it. The pattern accepts the word Assertion on either side of the expression.
        cv.st()->hex_buf[0] = pending;
        cv.st()->hex_len = 1;
        char out[8];
        char *op = out;
        size_t ol = sizeof out;
        EXPECT_DEATH(_generic_iconv(cv.st(), nullptr, nullptr, &op, &ol),
                     "Assertion.*ret_len > 0|ret_len > 0.*Assertion");
    }
}

} // namespace
} // namespace icv_test
