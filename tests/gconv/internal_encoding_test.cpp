// The INTERNAL encoding's descriptor: UCS-4 in host byte order, four bytes
// a character.
#include <gtest/gtest.h>

#include <string.h>

#include "encodings/INTERNAL.h"

namespace {

using icv::internal::descriptor;

// Copies the value's own bytes, so the expected input follows the host's byte order: 'A' is 41 00
// 00 00 on a little-endian machine. The string keeps its size of 4 even when the bytes are zero.
std::string unit(uint32_t u)
{
    std::string s(4, '\0');
    memcpy(s.data(), &u, 4);
    return s;
}

struct ReadCase {
    const char *name;
    std::string bytes;
    // Not enough to tell success: a unit above 0x7FFFFFFF still gives 4, with EILSEQ in error,
    // while a cut one gives 0 with EINVAL.
    int length;       // what read_char returns
    int error;        // st._errno after it
    unsigned inc;     // when it succeeds
};

class InternalRead : public testing::TestWithParam<ReadCase> {};

TEST_P(InternalRead, ReadsOneUnit)
{
    const ReadCase &c = GetParam();
    converter_state st{};
    // A marker that no case expects as a result, so finding it afterwards shows that a failed read
    // left inc alone.
    unsigned inc = 0xDEADBEEF;
    const int len = descriptor.read_char(&st, (const unsigned char *)c.bytes.data(),
                                         c.bytes.size(), &inc);
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(st._errno, c.error);
    EXPECT_EQ(inc, c.error == 0 ? c.inc : 0xDEADBEEF);
}

INSTANTIATE_TEST_SUITE_P(
    Units, InternalRead,
    testing::Values(ReadCase{"Ascii", unit('A'), 4, 0, 'A'},
                    ReadCase{"Han", unit(0x4E2D) + "xy", 4, 0, 0x4E2D},
                    ReadCase{"Nul", unit(0), 4, 0, 0},
                    ReadCase{"Largest", unit(0x7FFFFFFF), 4, 0, 0x7FFFFFFF},
                    ReadCase{"AboveUcs4", unit(0x80000000u), 4, EILSEQ, 0},
                    ReadCase{"CutShort", unit(0x4E2D).substr(0, 3), 0, EINVAL, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InternalWrite, WritesFourBytesOrNothing)
{
    converter_state st{};
    unsigned char out[4] = {1, 2, 3, 4};
    // Three bytes of room cannot hold a unit, so the first byte must still be 1.
    EXPECT_EQ(descriptor.output_char(&st, 0x4E2D, out, 3), 0);
    EXPECT_EQ(st._errno, E2BIG);
    EXPECT_EQ(out[0], 1);
    st._errno = 0;
    ASSERT_EQ(descriptor.output_char(&st, 0x4E2D, out, 4), 4);
    EXPECT_EQ(std::string((char *)out, 4), unit(0x4E2D));
}

TEST(InternalMapping, IsTheIdentityUpToUcs4sEnd)
{
    unsigned ucs4[8];
    size_t len = 0;
    // Fatal on failure because ucs4 starts uninitialised and is the input of the reverse mapping
    // below.
    ASSERT_EQ(descriptor.inc_to_ucs4(ucs4, &len, 0x1F600), 4);
    EXPECT_EQ(ucs4[0], 0x1F600u);
    unsigned inc = 0;
    EXPECT_EQ(descriptor.ucs4_to_inc(&inc, ucs4, 4), 4);
    EXPECT_EQ(inc, 0x1F600u);
    const unsigned beyond = 0x80000000u;
    EXPECT_EQ(descriptor.ucs4_to_inc(&inc, &beyond, 4), 0);
    EXPECT_LE(descriptor.inc_to_ucs4(ucs4, &len, beyond), 0);
}

} // namespace
