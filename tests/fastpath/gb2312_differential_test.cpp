// GB2312%UTF-8.so's own conversion (the loop bound to its descriptors, with
// the fast path in front of it) against the engine's generic loop, both
// reached through the module's exports: call by call, over random input in
// random pieces and output room, under each flag, the two must agree in
// everything the caller sees.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "module_harness.h"

namespace {

using namespace icv_test;

std::string random_input(std::mt19937 &rng)
{
    auto below = [&rng](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    std::string in;
    const unsigned pieces = below(80);
    for (unsigned k = 0; k < pieces; k++) {
        const unsigned kind = below(100);
        if (kind < 50) { // a code of rows B0..F7, assigned or not
            in += (char)(0xB0 + below(0x48));
            in += (char)(0xA1 + below(94));
        } else if (kind < 60) { // rows A1..AF: symbols, Greek, Cyrillic, gaps
            in += (char)(0xA1 + below(15));
            in += (char)(0xA1 + below(94));
        } else if (kind < 85) {
            in += (char)below(0x80);
        } else if (kind < 88) {
            in += "IL--";
            in += "0123456789ABCDEFG"[below(17)];
        } else {
            in += (char)(0x80 + below(0x80));
        }
    }
    return in;
}

TEST(Gb2312FastPathDifferential, CallByCallAsTheGenericLoop)
{
    const Module &m = load_module(ICV_TEST_REVERSE_MODULE_PATH);
    ASSERT_EQ(m.error, "");
    const int flag_sets[] = {0,
                             BEHAV_ILLEGAL_SUBST,
                             BEHAV_ILLEGAL_DISCARD,
                             BEHAV_ILLEGAL_HEX,
                             BEHAV_SKIP_NUL | BEHAV_NONID_HEX,
                             BEHAV_ILLEGAL_UNHEX | BEHAV_ILLEGAL_SUBST};
    std::mt19937 rng(17);
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    long calls = 0;
    for (int n = 0; n < 1500 && !HasFailure(); n++) {
        const std::string in = random_input(rng);
        const int flags = flag_sets[below(std::size(flag_sets))];
        Converter bound(m, flags, Entry::icv_iconv), generic(m, flags, Entry::generic_iconv);
        size_t pos = 0;
        for (int call = 0; call < 200 && pos < in.size(); call++) {
            const size_t len = 1 + below(in.size() - pos);
            const size_t room = below(4) == 0 ? below(8) : 3 * len + 8;
            const std::string piece = in.substr(pos, len);
            const Outcome a = bound.convert(piece, room);
            const Outcome b = generic.convert(piece, room);
            calls++;
            ASSERT_EQ(a, b) << "flags " << flags << ", input " << show(in) << ", from " << pos
                            << ", " << len << " bytes, room " << room;
            if (a.err == EILSEQ)
                break;
            pos += len - a.in_left;
        }
        errno = 0;
        const Outcome fa = bound.flush(64);
        errno = 0;
        const Outcome fb = generic.flush(64);
        EXPECT_EQ(fa, fb) << "flush, flags " << flags << ", input " << show(in);
    }
    printf("%ld calls compared\n", calls);
}

} // namespace
