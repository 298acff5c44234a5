// Transliteration through test doubles of the library.  Each copy of the
// module loads its own double, which counts its loads and calls.
#include <dlfcn.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

constexpr int TRANSLIT = BEHAV_TRANSLIT;

struct Library {
    const char *name;
    const char *module; // the module copy that loads the double
    const char *path;   // the double itself; null when there is none
};

const Library AE{"ae", ICV_TEST_MODULE_AE, ICV_TEST_DOUBLE_AE};
const Library E_ACUTE{"e_acute", ICV_TEST_MODULE_E_ACUTE, ICV_TEST_DOUBLE_E_ACUTE};
const Library EMPTY{"empty", ICV_TEST_MODULE_EMPTY, ICV_TEST_DOUBLE_EMPTY};
const Library A_UMLAUT{"a_umlaut", ICV_TEST_MODULE_A_UMLAUT, ICV_TEST_DOUBLE_A_UMLAUT};
const Library NONE{"none", ICV_TEST_MODULE_NONE, ICV_TEST_DOUBLE_NONE};
const Library LONG{"long", ICV_TEST_MODULE_LONG, ICV_TEST_DOUBLE_LONG};
const Library RAGGED{"ragged", ICV_TEST_MODULE_RAGGED, ICV_TEST_DOUBLE_RAGGED};
const Library ABSENT{"absent", ICV_TEST_MODULE_ABSENT, nullptr};

struct Counters {
    int loads;
    int calls;
    unsigned last_char;
};

// The double's counters if it is loaded at the moment; loads it not.
std::optional<Counters> probe(const Library &lib)
{
    void *h = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (h == nullptr)
        return std::nullopt;
    auto loads = reinterpret_cast<int (*)()>(dlsym(h, "translit_double_loads"));
    auto calls = reinterpret_cast<int (*)()>(dlsym(h, "translit_double_calls"));
    auto last = reinterpret_cast<unsigned (*)()>(dlsym(h, "translit_double_last_char"));
    EXPECT_TRUE(loads && calls && last) << lib.path;
    Counters c{loads ? loads() : -1, calls ? calls() : -1, last ? last() : 0};
    dlclose(h);
    return c;
}

int calls_of(const Library &lib)
{
    const std::optional<Counters> c = probe(lib);
    EXPECT_TRUE(c.has_value()) << lib.name << " is not loaded";
    return c ? c->calls : -1;
}

