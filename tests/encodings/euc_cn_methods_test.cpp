// The EUC-CN wide-character methods __mbtowc_euc_euccn and __wctomb_euc_euccn.

#include "encodings/zh_CN.EUC.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kErrnoSentinel = EDOM; // never set by the methods
constexpr wchar_t32 kWcSentinel = 0xDEADBEEF;

std::string hex(wchar_t32 v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Bytes placed at the very end of a readable page that is followed by an
// inaccessible one, so that reading past the n bytes a call may examine
// crashes the test instead of going unnoticed.
class GuardedBytes {
public:
    GuardedBytes()
    {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        base_ = p == MAP_FAILED ? nullptr : (char *)p;
        if (base_ != nullptr && mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr)
            munmap(base_, 2 * page_);
    }
    bool ok() const { return base_ != nullptr; }
    // Copies len bytes so that they end at the guard page; returns their start.
    const char *place(const char *bytes, size_t len)
    {
        char *start = base_ + page_ - len;
        std::memcpy(start, bytes, len);
        return start;
    }

private:
    size_t page_ = 0;
    char *base_ = nullptr;
};

// ---------------------------------------------------------------------------
// __mbtowc_euc_euccn

enum class Errno { Unchanged, Eilseq };

struct MbCase {
    const char *name;
    const char *bytes;
    size_t len; // bytes available; also the n passed
    int result;
    bool stores; // whether *pwc is written
    wchar_t32 wc;
    Errno err;
};

const MbCase kMbCases[] = {
    // code set 0
    {"ascii A", "A", 1, 1, true, 0x41, Errno::Unchanged},
    {"nul", "\x00", 1, 0, true, 0, Errno::Unchanged},
    {"del", "\x7F", 1, 1, true, 0x7F, Errno::Unchanged},
    {"ascii ignores the next byte", "A\xA1", 2, 1, true, 0x41, Errno::Unchanged},
    // code set 1, corners of the byte range
    {"D6 D0", "\xD6\xD0", 2, 2, true, 0x30002B50, Errno::Unchanged},
    {"A1 A1", "\xA1\xA1", 2, 2, true, 0x300010A1, Errno::Unchanged},
    {"FE FE", "\xFE\xFE", 2, 2, true, 0x30003F7E, Errno::Unchanged},
    {"A1 FE", "\xA1\xFE", 2, 2, true, 0x300010FE, Errno::Unchanged},
    {"FE A1", "\xFE\xA1", 2, 2, true, 0x30003F21, Errno::Unchanged},
    {"F8 A1, beyond GB2312 rows", "\xF8\xA1", 2, 2, true, 0x30003C21, Errno::Unchanged},
    {"AA A1, unassigned row", "\xAA\xA1", 2, 2, true, 0x30001521, Errno::Unchanged},
    {"third byte not examined", "\xD6\xD0\x41", 3, 2, true, 0x30002B50, Errno::Unchanged},
    // too short: -1, errno untouched
    {"lone D6", "\xD6", 1, -1, false, 0, Errno::Unchanged},
    {"lone A1", "\xA1", 1, -1, false, 0, Errno::Unchanged},
    {"lone FE", "\xFE", 1, -1, false, 0, Errno::Unchanged},
    // invalid first byte
    {"80", "\x80", 1, -1, false, 0, Errno::Eilseq},
    {"A0 A1", "\xA0\xA1", 2, -1, false, 0, Errno::Eilseq},
    {"FF", "\xFF", 1, -1, false, 0, Errno::Eilseq},
    {"FF A1", "\xFF\xA1", 2, -1, false, 0, Errno::Eilseq},
    // invalid second byte
    {"D6 41", "\xD6\x41", 2, -1, false, 0, Errno::Eilseq},
    {"D6 00", "\xD6\x00", 2, -1, false, 0, Errno::Eilseq},
    {"D6 A0", "\xD6\xA0", 2, -1, false, 0, Errno::Eilseq},
    {"D6 FF", "\xD6\xFF", 2, -1, false, 0, Errno::Eilseq},
    {"D6 80", "\xD6\x80", 2, -1, false, 0, Errno::Eilseq},
};

TEST(MbtowcEucCn, Cases)
{
    GuardedBytes mem;
    ASSERT_TRUE(mem.ok());
    for (const MbCase &c : kMbCases) {
        SCOPED_TRACE(c.name);
        const char *s = mem.place(c.bytes, c.len);
        for (bool with_pwc : {true, false}) {
            SCOPED_TRACE(with_pwc ? "with pwc" : "pwc null");
            wchar_t32 wc = kWcSentinel;
            errno = kErrnoSentinel;
            int r = __mbtowc_euc_euccn(nullptr, with_pwc ? &wc : nullptr, s, c.len);
            int err = errno;
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(err, c.err == Errno::Eilseq ? EILSEQ : kErrnoSentinel);
            wchar_t32 expected = with_pwc && c.stores ? c.wc : kWcSentinel;
            EXPECT_EQ(wc, expected) << hex(wc) << " vs " << hex(expected);
        }
    }
}

TEST(MbtowcEucCn, NothingToExamine)
{
    GuardedBytes mem;
    ASSERT_TRUE(mem.ok());
    // n of 0 must not read at all: s points at the guard page itself.
    const char *at_guard = mem.place("", 0);
    wchar_t32 wc = kWcSentinel;
    errno = kErrnoSentinel;
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, at_guard, 0), -1);
    EXPECT_EQ(errno, kErrnoSentinel);
    EXPECT_EQ(wc, kWcSentinel);

    // A null s asks about shift states: there are none, whatever n is.
    for (size_t n : {(size_t)0, (size_t)1, (size_t)2, (size_t)-1}) {
        errno = kErrnoSentinel;
        EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, nullptr, n), 0) << n;
        EXPECT_EQ(errno, kErrnoSentinel);
        EXPECT_EQ(wc, kWcSentinel);
    }
}

