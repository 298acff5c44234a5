// Each module's binding of its fast path, through the module as the iconv
// framework loads it, against a copy of the same module loaded with
// ICV_KERNEL=none (every character through the step).  The kernels' results
// are the step's, so a binding that converted nothing would pass every
// differential test; it shows only in time: plain text must convert at
// least twice as fast as through the step (about 10 times in an optimised
// build, 4 times under AddressSanitizer).  And the binding keeps the
// converter's NUL rule: a one-shot conversion stops at a NUL as the step
// does, where a stream converts it as text.
#include <time.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "fastpath_inputs.h"

namespace {

using namespace fastpath_test;

// Lines of ASCII and three-byte characters GB2312 has, in UTF-8.
std::string plain_utf8(size_t size)
{
    const Repertoire &rep = repertoire();
    std::string text;
    for (size_t line = 0; text.size() < size; line++) {
        text += "line " + std::to_string(line) + ": ";
        for (size_t c = 0; c < 24; c++) {
            const Bytes b = utf8_of(rep.mapped3[(line * 24 + c) * 37 % rep.mapped3.size()]);
            text.append(b.begin(), b.end());
        }
        text += "\n";
    }
    return text;
}

// The same text in GB2312.
std::string plain_gb2312(size_t size)
{
    const std::string utf8 = plain_utf8(size);
    const Module &m = module_without_fast_path();
    converter_state *st = (converter_state *)m.open_attr(0, nullptr);
    std::string out(utf8.size(), '\0');
    char *ip = (char *)utf8.data(), *op = out.data();
    size_t il = utf8.size(), ol = out.size();
    EXPECT_EQ(m.iconv(st, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(il, 0u);
    m.close(st);
    out.resize(out.size() - ol);
    return out;
}

struct Direction {
    const char *name;
    const char *module;
    std::string (*text)(size_t);
};

void PrintTo(const Direction &d, std::ostream *os) { *os << d.name; }

const Direction directions[] = {{"Utf8ToGb2312", ICV_FASTPATH_MODULE_PATH, &plain_utf8},
                                {"Gb2312ToUtf8", ICV_TEST_REVERSE_MODULE_PATH, &plain_gb2312}};

class ModuleBinding : public testing::TestWithParam<Direction> {
protected:
    const Module &fast() const { return loaded_or_abort(GetParam().module); }
    const Module &stepwise() const { return module_without_fast_path(GetParam().module); }
};

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The least CPU time of a few conversions of all of `text` by one converter
// of m, and what it wrote.
double conversion_time(const Module &m, const std::string &text, std::string &out)
{
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        converter_state *st = (converter_state *)m.open_attr(0, nullptr);
        out.assign(2 * text.size(), '\0');
        char *ip = (char *)text.data(), *op = out.data();
        size_t il = text.size(), ol = out.size();
        const double start = cpu_seconds();
        const size_t result = m.iconv(st, &ip, &il, &op, &ol);
        best = std::min(best, cpu_seconds() - start);
        m.close(st);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(il, 0u);
        out.resize(out.size() - ol);
    }
    return best;
}

TEST_P(ModuleBinding, HandsPlainTextToTheKernel)
{
    const std::string text = GetParam().text(1 << 20);
    std::string fast_out, stepwise_out;
    const double fast_time = conversion_time(fast(), text, fast_out);
    const double stepwise_time = conversion_time(stepwise(), text, stepwise_out);
    EXPECT_EQ(fast_out, stepwise_out);
    printf("%zu bytes: %.2f ms with the fast path, %.2f ms through the step\n", text.size(),
           fast_time * 1e3, stepwise_time * 1e3);
    EXPECT_LT(2 * fast_time, stepwise_time);
}

TEST_P(ModuleBinding, KeepsTheNulRuleOfOneShotConversions)
{
    const std::string line = GetParam().text(200);
    const std::string in = line + std::string(1, '\0') + line;
    for (int flags : {0, (int)BEHAV_SKIP_NUL}) {
        const icv_test::Outcome fast = icv_test::iconvstr(this->fast(), in, 4 * in.size(), flags);
        EXPECT_EQ(fast, icv_test::iconvstr(stepwise(), in, 4 * in.size(), flags))
            << "flags " << flags;
        EXPECT_GE(fast.out.size(), line.size() / 2) << "flags " << flags;
    }
    // A stream takes the NUL as text.
    std::string fast_out, stepwise_out;
    conversion_time(fast(), in, fast_out);
    conversion_time(stepwise(), in, stepwise_out);
    EXPECT_EQ(fast_out, stepwise_out);
    EXPECT_NE(fast_out.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleBinding, testing::ValuesIn(directions),
                         [](const testing::TestParamInfo<Direction> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
