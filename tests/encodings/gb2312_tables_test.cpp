// The GB2312 mapping tables: their internal consistency, the agreement of the
// indexed lookup with the binary search, and the whole mapping in both
// directions against the C library's own EUC-CN converter.

#include "encodings/gb2312_reference_table.h"
#include "encodings/gb2312_tables.h"
#include "libc_gb2312.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Collects mismatches and reports the count with the first few, so that a
// broken table gives a readable failure instead of thousands of lines.
class Mismatches {
public:
    void add(const std::string &what)
    {
        if (list_.size() < 20)
            list_.push_back(what);
        ++count_;
    }
    size_t count() const { return count_; }
    std::string summary() const
    {
        std::string s = std::to_string(count_) + " mismatches";
        for (const std::string &m : list_)
            s += "\n  " + m;
        return s;
    }

private:
    std::vector<std::string> list_;
    size_t count_ = 0;
};

std::string hex(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

unsigned dense_index(unsigned code7)
{
    return ((code7 >> 8) - 0x21) * 94 + (code7 & 0xFF) - 0x21;
}

// ---------------------------------------------------------------------------
// Internal consistency

TEST(Gb2312Tables, SortedTableIsStrictlyAscendingWithUniqueValidCodes)
{
    std::set<unsigned> codes;
    for (size_t i = 0; i < GB2312_TAB_ROWS; i++) {
        unsigned cp = unicode_gb2312_tab[i][0];
        unsigned code = unicode_gb2312_tab[i][1];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + hex(cp) + " -> " + hex(code));
        if (i > 0) {
            ASSERT_LT(unicode_gb2312_tab[i - 1][0], cp);
        }
        ASSERT_GE(cp, 0xA4u);
        ASSERT_LE(cp, 0xFFE5u);
        ASSERT_GE(code >> 8, 0x21u);
        ASSERT_LE(code >> 8, 0x77u); // rows 1..87 only
        ASSERT_GE(code & 0xFF, 0x21u);
        ASSERT_LE(code & 0xFF, 0x7Eu);
        ASSERT_TRUE(codes.insert(code).second) << "code occurs twice";
    }
    EXPECT_EQ(codes.size(), 7450u);
    EXPECT_EQ(*codes.begin(), 0x2121u);
    EXPECT_EQ(*codes.rbegin(), 0x777Eu);
}

TEST(Gb2312Tables, DenseTableHoldsExactlyTheSortedPairs)
{
    Mismatches bad;
    std::vector<unsigned> expected(GB2312_UNICODE_CELLS, 0);
    for (size_t i = 0; i < GB2312_TAB_ROWS; i++) {
        unsigned code = unicode_gb2312_tab[i][1];
        if (code < 0x2121 || dense_index(code) >= GB2312_UNICODE_CELLS)
            bad.add("row " + std::to_string(i) + ": code " + hex(code) + " has no cell");
        else
            expected[dense_index(code)] = unicode_gb2312_tab[i][0];
    }
    size_t assigned = 0;
    for (unsigned i = 0; i < GB2312_UNICODE_CELLS; i++) {
        if (gb2312_unicode_tab[i] != 0)
            assigned++;
        if (gb2312_unicode_tab[i] != expected[i])
            bad.add("cell " + std::to_string(i) + ": " + hex(gb2312_unicode_tab[i]) +
                    ", expected " + hex(expected[i]));
    }
    EXPECT_EQ(bad.count(), 0u) << bad.summary();
    EXPECT_EQ(assigned, 7450u);
}

TEST(Gb2312Tables, KnownRows)
{
    struct Row {
        size_t index; // position in the sorted table, or SIZE_MAX if not pinned
        unsigned cp;
        unsigned code;
    };
    const Row rows[] = {
        {0, 0x00A4, 0x2168},
        {1, 0x00A7, 0x216C},
        {2, 0x00A8, 0x2127},
        {3, 0x00B0, 0x2163},
        {4, 0x00B1, 0x2140},
        {7445, 0xFF5E, 0x212B},
        {7446, 0xFFE0, 0x2169},
        {7447, 0xFFE1, 0x216A},
        {7448, 0xFFE3, 0x237E},
        {7449, 0xFFE5, 0x2324},
        {SIZE_MAX, 0x3000, 0x2121},
        {SIZE_MAX, 0x4E00, 0x523B},
        {SIZE_MAX, 0x4E2D, 0x5650},
        {SIZE_MAX, 0x9F44, 0x777E},
        {SIZE_MAX, 0x00B7, 0x2124},
        {SIZE_MAX, 0x2014, 0x212A},
        {SIZE_MAX, 0xE810, 0x577A},
        {SIZE_MAX, 0xE814, 0x577E},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(hex(r.cp));
        if (r.index != SIZE_MAX) {
            EXPECT_EQ(unicode_gb2312_tab[r.index][0], r.cp);
            EXPECT_EQ(unicode_gb2312_tab[r.index][1], r.code);
        }
        EXPECT_EQ(ucs4_to_gb2312_search(r.cp), r.code | 0x8080);
        EXPECT_EQ(ucs4_to_gb2312_indexed(r.cp), r.code | 0x8080);
        EXPECT_EQ(gb2312_unicode_tab[dense_index(r.code)], r.cp);
    }
}

