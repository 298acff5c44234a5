// The reverse module alone: converting GB2312 input in random chunks with
// random output room gives what one call with ample room gives, under random
// flags.  Inputs are rich in marker fragments, illegal bytes, codes without
// a character and first bytes cut off by a chunk.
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

const std::vector<std::string> &pieces()
{
    static const std::vector<std::string> p = {
        "a", " ", "\n", std::string(1, '\0'), "I", "L", "N", "-", "IL", "IL-", "IL--", "NI", "NI--",
        "IL--4", "NI--e", "IL--41", "NI--d6", "IL--fF", "NI--E4NI--B8NI--AD", "0", "9", "A", "f", "G",
        hx("D6 D0"), hx("B0 A1"), hx("A1 A1"), hx("A1 A4"), hx("A1 AA"), hx("D7 FA"), hx("D7 FE"),
        hx("F7 FE"), hx("AA A1"), hx("A2 A1"), hx("D6"), hx("D6 41"), hx("F7"), hx("A1"),
        hx("80"), hx("A0"), hx("F8"), hx("FE"), hx("FF"),
    };
    return p;
}

std::string random_input(std::mt19937 &rng)
{
    std::uniform_int_distribution<size_t> count(0, 24), pick(0, pieces().size() - 1);
    std::string s;
    for (size_t n = count(rng); n > 0; n--)
        s += pieces()[pick(rng)];
    return s;
}

int random_flags(std::mt19937 &rng)
{
    std::bernoulli_distribution often(0.6), sometimes(0.25);
    int flags = 0;
    for (unsigned bit : {BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_UNHEX})
        if (often(rng))
            flags |= (int)bit;
    for (unsigned bit : {BEHAV_SKIP_NUL, BEHAV_ILLEGAL_SUBST, BEHAV_ILLEGAL_DISCARD,
                         BEHAV_ILLEGAL_HEX, BEHAV_NONID_DISCARD, BEHAV_NONID_HEX, BEHAV_TRANSLIT})
        if (sometimes(rng))
            flags |= (int)bit;
    return flags;
}

class ReverseChunking : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { require_reverse_module(); }
};

// Every case runs even after a failure; the first failing one is reported
// in full.
TEST_P(ReverseChunking, ChunksGiveWhatOneCallGives)
{
    const unsigned cases = property_cases(3000);
    unsigned failures = 0;
    std::string first;
    for (unsigned seed = 1; seed <= cases; seed++) {
        std::mt19937 rng(seed);
        const std::string in = random_input(rng);
        const int flags = random_flags(rng);
        const ConversionRun one = convert_whole(reverse_module(), flags, GetParam(), in);
        const ConversionRun many = convert_chunked(reverse_module(), flags, GetParam(), in, rng);
        if (same_run(one, many) || failures++ > 0)
            continue;
        std::ostringstream s;
        s << "seed " << seed << ", flags 0x" << std::hex << flags << std::dec << ", input \""
          << show(in) << "\"\n  one call: " << describe(one) << "\n  chunks:   " << describe(many);
        first = s.str();
    }
    EXPECT_EQ(failures, 0u) << "of " << cases << " cases; the first:\n" << first;
}

INSTANTIATE_TEST_SUITE_P(Entries, ReverseChunking, testing::ValuesIn(ALL_ENTRIES),
                         entry_test_name);

} // namespace