// ---------------------------------------------------------------------------
// __wctomb_euc_euccn

struct WcCase {
    const char *name;
    wchar_t32 wc;
    int result;
    const char *stored; // bytes the call leaves at s, success or not
    size_t stored_len;
};

const WcCase kWcCases[] = {
    // code set 0
    {"A", 0x41, 1, "A", 1},
    {"nul", 0, 1, "\x00", 1},
    {"del", 0x7F, 1, "\x7F", 1},
    // code set 1
    {"D6 D0", 0x30002B50, 2, "\xD6\xD0", 2},
    {"A1 A1", 0x300010A1, 2, "\xA1\xA1", 2},
    {"FE FE", 0x30003F7E, 2, "\xFE\xFE", 2},
    {"F8 A1", 0x30003C21, 2, "\xF8\xA1", 2},
    {"bits 14..27 ignored", 0x3FFFEB50, 2, "\xD6\xD0", 2},
    {"bits 30..31 ignored", 0xF0002B50, 2, "\xD6\xD0", 2},
    {"bits 14..30 ignored", 0x7FFF2B50, 2, "\xD6\xD0", 2},
    // no EUC-CN form, nothing stored
    {"-1", 0xFFFFFFFF, -1, "", 0},
    {"0x80", 0x80, -1, "", 0},
    {"0xFF", 0xFF, -1, "", 0},
    {"0x2B50 without the mark", 0x2B50, -1, "", 0},
    {"bit 28 only", 0x10002B50, -1, "", 0},
    {"bit 29 only", 0x20002B50, -1, "", 0},
    {"bit 28 alone", 0x10000000, -1, "", 0},
    {"all bits except 28", 0xEFFFFFFF, -1, "", 0},
    // bad first byte: stored, then rejected
    {"first byte 80", 0x30000000, -1, "\x80", 1},
    {"first byte A0", 0x30001021, -1, "\xA0", 1},
    {"first byte FF", 0x30003FA1, -1, "\xFF", 1},
    // bad second byte: both stored, then rejected
    {"second byte 80", 0x30002B00, -1, "\xD6\x80", 2},
    {"second byte A0", 0x30002B20, -1, "\xD6\xA0", 2},
    {"second byte FF", 0x30002B7F, -1, "\xD6\xFF", 2},
    {"0xFFFFFFFE: first byte FF", 0xFFFFFFFE, -1, "\xFF", 1},
};

TEST(WctombEucCn, Cases)
{
    for (const WcCase &c : kWcCases) {
        SCOPED_TRACE(c.name);
        char buf[4];
        std::memset(buf, 0x55, sizeof buf);
        errno = kErrnoSentinel;
        int r = __wctomb_euc_euccn(nullptr, buf, c.wc);
        EXPECT_EQ(errno, kErrnoSentinel);
        EXPECT_EQ(r, c.result);
        char expected[4];
        std::memset(expected, 0x55, sizeof expected);
        std::memcpy(expected, c.stored, c.stored_len);
        EXPECT_EQ(std::string(buf, 4), std::string(expected, 4));
    }
}

TEST(WctombEucCn, NullBufferReportsNoShiftStates)
{
    for (wchar_t32 wc : {0u, 0x41u, 0x30002B50u, 0xFFFFFFFFu}) {
        errno = kErrnoSentinel;
        EXPECT_EQ(__wctomb_euc_euccn(nullptr, nullptr, wc), 0) << hex(wc);
        EXPECT_EQ(errno, kErrnoSentinel);
    }
}

// ---------------------------------------------------------------------------
// Both directions together, through the wrappers the GB2312 encoding uses

TEST(EucCnRoundTrip, EveryTwoByteCode)
{
    int failures = 0;
    for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const char in[2] = {(char)b0, (char)b1};
            wchar_t32 wc = kWcSentinel;
            int r1 = gb2312_to_wc(&wc, in, 2);
            char out[2] = {0, 0};
            int r2 = wc_to_gb2312(out, wc);
            if (r1 != 2 || wc != (0x30000000u | (b0 - 0x80) << 7 | (b1 - 0x80)) || r2 != 2 ||
                std::memcmp(in, out, 2) != 0) {
                ADD_FAILURE() << std::hex << b0 << " " << b1 << ": mbtowc " << r1 << " wc "
                              << wc << ", wctomb " << r2;
                if (++failures > 10)
                    return;
            }
        }
    }
}

// Every combination of the 14 low bits with the code set 1 mark converts to
// two bytes exactly when both 7-bit halves are 0x21..0x7E, and those convert
// back to the same value.
TEST(EucCnRoundTrip, EveryCodeSet1Value)
{
    int failures = 0;
    for (wchar_t32 low = 0; low < 0x4000; low++) {
        wchar_t32 wc = 0x30000000u | low;
        unsigned hi7 = low >> 7, lo7 = low & 0x7F;
        bool valid = hi7 >= 0x21 && hi7 <= 0x7E && lo7 >= 0x21 && lo7 <= 0x7E;
        char out[2];
        int r = wc_to_gb2312(out, wc);
        wchar_t32 back = kWcSentinel;
        int r2 = r == 2 ? gb2312_to_wc(&back, out, 2) : 0;
        bool ok = valid ? (r == 2 && r2 == 2 && back == wc) : r == -1;
        if (!ok) {
            ADD_FAILURE() << hex(wc) << ": wctomb " << r << ", back " << hex(back);
            if (++failures > 10)
                return;
        }
    }
}

} // namespace
