// cjkv_translit.so.1: the answers of transliterate() class by class, the
// whole table against the module's own GB2312 mapping, and the exported
// function of the built library against the table for every code point.
//
// The library is loaded with dlopen, as each converter of the module loads it,
// so every answer below goes through the exported symbol.

#include "translit_table.h"

#include "encodings/gb2312_tables.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using cjkv_translit::answer_kind;
using transliterate_fn = int (*)(unsigned *, std::size_t *, const unsigned *);

constexpr unsigned kSentinel = 0xDEADBEEF;
constexpr std::size_t kLenSentinel = 0x5A5A5A5A;

std::string hex(unsigned u)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", u);
    return buf;
}

std::string hex(const std::u32string &s)
{
    std::string out;
    for (char32_t c : s)
        out += (out.empty() ? "" : " ") + hex(static_cast<unsigned>(c));
    return out.empty() ? "(empty)" : out;
}

// GB2312 in the module's own table; ASCII always maps.
bool module_maps(unsigned u)
{
    return u < 0x80 || ucs4_to_gb2312_indexed(u) != 0;
}

struct Reply {
    int rc = 0;
    std::u32string units;  // valid when rc != 0
};

class Translit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handle_ = dlopen(CJKV_TRANSLIT_SO, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            fn_ = reinterpret_cast<transliterate_fn>(dlsym(handle_, "transliterate"));
    }

    static void TearDownTestSuite()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
        fn_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(handle_, nullptr) << CJKV_TRANSLIT_SO << ": " << dlerror();
        ASSERT_NE(fn_, nullptr) << "no symbol transliterate in " << CJKV_TRANSLIT_SO;
    }

    // Calls the library with a buffer larger than the 8 units it may use, so
    // that a write past them shows up in the guard units.
    static Reply ask(unsigned u)
    {
        unsigned buf[12];
        for (unsigned &b : buf)
            b = kSentinel;
        std::size_t len = kLenSentinel;
        const unsigned in = u;
        Reply r;
        r.rc = fn_(buf, &len, &in);
        for (std::size_t i = 8; i < 12; ++i)
            EXPECT_EQ(buf[i], kSentinel) << hex(u) << ": wrote past 8 units";
        if (r.rc == 0)
            return r;
        EXPECT_EQ(len % 4, 0u) << hex(u) << ": length " << len;
        EXPECT_LE(len, 32u) << hex(u) << ": length " << len;
        if (len % 4 == 0 && len <= 32)
            r.units.assign(buf, buf + len / 4);
        return r;
    }

    struct Case {
        unsigned in;
        std::u32string out;
    };

    // Each character has exactly the answer given, and the table files it
    // under the expected class, so a change in the generator's order of
    // sources shows up here.
    static void expect_answers(answer_kind kind, std::initializer_list<Case> cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(hex(c.in));
            const Reply r = ask(c.in);
            ASSERT_NE(r.rc, 0) << "no answer";
            EXPECT_EQ(r.units, c.out) << "got " << hex(r.units) << ", want " << hex(c.out);
            const cjkv_translit::translit_entry *e = cjkv_translit::find(c.in);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(static_cast<int>(e->kind), static_cast<int>(kind));
        }
    }

    static inline void *handle_ = nullptr;
    static inline transliterate_fn fn_ = nullptr;
};

TEST_F(Translit, TraditionalToSimplified)
{
    expect_answers(answer_kind::simplified, {
        {0x570B, U"\u56FD"},  // guo
        {0x8A9E, U"\u8BED"},  // yu
        {0x9031, U"\u5468"},  // zhou: from OpenCC, Unihan has no simplified variant
        {0x4F54, U"\u5360"},  // zhan: likewise
        {0x904A, U"\u6E38"},  // you: likewise
        {0x611B, U"\u7231"},  // ai
        {0x9AEE, U"\u53D1"},  // fa
        {0x6230, U"\u6218"},  // zhan: the second Unihan candidate is outside GB2312
        {0x9E7C, U"\u78B1"},  // jian: OpenCC's form before Unihan's U+7877
        {0x8AEE, U"\u54A8"},  // zi: OpenCC's first candidate, U+54A8
        {0x6231, U"\u620F"},  // xi: simplified form U+622F is outside GB2312 and
                              // has a simplified form itself
    });
}

