// Marker characters carried over from one call that turn out to be text,
// continued by the next call's input: the chunked calls must write what one
// call over the same input writes.  The first case is the input the
// converter fuzzer found (fuzz/corpus/fuzz_converter/regress-carried-marker-
// text-leaves-bogus-prefix): "NI-" then "--E2" restored the byte E2 from
// "I---E2", which is no marker.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"

namespace {

constexpr int BOTH_UNHEX = BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX;

struct Case {
    const char *name;
    int flags;
    std::vector<std::string> chunks;
    std::string want;
};

const Case kCases[] = {
    {"prefix_then_wrong_character", BOTH_UNHEX, {"NI-", "--E2"}, "NI---E2"},
    {"prefix_split_then_wrong_character", BOTH_UNHEX, {"NI", "-", "--E2"}, "NI---E2"},
    {"marker_starting_inside_carried_text", BOTH_UNHEX, {"NI", "L--41"}, "NA"},
    {"carried_text_then_plain_text", BEHAV_ILLEGAL_UNHEX, {"IL-", "xyz"}, "IL-xyz"},
    {"carried_marker_completed", BOTH_UNHEX, {"NI-", "-E", "2"}, "\xE2"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Converts the chunks one call each with ample room, then flushes.
std::string convert(int flags, const std::vector<std::string> &chunks)
{
    void *cd = _icv_open_attr(flags, nullptr);
    EXPECT_NE(cd, (void *)-1);
    std::string out;
    for (const std::string &c : chunks) {
        char buf[64];
        char *ip = const_cast<char *>(c.data());
        char *op = buf;
        size_t il = c.size(), ol = sizeof buf;
        EXPECT_EQ(_icv_iconv(cd, &ip, &il, &op, &ol), 0u) << c;
        EXPECT_EQ(il, 0u);
        out.append(buf, op);
    }
    char buf[16];
    char *op = buf;
    size_t ol = sizeof buf;
    EXPECT_EQ(_icv_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
    out.append(buf, op);
    _icv_close(cd);
    return out;
}

class SplitMarker : public testing::TestWithParam<Case> {};

TEST_P(SplitMarker, ChunkedCallsWriteWhatOneCallWrites)
{
    const Case &c = GetParam();
    std::string whole;
    for (const std::string &s : c.chunks)
        whole += s;
    EXPECT_EQ(convert(c.flags, {whole}), c.want);
    EXPECT_EQ(convert(c.flags, c.chunks), c.want);
}

INSTANTIATE_TEST_SUITE_P(Regression, SplitMarker, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

} // namespace
