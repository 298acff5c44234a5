// Many threads, each with converters of its own through the framework: the
// watched conversion, references and the module's step with its stand-in
// for the transliteration function (per thread) give every thread what one
// thread alone gets.  Result under ThreadSanitizer by the reliability pass.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "icvframework.h"

namespace {

struct Result {
    std::string out;
    std::string reports;
};

// Appends one report as three numbers, so what 1, outcome 2, value 3 becomes "1:2:3 ". Comparing
// the strings thus checks the order of reports too. arg must point to a std::string.
void note(const icvf_met *m, void *arg)
{
    *static_cast<std::string *>(arg) += std::to_string(m->what) + ":" +
                                        std::to_string(m->outcome) + ":" +
                                        std::to_string(m->value) + " ";
}

Result convert(const std::string &text, int flags, int options)
{
    icvf_open_options opt = {ICV_RELIABILITY_MODULE_DIR, flags};
    icvf_t cd = icvf_open_with("GB2312", "UTF-8", &opt);
    Result r;
    if (cd == ICVF_OPEN_FAILED)
        return {"open failed", ""};
    // Twelve output bytes per input byte plus 64, so even empty input gets a buffer.
    std::string buf(text.size() * 12 + 64, '\0');
    char *ip = const_cast<char *>(text.data());
    size_t il = text.size();
    char *op = buf.data();
    size_t ol = buf.size();
    icvf_convert_watched(cd, &ip, &il, &op, &ol, options, note, &r.reports);
    // ol now holds the room left, so the difference is what was written.
    r.out.assign(buf.data(), buf.size() - ol);
    icvf_close(cd);
    return r;
}

TEST(FrameworkThreads, WatchedConversionsOfTheirOwn)
{
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "a\xE4\xB8\xAD\xE2\x82\xAC\xE5\x9C\x8B\xEA\xB0\x80\xF0\x9F\x98\x80\n";
    // Each pair is the flags for opening, then the options for the watched call.
    const int cases[][2] = {{0, 0},
                            {ICVF_REFERENCE_XML_DEC, 0},
                            {ICVF_REFERENCE_BACKSLASH, ICVF_NO_PLACES},
                            {(int)BEHAV_ILLEGAL_SUBST, ICVF_NO_PLACES},
                            {(int)BEHAV_TRANSLIT, 0}};
    // The expected results are made before any thread starts.
    std::vector<Result> alone;
    for (const auto &c : cases)
        alone.push_back(convert(text, c[0], c[1]));
    // Sized up front: each thread appends only to its own element, so no lock is needed.
    std::vector<std::vector<Result>> got(8);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while threads run.
    for (size_t t = 0; t < got.size(); t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++)
                for (const auto &c : cases)
                    got[t].push_back(convert(text, c[0], c[1]));
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::vector<Result> &runs : got)
        for (size_t i = 0; i < runs.size(); i++) {
            // Each thread stores five rounds of the five cases in order, so run 7 is compared with
            // case 2.
            EXPECT_EQ(runs[i].out, alone[i % std::size(cases)].out);
            EXPECT_EQ(runs[i].reports, alone[i % std::size(cases)].reports);
        }
}

} // namespace