TEST(Gb2312Tables, CodePointsWithoutEquivalent)
{
    // Neighbours of the first and last rows, the standard mapping's values at
    // the two changed codes, and common characters GB2312 lacks.
    const unsigned none[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x00A3, 0x00A5,
                             0x2015, 0x30FB, 0x20AC, 0xE80F, 0xE815, 0xFFE6,
                             0xFFFF, 0x10000, 0x1F600};
    for (unsigned u : none) {
        SCOPED_TRACE(hex(u));
        EXPECT_EQ(ucs4_to_gb2312_search(u), 0u);
        EXPECT_EQ(ucs4_to_gb2312_indexed(u), 0u);
    }
}

// ---------------------------------------------------------------------------
// Indexed lookup against the binary search

TEST(Gb2312Index, BlockMapPointsIntoTheBlocksAndBlockZeroIsEmpty)
{
    for (unsigned b = 0; b < 1024; b++)
        ASSERT_LT(ucs4_gb2312_block_map[b], GB2312_INDEX_BLOCKS) << "block of U+" << (b << 6);
    for (unsigned c = 0; c < 64; c++) {
        ASSERT_EQ(ucs4_gb2312_blocks[0][c][0], 0u) << "cell " << c;
        ASSERT_EQ(ucs4_gb2312_blocks[0][c][1], 0u) << "cell " << c;
    }
}

TEST(Gb2312Index, AgreesWithSearchOverAllOfUnicode)
{
    Mismatches bad;
    for (unsigned u = 0; u <= 0x10FFFF; u++) {
        unsigned a = ucs4_to_gb2312_indexed(u);
        unsigned b = ucs4_to_gb2312_search(u);
        if (a != b)
            bad.add(hex(u) + ": indexed " + hex(a) + ", search " + hex(b));
    }
    EXPECT_EQ(bad.count(), 0u) << bad.summary();
}

