// Converting in one call with ample room must give what converting the same
// input in random chunks with random output room gives, as a caller would do
// it: each E2BIG repeated with more room, the unconsumed tail of an EINVAL
// chunk put in front of the next chunk.  Inputs are rich in marker fragments,
// so that markers are split across calls in every way.
#include <cerrno>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_harness.h"

using namespace icv_test;

namespace {

// A converter with the "ae" transliteration double, so that BEHAV_TRANSLIT
// has something to do.
const Module &module() { return load_module(ICV_TEST_MODULE_AE); }

const std::vector<std::string> &fragments()
{
    static const std::vector<std::string> f = {
        "I", "L", "-", "N", "IL", "IL-", "IL--", "NI", "NI-", "NI--", "IL--4", "NI--e",
        "IL--41", "NI--d6", "IL--fF", "0", "7", "9", "A", "F", "a", "c", "f", "G", "g", "x", " ",
        std::string(1, '\0'), hx("FF"), hx("FE"), hx("80"), hx("C0"), hx("E4"), hx("F0 9F"),
        hx("C3 A9"), hx("E4 B8 AD"), hx("C3 A4"), hx("E2 82 AC"), hx("F0 9F 98 80"),
        hx("FC 84 80 80 80 80"),
    };
    return f;
}

std::string random_input(std::mt19937 &rng)
{
    const size_t n = std::uniform_int_distribution<size_t>(0, 24)(rng);
    std::uniform_int_distribution<size_t> pick(0, fragments().size() - 1);
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += fragments()[pick(rng)];
    return s;
}

int random_flags(std::mt19937 &rng)
{
    std::bernoulli_distribution often(0.7), sometimes(0.25);
    int flags = 0;
    if (often(rng))
        flags |= BEHAV_ILLEGAL_UNHEX;
    if (often(rng))
        flags |= BEHAV_NONID_UNHEX;
    for (int bit : {BEHAV_SKIP_NUL, BEHAV_ILLEGAL_SUBST, BEHAV_ILLEGAL_DISCARD, BEHAV_ILLEGAL_HEX,
                    BEHAV_NONID_DISCARD, BEHAV_NONID_HEX, BEHAV_TRANSLIT})
        if (sometimes(rng))
            flags |= bit;
    return flags;
}

struct Outcomes {
    std::string out;
    size_t count = 0;     // non-identical bytes of all the input consumed
    int stop = 0;         // EILSEQ or EINVAL when the input was not used up
    size_t unconsumed = 0;
    std::string trace;
};

size_t ample(std::string_view in) { return in.size() * 8 + 64; }

// Non-identical bytes in bytes that a conversion consumed: what a failed
// call counted but could not return.  The bytes are whole characters, or the
// start of a sequence that the byte after it broke: illegal input, which
// counts nothing.  An FF after them breaks such a start here too, and is
// itself illegal input, dropped like the rest.
size_t count_of(std::string_view bytes)
{
    static Converter counter(module(), BEHAV_NONID_DISCARD | BEHAV_ILLEGAL_DISCARD);
    if (bytes.empty())
        return 0;
    const std::string broken = std::string(bytes) + hx("FF");
    const Outcome o = counter.convert(broken, broken.size());
    EXPECT_NE(o.result, FAIL) << show(bytes);
    EXPECT_EQ(o.in_left, 0u) << show(bytes);
    return o.result;
}

Outcomes whole(int flags, Entry entry, const std::string &in)
{
    Outcomes r;
    Converter cv(module(), flags, entry);
    const Outcome o = cv.convert(in, ample(in));
    EXPECT_NE(o.err, E2BIG) << "room was not ample";
    r.out = o.out;
    if (o.result == FAIL) {
        r.stop = o.err;
        r.unconsumed = o.in_left;
    } else {
        r.count = o.result;
    }
    errno = 0;
    const Outcome f = cv.flush(64);
    EXPECT_EQ(f.result, 0u);
    r.out += f.out;
    return r;
}

Outcomes chunked(int flags, Entry entry, const std::string &in, std::mt19937 &rng)
{
    Outcomes r;
    std::ostringstream trace;
    Converter cv(module(), flags, entry);
    std::uniform_int_distribution<size_t> chunk_size(0, 7), room_size(0, 12);

    std::string carry;
    size_t pos = 0;
    while (pos < in.size() || !carry.empty()) {
        const size_t n = std::min(chunk_size(rng), in.size() - pos);
        if (n == 0 && pos == in.size())
            break; // only an incomplete tail is left
        std::string buf = carry + in.substr(pos, n);
        pos += n;
        carry.clear();
        size_t room = room_size(rng);
        for (;;) {
            const Outcome o = cv.convert(buf, room);
            trace << " [" << show(buf) << " room " << room << " -> ";
            PrintTo(o, &trace);
            trace << "]";
            r.out += o.out;
            const size_t consumed = buf.size() - o.in_left;
            if (o.result != FAIL) {
                r.count += o.result;
                break;
            }
            r.count += count_of(std::string_view(buf).substr(0, consumed));
            buf.erase(0, consumed);
            if (o.err == E2BIG && room < 1024) {
                room = room * 2 + 1;
                continue;
            }
            if (o.err == EINVAL) {
                carry = buf;
                break;
            }
            r.stop = o.err;
            r.unconsumed = buf.size() + (in.size() - pos);
            r.trace = trace.str();
            pos = in.size();
            break;
        }
        if (r.stop != 0)
            break;
    }
    if (r.stop == 0 && !carry.empty()) {
        r.stop = EINVAL;
        r.unconsumed = carry.size();
    }

    size_t room = room_size(rng) / 2;
    for (;;) {
        errno = 0;
        const Outcome f = cv.flush(room);
        trace << " [flush room " << room << " -> ";
        PrintTo(f, &trace);
        trace << "]";
        r.out += f.out;
        if (f.result != FAIL)
            break;
        EXPECT_EQ(f.err, E2BIG);
        EXPECT_EQ(f.out, "");
        if (room >= 1024)
            break;
        room = room * 2 + 1;
    }
    r.trace = trace.str();
    return r;
}

class ChunkingProperty : public testing::TestWithParam<Entry> {
protected:
    void SetUp() override { ASSERT_EQ(module().error, ""); }
};

// Every case runs even after a failure, so that the sanitizers see them all;
// the first failing case is reported in full.
TEST_P(ChunkingProperty, ChunksGiveWhatOneCallGives)
{
    const unsigned CASES = getenv("ICV_PROPERTY_CASES") ? (unsigned)atoi(getenv("ICV_PROPERTY_CASES")) : 5000;
    unsigned failures = 0;
    std::string first_failure;
    for (unsigned seed = 1; seed <= CASES; seed++) {
        std::mt19937 rng(seed);
        const std::string in = random_input(rng);
        const int flags = random_flags(rng);
        const Outcomes one = whole(flags, GetParam(), in);
        const Outcomes many = chunked(flags, GetParam(), in, rng);
        const bool same = many.out == one.out && many.stop == one.stop &&
                          many.unconsumed == one.unconsumed &&
                          (one.stop != 0 || many.count == one.count);
        if (same || failures++ > 0)
            continue;
        std::ostringstream s;
        s << "seed " << seed << ", flags 0x" << std::hex << flags << std::dec << ", input \""
          << show(in) << "\"\n"
          << "one call: out \"" << show(one.out) << "\", count " << one.count << ", stop "
          << one.stop << ", unconsumed " << one.unconsumed << "\n"
          << "chunks:   out \"" << show(many.out) << "\", count " << many.count << ", stop "
          << many.stop << ", unconsumed " << many.unconsumed << "\n"
          << "chunked calls:" << many.trace;
        first_failure = s.str();
    }
    EXPECT_EQ(failures, 0u) << "of " << CASES << " cases; the first:\n" << first_failure;
}

INSTANTIATE_TEST_SUITE_P(Entries, ChunkingProperty, testing::ValuesIn(ALL_ENTRIES),
                         [](const testing::TestParamInfo<Entry> &i) {
                             return std::string(entry_name(i.param));
                         });

} // namespace
