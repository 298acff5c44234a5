// Packing a byte sequence into an inc and unpacking it again.

#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "converter.h"
#include "contract/encoding_common.h"

namespace icv_test {
namespace {

struct Packing {
    std::string bytes;
    unsigned inc;
};

TEST(IncPacking, MbToInc)
{
    // The first byte becomes the most significant. Leading zero bytes vanish: 00 41 packs to 0x41
    // just as 41 does. Strings with a NUL need an explicit length.
    const Packing cases[] = {
        {"\xA1\xA1", 0xA1A1},
        {std::string("\0", 1), 0},
        {"\x01\x02\x03\x04", 0x01020304},
        {"\x41", 0x41},
        {"\xD6\xD0", 0xD6D0},
        {"\xFF\xFF\xFF\xFF", 0xFFFFFFFF},
        {std::string("\0\x41", 2), 0x41},
        {std::string("\xA1\0\0", 3), 0xA10000},
        {std::string("\0\0\0\0", 4), 0},
        {"", 0},
    };
    for (const Packing &p : cases) {
        SCOPED_TRACE(hex_bytes(p.bytes));
        // Exactly the bytes given, so that reading past them shows under ASan.
        unsigned char *mb = (unsigned char *)malloc(p.bytes.size() + (p.bytes.empty() ? 1 : 0));
        // The empty case has a one-byte block because malloc(0) may return null; nothing is copied
        // into it.
        memcpy(mb, p.bytes.data(), p.bytes.size());
        // A preset that is not an expected result, so the empty sequence must really store 0.
        unsigned inc = 0xDEADBEEF;
        mb_to_inc(mb, p.bytes.size(), &inc);
        EXPECT_EQ(inc, p.inc);
        free(mb);
    }
}

TEST(IncPacking, IncToMb)
{
    // The highest non-zero byte decides the length: 0x0100 gives two bytes, 01 00. Zero still
    // gives one byte.
    const Packing cases[] = {
        {"\x41", 0x41},
        {std::string("\0", 1), 0},
        {"\xFF", 0xFF},
        {std::string("\x01\0", 2), 0x0100},
        {"\xD6\xD0", 0xD6D0},
        {std::string("\x01\0\0", 3), 0x00010000},
        {std::string("\xA1\0\0", 3), 0x00A10000},
        {"\x12\x34\x56", 0x123456},
        {std::string("\x01\0\0\0", 4), 0x01000000},
        {"\x01\x02\x03\x04", 0x01020304},
        {"\xFF\xFF\xFF\xFF", 0xFFFFFFFF},
    };
    for (const Packing &p : cases) {
        SCOPED_TRACE(hex_bytes(p.bytes));
        unsigned char mb[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const size_t n = inc_to_mb(p.inc, mb);
        EXPECT_EQ(hex_bytes(mb, n), hex_bytes(p.bytes));
        // Bytes beyond the returned length must keep their EE filling.
        for (size_t i = n; i < 4; i++)
            EXPECT_EQ(mb[i], 0xEE) << "byte " << i << " written";
    }
}

// Unpacking then packing gives back every inc whose first byte is non-zero
// (a sample of each length).
TEST(IncPacking, RoundTrip)
{
    // The values sit on both sides of each length change, such as 0xFF and 0x100, and include some
    // with the top bit set.
    for (unsigned inc : {0x01u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0xA1A1u, 0xFFFFu, 0x10000u,
                         0xABCDEFu, 0xFFFFFFu, 0x1000000u, 0x7FFFFFFFu, 0x80000000u,
                         0xFFFFFFFEu}) {
        unsigned char mb[4];
        const size_t n = inc_to_mb(inc, mb);
        ASSERT_NE(mb[0], 0) << std::hex << inc;
        unsigned back = 0;
        mb_to_inc(mb, n, &back);
        EXPECT_EQ(back, inc) << std::hex << inc;
    }
}

} // namespace
} // namespace icv_test