TEST(Gb2312Index, AgreesWithSearchBeyondUnicode)
{
    std::vector<unsigned> values = {0x110000, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000,
                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    // Values whose low 16 bits are mapped BMP code points: an index that only
    // masks the value would find them.
    for (unsigned high : {0x1u, 0x10u, 0x11u, 0x100u, 0x7FFFu, 0x8000u, 0xFFFFu})
        for (unsigned low : {0x00A4u, 0x4E2Du, 0x9F44u, 0xFFE5u})
            values.push_back(high << 16 | low);
    // An even spread over the rest of the 32-bit range.
    for (uint64_t u = 0x110000; u <= 0xFFFFFFFFu; u += 0x10003)
        values.push_back((unsigned)u);

    Mismatches bad;
    for (unsigned u : values) {
        unsigned a = ucs4_to_gb2312_indexed(u);
        unsigned b = ucs4_to_gb2312_search(u);
        if (a != 0 || b != 0)
            bad.add(hex(u) + ": indexed " + hex(a) + ", search " + hex(b));
    }
    EXPECT_EQ(bad.count(), 0u) << bad.summary();
}

// ---------------------------------------------------------------------------
// Against the C library's converter

// Where the C library's EUC-CN is not the mapping the module's table was made
// from, these tests skip and say what differs.
using Gb2312AgainstLibc = LibcGb2312Test<kLibcEucCn>;

// The seven rows where this module's table deliberately differs from the
// standard mapping that the C library implements.
struct Difference {
    unsigned cp;
    unsigned libc; // EUC-CN code from the C library, 0 = none
    unsigned ours; // EUC-CN code from our table, 0 = none
};
const Difference kDifferences[] = {
    {0x30FB, 0xA1A4, 0},      {0x2015, 0xA1AA, 0},      {0x00B7, 0, 0xA1A4},
    {0x2014, 0, 0xA1AA},      {0xE810, 0, 0xD7FA},      {0xE811, 0, 0xD7FB},
    {0xE812, 0, 0xD7FC},      {0xE813, 0, 0xD7FD},      {0xE814, 0, 0xD7FE},
};

const Difference *find_difference(unsigned cp)
{
    for (const Difference &d : kDifferences)
        if (d.cp == cp)
            return &d;
    return nullptr;
}

class Libc {
public:
    Libc(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Libc()
    {
        if (ok())
            iconv_close(cd_);
    }
    bool ok() const { return cd_ != (iconv_t)-1; }

    // Converts in[0..inlen) whole; returns the output, or an empty string if
    // the C library rejects the input.
    std::string convert(const char *in, size_t inlen)
    {
        char out[16];
        char *ip = const_cast<char *>(in);
        char *op = out;
        size_t il = inlen;
        size_t ol = sizeof out;
        size_t r = iconv(cd_, &ip, &il, &op, &ol);
        if (r == (size_t)-1 || il != 0) {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return std::string();
        }
        return std::string(out, op);
    }

private:
    iconv_t cd_;
};

// The C library's EUC-CN code for a code point, 0 for none.  Any output that
// is neither nothing nor two bytes is returned with bit 31 set, so that it
// cannot compare equal to a table value.
unsigned libc_encode(Libc &enc, unsigned cp)
{
    const char in[4] = {(char)(cp & 0xFF), (char)(cp >> 8 & 0xFF), (char)(cp >> 16 & 0xFF),
                        (char)(cp >> 24)};
    std::string out = enc.convert(in, 4);
    if (out.empty())
        return 0;
    if (out.size() != 2)
        return 0x80000000u | (unsigned)out.size();
    return (unsigned char)out[0] << 8 | (unsigned char)out[1];
}

TEST_F(Gb2312AgainstLibc, TheDeliberateDifferences)
{
    Libc enc("EUC-CN", "UTF-32LE");
    ASSERT_TRUE(enc.ok()) << "iconv_open(EUC-CN, UTF-32LE): errno " << errno;
    for (const Difference &d : kDifferences) {
        SCOPED_TRACE(hex(d.cp));
        EXPECT_EQ(libc_encode(enc, d.cp), d.libc);
        EXPECT_EQ(ucs4_to_gb2312_search(d.cp), d.ours);
        EXPECT_EQ(ucs4_to_gb2312_indexed(d.cp), d.ours);
    }
}

// Every code point 0x80..0x10FFFF except surrogates: where the C library
// writes two bytes we write the same, and where we have a mapping the C
// library writes it too.  The fixture has made sure that the C library maps
// no BMP code point one-way (every one it encodes decodes back to itself), so
// there is no list of extra libc-only mappings.
TEST_F(Gb2312AgainstLibc, EncodeEveryCodePoint)
{
    Libc enc("EUC-CN", "UTF-32LE");
    ASSERT_TRUE(enc.ok()) << "iconv_open(EUC-CN, UTF-32LE): errno " << errno;
    Mismatches bad;
    for (unsigned cp = 0x80; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        unsigned libc = libc_encode(enc, cp);
        unsigned ours = ucs4_to_gb2312_indexed(cp);
        unsigned expected = libc;
        if (const Difference *d = find_difference(cp))
            expected = d->ours; // the libc side is pinned by TheDeliberateDifferences
        if (expected != ours)
            bad.add(hex(cp) + ": libc " + hex(libc) + ", ours " + hex(ours));
    }
    EXPECT_EQ(bad.count(), 0u) << bad.summary();
}

// Every two-byte code with both bytes in 0xA1..0xFE, decoded by the C
// library, against the dense table (rows 0xF8..0xFE are outside GB2312).
TEST_F(Gb2312AgainstLibc, DecodeEveryTwoByteCode)
{
    Libc dec("UTF-32LE", "EUC-CN");
    ASSERT_TRUE(dec.ok()) << "iconv_open(UTF-32LE, EUC-CN): errno " << errno;
    Mismatches bad;
    for (unsigned b0 = 0xA1; b0 <= 0xFE; b0++) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
            const char in[2] = {(char)b0, (char)b1};
            std::string out = dec.convert(in, 2);
            unsigned libc = 0;
            if (out.size() == 4)
                libc = (unsigned char)out[0] | (unsigned char)out[1] << 8 |
                       (unsigned char)out[2] << 16 | (unsigned)(unsigned char)out[3] << 24;
            else if (!out.empty())
                libc = 0x80000000u | (unsigned)out.size();
            unsigned ours = b0 <= 0xF7 ? gb2312_unicode_tab[(b0 - 0xA1) * 94 + (b1 - 0xA1)] : 0;
            unsigned code = b0 << 8 | b1;
            unsigned expected = libc;
            for (const Difference &d : kDifferences)
                if (d.ours == code)
                    expected = d.cp;
            if (expected != ours)
                bad.add(hex(code) + ": libc " + hex(libc) + ", ours " + hex(ours));
        }
    }
    EXPECT_EQ(bad.count(), 0u) << bad.summary();
}

} // namespace
