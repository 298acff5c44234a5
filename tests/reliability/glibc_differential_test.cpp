// The converter against the C library's iconv(3) "UTF-8" -> "GB2312" on valid
// UTF-8: with discard our output equals glibc's //IGNORE output, and without
// flags we write "?" exactly where glibc has no mapping, apart from the seven
// deliberate differences of our GB2312 table.
#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/gb2312_reference_table.h"
#include "generic_iconv/generic_iconv.h"
#include "libc_gb2312.h"
#include "utf8_encode.h"

namespace {

using Bytes = std::string;
using icv_test::utf8;

// Where the C library's GB2312 is not the mapping the module's table was made
// from, these tests skip and say what differs.
using GlibcDifferential = LibcGb2312Test<kLibcGb2312>;

// Code points whose GB2312 mapping differs from glibc's: ours only, then
// glibc's only.
struct Difference {
    char32_t u;
    const char *ours;  // EUC-CN bytes, or nullptr for none
    const char *glibc; // EUC-CN bytes, or nullptr for none
};
const Difference kDifferences[] = {
    {0x00B7, "\xA1\xA4", nullptr}, {0x2014, "\xA1\xAA", nullptr},
    {0xE810, "\xD7\xFA", nullptr}, {0xE811, "\xD7\xFB", nullptr},
    {0xE812, "\xD7\xFC", nullptr}, {0xE813, "\xD7\xFD", nullptr},
    {0xE814, "\xD7\xFE", nullptr}, {0x30FB, nullptr, "\xA1\xA4"},
    {0x2015, nullptr, "\xA1\xAA"},
};

const Difference *difference_of(char32_t u)
{
    for (const Difference &d : kDifferences)
        if (d.u == u)
            return &d;
    return nullptr;
}

struct Ours {
    size_t result;
    int err;
    Bytes out;
};

Ours convert_ours(const Bytes &in, int flags)
{
    void *cd = _icv_open_attr(flags, nullptr);
    EXPECT_NE(cd, (void *)-1);
    std::vector<char> out(in.size() * 2 + 16);
    char *ip = const_cast<char *>(in.data());
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t r = _icv_iconv(cd, &ip, &il, &op, &ol);
    const int err = errno;
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(_icv_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
    _icv_close(cd);
    return {r, err, Bytes(out.data(), op)};
}

class Glibc {
  public:
    explicit Glibc(const char *to) : cd_(iconv_open(to, "UTF-8"))
    {
        EXPECT_NE(cd_, (iconv_t)-1) << to;
    }
    ~Glibc() { iconv_close(cd_); }

    // With //IGNORE glibc skips what it cannot convert and still reports
    // EILSEQ at the end; the output is what counts.
    Bytes convert(const Bytes &in, bool *complete = nullptr)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> out(in.size() * 2 + 16);
        char *ip = const_cast<char *>(in.data());
        char *op = out.data();
        size_t il = in.size(), ol = out.size();
        const size_t r = iconv(cd_, &ip, &il, &op, &ol);
        if (complete != nullptr)
            *complete = r != (size_t)-1 && il == 0;
        return Bytes(out.data(), op);
    }

  private:
    iconv_t cd_;
};

// glibc's conversion of one character, or nullopt when it has none.
struct GlibcChar {
    bool mapped;
    Bytes bytes;
};

GlibcChar glibc_char(Glibc &strict, char32_t u)
{
    bool complete = false;
    Bytes b = strict.convert(utf8(u), &complete);
    return {complete, complete ? b : Bytes()};
}

// Our expected output for one character, derived from glibc's answer.
Bytes expected_ours(Glibc &strict, char32_t u, bool discard)
{
    const Bytes replacement = discard ? "" : "?";
    if (const Difference *d = difference_of(u))
        return d->ours ? Bytes(d->ours) : replacement;
    const GlibcChar g = glibc_char(strict, u);
    return g.mapped ? g.bytes : replacement;
}

// Random scalar values: mostly GB2312 characters and the rest of the BMP,
// some ASCII, some astral, and the characters where the tables differ.
std::vector<char32_t> random_text(std::mt19937 &rng, size_t n)
{
    std::vector<char32_t> text;
    std::uniform_int_distribution<int> pick(0, 99);
    for (size_t i = 0; i < n; i++) {
        const int k = pick(rng);
        char32_t u;
        if (k < 40) {
            u = unicode_gb2312_tab[rng() % GB2312_TAB_ROWS][0];
        } else if (k < 70) {
            do
                u = 0x80 + rng() % (0x10000 - 0x80);
            while (u >= 0xD800 && u <= 0xDFFF);
        } else if (k < 85) {
            u = rng() % 0x80;
        } else if (k < 95) {
            u = 0x10000 + rng() % (0x110000 - 0x10000);
        } else {
            u = kDifferences[rng() % std::size(kDifferences)].u;
        }
        text.push_back(u);
    }
    return text;
}

TEST_F(GlibcDifferential, TheSevenDifferencesOneByOne)
{
    Glibc strict("GB2312");
    for (const Difference &d : kDifferences) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << (unsigned)d.u);
        const GlibcChar g = glibc_char(strict, d.u);
        EXPECT_EQ(g.mapped, d.glibc != nullptr);
        if (d.glibc) {
            EXPECT_EQ(g.bytes, Bytes(d.glibc));
        }
        EXPECT_EQ(convert_ours(utf8(d.u), 0).out, d.ours ? Bytes(d.ours) : Bytes("?"));
        EXPECT_EQ(convert_ours(utf8(d.u), BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD).out,
                  d.ours ? Bytes(d.ours) : Bytes());
    }
}