TEST_F(Translit, HanVariants)
{
    expect_answers(answer_kind::variant, {
        {0x66B1, U"\u6635"},  // semantic variant
        {0x5E77, U"\u5E76"},  // semantic variant
        {0x6B73, U"\u5C81"},  // variant U+6B72, then simplified
    });
}

TEST_F(Translit, CompatibilityIdeographs)
{
    expect_answers(answer_kind::compat_ideograph, {
        {0xFA3F, U"\u618E"},
        {0xF9DF, U"\u5C65"},
        {0x2F947, U"\u771F"},  // supplementary plane
        {0xF900, U"\u5C82"},   // unified U+8C48 is traditional: simplified too
        {0x2EDF, U"\u9963"},   // CJK radical, by its equivalent unified ideograph
        {0x2F3C, U"\u5FC3"},   // Kangxi radical
    });
}

TEST_F(Translit, LettersWithDiacritics)
{
    expect_answers(answer_kind::base_letter, {
        {0x00E4, U"a"},
        {0x00C5, U"A"},
        {0x0107, U"c"},
        {0x0179, U"Z"},
        {0x1EBF, U"\u00EA"},  // e with circumflex and acute keeps GB2312's e-circumflex
        {0x01D5, U"U"},       // U with diaeresis and macron: GB2312 has only u-diaeresis
        {0x1EAF, U"a"},       // two levels of decomposition
        {0x03AC, U"\u03B1"},  // Greek alpha with tonos
        {0x04D3, U"\u0430"},  // Cyrillic a with diaeresis
        {0x00DF, U"ss"},
        {0x00E6, U"ae"},
        {0x0142, U"l"},
        {0x00F8, U"o"},
    });
}

TEST_F(Translit, CompatibilityForms)
{
    expect_answers(answer_kind::compat_form, {
        {0xFB01, U"fi"},
        {0xFF71, U"\u30A2"},          // halfwidth katakana
        {0xFF65, U"\u00B7"},          // halfwidth middle dot, via U+30FB
        {0x00BD, U"1/2"},             // fraction slash becomes "/"
        {0x00B2, U"2"},
        {0x2170, U"i"},               // small Roman numerals: GB2312 has only capitals
        {0x216C, U"L"},
        {0x246A, U"\u247E"},          // circled 11: GB2312's parenthesized 11
        {0x3280, U"\u3220"},          // circled ideograph one: parenthesized one
        {0x24D0, U"(a)"},             // circled a: no parenthesized form in GB2312
        {0x3231, U"(\u682A)"},
        {0x337B, U"\u5E73\u6210"},    // square era name
        {0x1D400, U"A"},              // mathematical bold A
        {0xFE35, U"("},               // vertical form
        {0x2126, U"\u03A9"},          // ohm sign: canonical singleton
        {0xFE58, U"\u2014"},          // small em dash
    });
}

TEST_F(Translit, CuratedSymbols)
{
    expect_answers(answer_kind::symbol, {
        {0x20AC, U"EUR"},
        {0x00A9, U"(C)"},
        {0x00AE, U"(R)"},
        {0x2122, U"TM"},
        {0x30FB, U"\u00B7"},
        {0x2027, U"\u00B7"},
        {0x2022, U"\u00B7"},
        {0x2015, U"\u2014"},
        {0x2013, U"-"},
        {0x2212, U"-"},
        {0x2E3A, U"\u2014\u2014"},
        {0x00A0, U" "},
        {0x2009, U" "},
        {0x202F, U" "},
        {0x22EF, U"\u2026"},
        {0x201E, U"\u201C"},
        {0x301E, U"\u201D"},
        {0x00AB, U"<<"},
        {0x2266, U"\u2264"},
        {0x21D2, U"=>"},
        {0x00A3, U"\uFFE1"},
        {0x2550, U"\u2501"},
    });
}

