// Each module's binding of its fast path, through the module as the iconv
// framework loads it, against a copy of the same module loaded with
// ICV_KERNEL=none (every character through the step): the binding keeps the
// converter's NUL rule, a one-shot conversion stops at a NUL as the step
// does, where a stream converts it as text.  That the binding hands text to
// the kernel at all shows only in the work done (binding_work_test.py).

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

// What one converter of m writes for all of `text`.
void convert_all(const Module &m, const std::string &text, std::string &out)
{
    converter_state *st = (converter_state *)m.open_attr(0, nullptr);
    out.assign(2 * text.size(), '\0');
    char *ip = (char *)text.data(), *op = out.data();
    size_t il = text.size(), ol = out.size();
    const size_t result = m.iconv(st, &ip, &il, &op, &ol);
    m.close(st);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(il, 0u);
    out.resize(out.size() - ol);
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
    convert_all(fast(), in, fast_out);
    convert_all(stepwise(), in, stepwise_out);
    EXPECT_EQ(fast_out, stepwise_out);
    EXPECT_NE(fast_out.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleBinding, testing::ValuesIn(directions),
                         [](const testing::TestParamInfo<Direction> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
