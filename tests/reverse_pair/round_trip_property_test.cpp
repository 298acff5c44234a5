// The lossless round trip through markers: any byte string X without
// literal marker text, converted from UTF-8 to GB2312 with BEHAV_ILLEGAL_HEX |
// BEHAV_NONID_HEX and back with BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX, is X
// again byte for byte, in any chunking and output room.  Invalid UTF-8,
// overlong forms, characters GB2312 lacks and NULs included.
//
// A character cut off by the end of X is no illegal input to a converter
// that is not one-shot (it waits for the rest); its caller writes the
// markers for it, as icvconv does.
#include <errno.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunked_conversion.h"
#include "pair_support.h"

using namespace icv_test;

namespace {

constexpr int MARK = BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX;
constexpr int RESTORE = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// IL-- or NI-- followed by two hexadecimal digits of either case.
bool has_marker_text(const std::string &s)
{
    for (size_t i = 0; i + 6 <= s.size(); i++)
        if ((s.compare(i, 4, "IL--") == 0 || s.compare(i, 4, "NI--") == 0) &&
            is_hex_digit(s[i + 4]) && is_hex_digit(s[i + 5]))
            return true;
    return false;
}

struct Trip {
    std::string there; // the GB2312 text with markers
    ConversionRun forward, back;
};

// The forward conversion in chunks; a cut-off end gets the caller's markers.
Trip round_trip(const std::string &x, Entry entry, std::mt19937 &rng)
{
    Trip t;
    t.forward = convert_chunked(main_module(), MARK, entry, x, rng);
    t.there = t.forward.out;
    if (t.forward.stop == EINVAL)
        t.there += il_markers(t.forward.unconsumed);
    t.back = convert_chunked(reverse_module(), RESTORE, entry, t.there, rng);
    return t;
}

std::string failure_report(const std::string &x, const Trip &t)
{
    std::ostringstream s;
    s << "X \"" << show(x) << "\"\n  GB2312 \"" << show(t.there) << "\"\n  back \""
      << show(t.back.out) << "\"\n  forward: " << describe(t.forward) << "\n  back: " << describe(t.back);
    return s.str();
}

bool round_trips(const std::string &x, const Trip &t)
{
    return (t.forward.stop == 0 || t.forward.stop == EINVAL) && t.forward.flush_err == 0 &&
           t.back.stop == 0 && t.back.flush_err == 0 && t.back.out == x;
}

class RoundTrip : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override
    {
        require_reverse_module();
        ASSERT_EQ(main_module().error, "");
    }
};

// Named inputs, each once in one call and in chunks.
struct Example {
    const char *name;
    std::string x;
};
const Example kExamples[] = {
    {"text", "a" + hx("E4 B8 AD") + "b"},
    {"illegal_byte", "a" + hx("FF") + "b"},
    {"broken_sequence", hx("E4 41 42")},
    {"lone_continuation_bytes", hx("80 BF")},
    {"overlong_slash", hx("E0 80 AF")},
    {"overlong_dots", hx("E0 80 AE E0 80 AE E0 80 AF F0 80 80 BC")},
    {"overlong_nul", hx("C0 80 E0 80 80")},
    {"overlong_dashes_around_digits", "IL" + hx("E0 80 AD E0 80 AD") + "41"},
    {"missing_in_gb2312", hx("C3 A4 E2 82 AC E3 83 BB E2 80 95")},
    {"own_rows", hx("C2 B7 E2 80 94 EE A0 90")},
    {"astral_surrogate_and_beyond", hx("F0 9F 98 80 ED A0 80 F4 90 80 80 EF BF BF")},
    {"five_and_six_byte_forms", hx("F8 88 80 80 80 FC 84 80 80 80 80")},
    {"nuls", std::string("\0a\0\0", 4)},
    {"cut_off_end", "a" + hx("E4 B8")},
    {"cut_off_four_byte_end", hx("F0 9F 98")},
    {"prefix_then_illegal_byte", "IL-" + hx("FF") + "-41"},
    {"prefix_then_missing_character", "NI--4" + hx("C3 A4") + "1"},
    {"prefix_at_the_end", "xyzIL--4"},
    {"lower_case_prefix", "il--41ni--ff"},
};

TEST_P(RoundTrip, Examples)
{
    for (const Example &e : kExamples) {
        ASSERT_FALSE(has_marker_text(e.x)) << e.name;
        for (unsigned seed = 0; seed < 20; seed++) {
            std::mt19937 rng(seed);
            const Trip t = round_trip(e.x, GetParam(), rng);
            if (!round_trips(e.x, t)) {
                ADD_FAILURE() << e.name << ", seed " << seed << ": " << failure_report(e.x, t);
                break;
            }
        }
    }
}

// Pieces of UTF-8, valid and not, and of marker text.
const std::vector<std::string> &pieces()
{
    static const std::vector<std::string> p = {
        "a", "z", " ", "\n", std::string(1, '\0'), "I", "L", "N", "-", "IL", "IL-", "IL--", "NI--",
        "IL--4", "NI--e", "il--41", "4", "1", "f", "F", "c", "G",
        hx("E4 B8 AD"), hx("E5 95 8A"), hx("C2 B7"), hx("E2 80 94"), hx("EE A0 90"), hx("E3 80 80"),
        hx("C3 A4"), hx("E2 82 AC"), hx("E3 83 BB"), hx("F0 9F 98 80"), hx("F4 8F BF BF"),
        hx("ED A0 80"), hx("EF BF BE"), hx("F4 90 80 80"), hx("F8 88 80 80 80"),
        hx("FC 84 80 80 80 80"), hx("C0 80"), hx("C1 BF"), hx("E0 80 80"), hx("E0 80 AF"),
        hx("E0 9F BF"), hx("F0 8F BF BF"), hx("F8 80 80 80 80"), hx("FC 80 80 80 80 80"),
        hx("FF"), hx("FE"), hx("80"), hx("BF"), hx("C3"), hx("E4"), hx("E4 B8"), hx("F0 9F 98"),
    };
    return p;
}

std::string random_x(std::mt19937 &rng)
{
    std::uniform_int_distribution<size_t> count(0, 30), pick(0, pieces().size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution raw(0.1);
    std::string x;
    for (size_t n = count(rng); n > 0; n--)
        x += raw(rng) ? std::string(1, (char)byte(rng)) : pieces()[pick(rng)];
    return x;
}

// Every case runs even after a failure, so that the sanitizers see them all;
// the first failing one is reported in full.
TEST_P(RoundTrip, AnyBytesWithoutMarkerTextComeBack)
{
    const unsigned cases = property_cases(3000);
    unsigned failures = 0, ran = 0;
    std::string first;
    for (unsigned seed = 1; ran < cases; seed++) {
        std::mt19937 rng(seed);
        const std::string x = random_x(rng);
        if (has_marker_text(x))
            continue;
        ran++;
        const Trip t = round_trip(x, GetParam(), rng);
        if (round_trips(x, t) || failures++ > 0)
            continue;
        first = "seed " + std::to_string(seed) + ": " + failure_report(x, t);
    }
    EXPECT_EQ(failures, 0u) << "of " << cases << " cases; the first:\n" << first;
}

INSTANTIATE_TEST_SUITE_P(Entries, RoundTrip, testing::ValuesIn(ALL_ENTRIES),
                         entry_test_name);

} // namespace
