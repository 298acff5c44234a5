// Whether the C library's GB2312 converter is the one this project's mapping
// was checked against (tools/gb2312/gb2312_mapping.txt).  The tests that hold
// the module against the C library run only where it is; elsewhere they skip
// and say where the C library differs.  The check reads the committed mapping
// text, never the module's tables, so a fault in those still fails the tests.
#ifndef ICV_TESTS_LIBC_GB2312_H
#define ICV_TESTS_LIBC_GB2312_H

#include <string>

#include <gtest/gtest.h>

// "" when the C library's converter for `charset` (e.g. "EUC-CN", "GB2312")
// decodes every two-byte code A1A1..FEFE and encodes every BMP code point
// exactly as the mapping text says; otherwise what differs.  Computed once
// per charset and process.
std::string libc_gb2312_mismatch(const char *charset);

// A fixture whose tests skip unless libc_gb2312_mismatch(Charset) is empty.
template <const char *Charset>
class LibcGb2312Test : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string why = libc_gb2312_mismatch(Charset);
        if (!why.empty())
            GTEST_SKIP() << "the C library's " << Charset << " differs from "
                         << "tools/gb2312/gb2312_mapping.txt: " << why;
    }
};

inline constexpr char kLibcEucCn[] = "EUC-CN";
inline constexpr char kLibcGb2312[] = "GB2312";

#endif
