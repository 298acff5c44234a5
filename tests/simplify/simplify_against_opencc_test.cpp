// The simplification stage against `opencc -c t2s.json`, byte for byte, on
// the traditional corpus and on text made of the table's own phrases run
// together, where the longest match decides between overlapping phrases.
// Skipped where OpenCC is not installed.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "simplify_support.h"
#include "simplify_table.h"

using namespace simplify_test;

namespace {

bool have_opencc()
{
    return system("opencc --version >/dev/null 2>&1") == 0;
}

std::string opencc_t2s(const std::string &text)
{
    char dir[] = "/tmp/simplify-opencc-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "(no temporary directory)";
    const std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt";
    std::ofstream(in, std::ios::binary) << text;
    const std::string cmd = "opencc -c t2s.json -i " + in + " -o " + out;
    std::string result = "(opencc failed)";
    if (system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        result = ss.str();
    }
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
    return result;
}

// The first position where a and b differ, with some text around it.
std::string first_difference(const std::string &a, const std::string &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    size_t from = i > 30 ? i - 30 : 0;
    return "at byte " + std::to_string(i) + ": ours \"" + a.substr(from, 60) + "\", opencc \"" +
           b.substr(from, 60) + "\"";
}

class AgainstOpencc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_opencc())
            GTEST_SKIP() << "opencc is not installed";
    }

    void expect_same(const std::string &text)
    {
        const std::string ours = simplify_whole(text).text;
        const std::string theirs = opencc_t2s(text);
        EXPECT_TRUE(ours == theirs) << first_difference(ours, theirs);
    }
};

TEST_F(AgainstOpencc, TraditionalCorpus)
{
    expect_same(read_corpus("zh_tw.txt"));
}

// Phrases, their beginnings and ends and single keys, run together in a
// random (but fixed) order, a line of about 40 pieces at a time.
TEST_F(AgainstOpencc, PhrasesRunTogether)
{
    std::mt19937 rng(20261221);
    const auto phrases = simplification::phrases();
    const auto keys = simplification::keys();
    std::string text;
    for (int line = 0; line < 3000; line++) {
        for (int piece = 0; piece < 40; piece++) {
            const std::string p(phrases[rng() % phrases.size()].traditional);
            // Cut at a character boundary: phrases are Han text, 3 or 4
            // bytes a character, so step by whole lead bytes.
            std::vector<size_t> starts;
            for (size_t i = 0; i < p.size(); i++)
                if (((unsigned char)p[i] & 0xC0) != 0x80)
                    starts.push_back(i);
            switch (rng() % 4) {
            case 0:
                text += p;
                break;
            case 1:
                text += p.substr(0, starts[1 + rng() % (starts.size() - 1)]);
                break;
            case 2:
                text += p.substr(starts[rng() % starts.size()]);
                break;
            default:
                text += utf8(keys[rng() % keys.size()].code);
                break;
            }
        }
        text += '\n';
    }
    expect_same(text);
}

}  // namespace