TEST_F(Translit, InvisibleCharactersAreDropped)
{
    expect_answers(answer_kind::symbol, {
        {0x200B, U""},
        {0x200C, U""},
        {0x200D, U""},
        {0x2060, U""},
        {0xFEFF, U""},
        {0x00AD, U""},
        {0x202E, U""},
        {0xFE0F, U""},
        {0xE0100, U""},
        {0x0301, U""},  // combining acute of decomposed text
    });
}

TEST_F(Translit, NoAnswer)
{
    const unsigned cases[] = {
        0x0000, 0x0041, 0x007F,                   // ASCII
        0x4E2D, 0x00B7, 0x2014, 0x3000, 0x00E0,   // GB2312 has them
        0x00FC, 0x2160, 0xE810, 0xE814, 0xFFE5,
        0x5F8C,                                   // traditional, but GB2312 has it
        0x0378, 0x2FE0, 0xFFFF, 0x10FFFF,         // unassigned
        0xD800, 0xDFFF,                           // surrogates
        0xAC00, 0x1F600, 0xE000,                  // Hangul, emoji, private use
        0x110000, 0x80000000, 0xFFFFFFFF,         // not code points
    };
    for (unsigned u : cases)
        EXPECT_EQ(ask(u).rc, 0) << hex(u);
}

TEST_F(Translit, NullArgumentsGetNoAnswer)
{
    unsigned buf[8];
    std::size_t len = 0;
    const unsigned in = 0x570B;
    EXPECT_EQ(fn_(nullptr, &len, &in), 0);
    EXPECT_EQ(fn_(buf, nullptr, &in), 0);
    EXPECT_EQ(fn_(buf, &len, nullptr), 0);
}

TEST_F(Translit, ExportsNothingButTransliterate)
{
    // cjkv_translit::find(unsigned) and cjkv_translit::kTranslitData.
    EXPECT_EQ(dlsym(handle_, "_ZN13cjkv_translit4findEj"), nullptr);
    EXPECT_EQ(dlsym(handle_, "_ZN13cjkv_translit13kTranslitDataE"), nullptr);
}

// Every code point, and the values just past the last: the exported function
// answers exactly when the table has an entry, with exactly its units.
TEST_F(Translit, LibraryAgreesWithTableForEveryCodePoint)
{
    std::vector<std::string> faults;
    for (unsigned u = 0; u <= 0x110010; ++u) {
        const cjkv_translit::translit_entry *e = cjkv_translit::find(u);
        unsigned buf[8];
        std::size_t len = kLenSentinel;
        const int rc = fn_(buf, &len, &u);
        if (e == nullptr) {
            if (rc != 0)
                faults.push_back(hex(u) + ": answer without a table entry");
            continue;
        }
        const auto want = cjkv_translit::answer(*e);
        if (rc == 0 || len != want.size() * 4 ||
            !std::equal(want.begin(), want.end(), buf, [](std::uint16_t a, unsigned b) { return a == b; }))
            faults.push_back(hex(u) + ": answer differs from the table");
        if (faults.size() >= 10)
            break;
    }
    for (const std::string &f : faults)
        ADD_FAILURE() << f;
}

// The engine abandons an answer with a unit that GB2312 lacks, and never asks
// about a character that GB2312 has.
TEST(TranslitTable, EveryAnswerFitsAndMapsToGb2312)
{
    const auto all = cjkv_translit::entries();
    ASSERT_FALSE(all.empty());
    int faults = 0;
    for (const cjkv_translit::translit_entry &e : all) {
        SCOPED_TRACE(hex(e.code));
        const bool is_char = e.code >= 0x80 && e.code <= 0x10FFFF &&
                             !(e.code >= 0xD800 && e.code <= 0xDFFF);
        EXPECT_TRUE(is_char);
        EXPECT_FALSE(module_maps(e.code)) << "GB2312 has it already";
        EXPECT_LE(e.length, cjkv_translit::kMaxUnits);
        bool units_ok = true;
        for (std::uint16_t u : cjkv_translit::answer(e))
            if (!module_maps(u)) {
                ADD_FAILURE() << "unit " << hex(u) << " has no GB2312 code";
                units_ok = false;
            }
        if (!is_char || module_maps(e.code) || e.length > cjkv_translit::kMaxUnits || !units_ok)
            if (++faults >= 10)
                break;
    }
}

}  // namespace