bool mapped(const char *path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

const std::string AUML = hx("C3 A4");    // U+00E4, not in GB2312
const std::string EURO = hx("E2 82 AC"); // U+20AC, not in GB2312
const std::string EMOJI = hx("F0 9F 98 80");

struct Case {
    const char *name;
    const Library *lib;
    int flags;
    std::string in;
    Outcome expected;
    int calls;          // calls of the function during the conversion
    unsigned last_char; // what it was last asked about, when called
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Translit : public testing::TestWithParam<std::tuple<Case, Entry>> {};

TEST_P(Translit, Converts)
{
    const auto &[c, entry] = GetParam();
    const Module &m = load_module(c.lib->module);
    ASSERT_EQ(m.error, "");
    Converter cv(m, c.flags, entry);
    ASSERT_TRUE(cv.opened());
    EXPECT_EQ(cv.convert(c.in, 20), c.expected) << "input " << show(c.in);
    if (c.lib->path != nullptr) {
        const std::optional<Counters> after = probe(*c.lib);
        ASSERT_TRUE(after.has_value()) << "the double is not loaded while a converter is open";
        EXPECT_EQ(after->calls, c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(after->last_char, c.last_char);
        }
    }
}

const Case cases[] = {
    {"ae_for_u00e4", &AE, TRANSLIT, AUML, ok(2, "ae", 18), 1, 0xE4},
    {"ae_between_text", &AE, TRANSLIT, "x" + AUML + "y" + AUML, ok(4, "xaeyae", 14), 2, 0xE4},
    {"ae_declines_others", &AE, TRANSLIT, EURO, ok(3, "?", 19), 1, 0x20AC},
    {"ae_without_flag", &AE, 0, AUML, ok(2, "?", 19), 0, 0},
    {"e_acute", &E_ACUTE, TRANSLIT, AUML, ok(2, hx("A8 A6"), 18), 1, 0xE4},
    {"e_acute_for_u1f600", &E_ACUTE, TRANSLIT, EMOJI, ok(4, hx("A8 A6"), 18), 1, 0x1F600},
    {"empty_drops", &EMPTY, TRANSLIT, AUML, ok(2, "", 20), 1, 0xE4},
    {"empty_between_text", &EMPTY, TRANSLIT, "a" + AUML + "b", ok(2, "ab", 18), 1, 0xE4},
    // One unit without equivalent spoils the whole answer.
    {"a_umlaut", &A_UMLAUT, TRANSLIT, AUML, ok(2, "?", 19), 1, 0xE4},
    {"none", &NONE, TRANSLIT, AUML, ok(2, "?", 19), 1, 0xE4},
    // The answer may fill the 8-unit buffer, never more.
    {"long_36_bytes", &LONG, TRANSLIT, AUML, ok(2, "?", 19), 1, 0xE4},
    {"long_32_bytes", &LONG, TRANSLIT, EURO, ok(3, "abcdefgh", 12), 1, 0x20AC},
    {"ragged_length", &RAGGED, TRANSLIT, AUML, ok(2, "?", 19), 1, 0xE4},
    {"no_library", &ABSENT, TRANSLIT, AUML, ok(2, "?", 19), 0, 0},

    // Never asked for characters that map, for illegal input or restored markers.
    {"mapped_characters", &E_ACUTE, TRANSLIT,
     "a" + hx("E4 B8 AD C3 A9") + std::string(1, '\0'),
     ok(0, "a" + hx("D6 D0 A8 A6") + std::string(1, '\0'), 14), 0, 0},
    {"illegal_input", &E_ACUTE, TRANSLIT | BEHAV_ILLEGAL_SUBST, hx("FF E4 41"), ok(0, "??A", 17),
     0, 0},
    {"restored_marker", &E_ACUTE, TRANSLIT | BEHAV_NONID_UNHEX, "NI--C3NI--A4", ok(0, AUML, 18), 0,
     0},
    // Discard and hex come first.
    {"discard_first", &E_ACUTE, TRANSLIT | BEHAV_NONID_DISCARD, AUML, ok(2, "", 20), 0, 0},
    {"hex_first", &E_ACUTE, TRANSLIT | BEHAV_NONID_HEX, AUML, ok(2, "NI--C3NI--A4", 8), 0, 0},
    {"discard_hex_first", &E_ACUTE, TRANSLIT | BEHAV_NONID_DISCARD | BEHAV_NONID_HEX, AUML,
     ok(2, "", 20), 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Doubles, Translit,
                         testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(ALL_ENTRIES)),
                         [](const testing::TestParamInfo<std::tuple<Case, Entry>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    entry_name(std::get<1>(i.param));
                         });

class TranslitCalls : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { ASSERT_EQ(load_module(AE.module).error, ""); }
    const Module &m() { return load_module(AE.module); }
};

// The answer that did not fit is asked for again by the next call.
TEST_P(TranslitCalls, CalledAgainAfterE2big)
{
    Converter cv(m(), TRANSLIT, GetParam());
    EXPECT_EQ(cv.convert(AUML, 1), fail(E2BIG, "", 2, 1));
    EXPECT_EQ(calls_of(AE), 1);
    EXPECT_EQ(cv.convert("x" + AUML, 2), fail(E2BIG, "x", 2, 1));
    EXPECT_EQ(calls_of(AE), 2);
    EXPECT_EQ(cv.convert(AUML, 2), ok(2, "ae", 0));
    EXPECT_EQ(calls_of(AE), 3);
}

// The function is looked up at open whatever the flags; the flag alone decides.
TEST_P(TranslitCalls, FlagSetAfterOpen)
{
    Converter cv(m(), 0, GetParam());
    EXPECT_EQ(cv.convert(AUML, 4), ok(2, "?", 3));
    int on = 1;
    ASSERT_EQ(cv.ctl(CTL_SET_TRANSLIT, &on), 0);
    EXPECT_EQ(cv.convert(AUML, 4), ok(2, "ae", 2));
    int off = 0;
    ASSERT_EQ(cv.ctl(CTL_SET_TRANSLIT, &off), 0);
    EXPECT_EQ(cv.convert(AUML, 4), ok(2, "?", 3));
    EXPECT_EQ(calls_of(AE), 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, TranslitCalls, testing::ValuesIn(ALL_ENTRIES),
                         [](const testing::TestParamInfo<Entry> &i) {
                             return std::string(entry_name(i.param));
                         });

// Each converter loads the library when it opens and unloads it when it closes.
TEST(TranslitLibrary, LoadedPerConverterAndUnloadedAtClose)
{
    const Module &m = load_module(AE.module);
    ASSERT_EQ(m.error, "");
    ASSERT_FALSE(probe(AE).has_value()) << "loaded before any converter";
    EXPECT_FALSE(mapped(AE.path));

    void *a = m.open_attr(TRANSLIT, nullptr);
    ASSERT_NE(a, (void *)-1);
    std::optional<Counters> c = probe(AE);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->loads, 1);
    EXPECT_TRUE(mapped(AE.path));

    void *b = m.open();
    ASSERT_NE(b, (void *)-1);
    {
        // Using it loads nothing more.
        char in[] = "\xC3\xA4\xC3\xA4";
        char out[8];
        char *inp = in, *outp = out;
        size_t in_left = 4, out_left = sizeof out;
        EXPECT_EQ(m.iconv(a, &inp, &in_left, &outp, &out_left), 4u);
        EXPECT_EQ(std::string(out, sizeof out - out_left), "aeae");
    }
    c = probe(AE);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->loads, 1);
    EXPECT_EQ(c->calls, 2);

    // Either converter keeps it loaded; closing both unloads it.
    m.close(a);
    EXPECT_TRUE(probe(AE).has_value()) << "unloaded while another converter uses it";
    m.close(b);
    EXPECT_FALSE(probe(AE).has_value()) << "still loaded after every converter closed";
    EXPECT_FALSE(mapped(AE.path));

    // A new converter loads it afresh.
    void *d = m.open();
    ASSERT_NE(d, (void *)-1);
    c = probe(AE);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->loads, 1);
    EXPECT_EQ(c->calls, 0);
    m.close(d);
    EXPECT_FALSE(probe(AE).has_value());
}

// The one-shot conversion opens and closes a converter of its own.
TEST(TranslitLibrary, OneShotLeavesNothingLoaded)
{
    const Module &m = load_module(AE.module);
    ASSERT_EQ(m.error, "");
    ASSERT_FALSE(probe(AE).has_value());
    // Its converter cannot have BEHAV_TRANSLIT.
    EXPECT_EQ(iconvstr(m, AUML, 4, -1), ok(2, "?", 3));
    EXPECT_FALSE(probe(AE).has_value());
    EXPECT_FALSE(mapped(AE.path));
}

// A converter works the same whether or not its library exists.
TEST(TranslitLibrary, MissingLibraryIsNoError)
{
    const Module &m = load_module(ABSENT.module);
    ASSERT_EQ(m.error, "");
    Converter cv(m, TRANSLIT);
    ASSERT_TRUE(cv.opened());
    int value = 0;
    EXPECT_EQ(cv.ctl(CTL_GET_TRANSLIT, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(cv.convert("a" + AUML + EURO, 10), ok(5, "a??", 7));
}

} // namespace