TEST_F(GlibcDifferential, RandomValidUtf8)
{
    Glibc strict("GB2312");
    Glibc ignore("GB2312//IGNORE");
    std::mt19937 rng(20240601);
    for (int round = 0; round < 400; round++) {
        const std::vector<char32_t> text = random_text(rng, 1 + rng() % 80);
        Bytes in, in_without_differences, want_plain, want_discard;
        size_t want_count = 0;
        for (char32_t u : text) {
            in += utf8(u);
            if (!difference_of(u))
                in_without_differences += utf8(u);
            want_plain += expected_ours(strict, u, false);
            want_discard += expected_ours(strict, u, true);
            const Bytes mine = expected_ours(strict, u, true);
            if (mine.empty())
                want_count += utf8(u).size();
        }
        SCOPED_TRACE(testing::Message() << "round " << round);

        const Ours plain = convert_ours(in, 0);
        EXPECT_EQ(plain.out, want_plain);
        EXPECT_EQ(plain.result, want_count);
        EXPECT_EQ(plain.err, 0);

        const Ours discard = convert_ours(in, BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD);
        EXPECT_EQ(discard.out, want_discard);
        EXPECT_EQ(discard.result, want_count);

        // Where the tables agree, ours is glibc's //IGNORE output itself.
        EXPECT_EQ(convert_ours(in_without_differences, BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD).out,
                  ignore.convert(in_without_differences));
    }
}

// Every scalar value alone: our output with discard is glibc's, but for the
// listed differences.
TEST_F(GlibcDifferential, EveryScalarValue)
{
    Glibc strict("GB2312");
    void *cd = _icv_open_attr(BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD, nullptr);
    ASSERT_NE(cd, (void *)-1);
    size_t mismatches = 0;
    for (char32_t u = 0; u < 0x110000; u++) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const Bytes in = utf8(u);
        char out[8];
        char *ip = const_cast<char *>(in.data());
        char *op = out;
        size_t il = in.size(), ol = sizeof out;
        ASSERT_NE(_icv_iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
        const Bytes ours(out, op);
        const Difference *d = difference_of(u);
        const GlibcChar g = glibc_char(strict, u);
        const Bytes want = d ? (d->ours ? Bytes(d->ours) : Bytes()) : g.bytes;
        if (ours != want && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << (unsigned)u;
    }
    _icv_close(cd);
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
