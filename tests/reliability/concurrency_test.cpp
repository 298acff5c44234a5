// Converters used from many threads at once, each thread with converters of
// its own, and _icv_iconvstr called from many threads at once: every result
// must equal the one computed serially beforehand.  The module is loaded as
// built, so converters also load the transliteration library and call it
// concurrently.  Meant to run under ThreadSanitizer as well.
#include <errno.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "module_harness.h"

namespace {

using Bytes = std::string;

using icv_test::Module;

// Loaded once, before or by whichever thread comes first (the harness's
// own cache of loaded modules is not for threads).
const Module &module()
{
    static const Module &m = [] {
        const Module &r = icv_test::load_module(ICV_RELIABILITY_MODULE);
        EXPECT_EQ(r.error, "");
        return std::cref(r);
    }();
    return m;
}

// Inputs that reach every policy: GB2312 characters, characters GB2312
// lacks (some transliterated), illegal and incomplete bytes, markers.
std::vector<Bytes> make_inputs()
{
    const Bytes pieces[] = {"a",          "\xE4\xB8\xAD",     "\xE2\x82\xAC", "\xC3\xA4",
                            "\xE5\x9C\x8B", "\xF0\x9F\x98\x80", "\xFF",         "\xE4\x41",
                            "IL--FF",     "NI--D6NI--D0",     "IL-",          Bytes(1, '\0'),
                            "\xC2\xB7",   "\xE3\x83\xBB",     "xyz",          "\xE0\x80\x80"};
    std::mt19937 rng(77);
    std::vector<Bytes> inputs;
    for (int i = 0; i < 48; i++) {
        Bytes s;
        const int n = 1 + (int)(rng() % 200);
        for (int k = 0; k < n; k++)
            s += pieces[rng() % std::size(pieces)];
        if (i % 3 == 0)
            s += "\xE4\xB8"; // incomplete at the end
        inputs.push_back(s);
    }
    return inputs;
}

const int kFlags[] = {
    0,
    BEHAV_ILLEGAL_SUBST,
    BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD,
    BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX,
    BEHAV_TRANSLIT | BEHAV_ILLEGAL_SUBST,
    BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX | BEHAV_ILLEGAL_HEX,
};

struct Conversion {
    Bytes out;
    size_t result_sum = 0;
    int last_errno = 0;
    size_t stopped_at = 0;
    bool operator==(const Conversion &) const = default;
};

// Converts in chunks of `chunk` bytes with `room` bytes of output per call,
// calling again after E2BIG and carrying an incomplete tail into the next
// chunk; stops at EILSEQ; then flushes.
Conversion convert(void *cd, const Bytes &in, size_t chunk, size_t room)
{
    const Module &m = module();
    Conversion run;
    size_t pos = 0;
    std::vector<char> out(room);
    while (pos < in.size()) {
        const size_t end = std::min(in.size(), pos + chunk);
        char *ip = const_cast<char *>(in.data()) + pos;
        size_t il = end - pos;
        for (;;) {
            char *op = out.data();
            size_t ol = room;
            const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
            run.out.append(out.data(), op);
            if (r != (size_t)-1) {
                run.result_sum += r;
                break;
            }
            run.last_errno = errno;
            if (errno != E2BIG)
                break;
        }
        const size_t new_pos = (size_t)(ip - in.data());
        if (run.last_errno == EILSEQ || (run.last_errno == EINVAL && end == in.size())) {
            pos = new_pos;
            break;
        }
        run.last_errno = 0;
        pos = new_pos;
    }
    run.stopped_at = pos;
    char *op = out.data();
    size_t ol = room;
    EXPECT_EQ(m.iconv(cd, nullptr, nullptr, &op, &ol), 0u); // pending characters: at most 5
    run.out.append(out.data(), op);
    return run;
}

Conversion convert_fresh(const Bytes &in, int flags, size_t chunk, size_t room)
{
    const Module &m = module();
    void *cd = m.open_attr(flags, nullptr);
    EXPECT_NE(cd, (void *)-1);
    Conversion r = convert(cd, in, chunk, room);
    m.close(cd);
    return r;
}

struct OneShot {
    size_t result;
    int err;
    size_t inleft;
    Bytes out;
    bool operator==(const OneShot &) const = default;
};

OneShot one_shot(const Bytes &in, int flags)
{
    std::vector<char> out(in.size() * 2 + 8);
    size_t il = in.size(), ol = out.size();
    errno = 0;
    const size_t r = module().iconvstr(in.data(), &il, out.data(), &ol, flags);
    return {r, r == (size_t)-1 ? errno : 0, il, Bytes(out.data(), out.size() - ol)};
}

constexpr int kThreads = 8;

class Concurrency : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(module().open_attr, nullptr); }
    const std::vector<Bytes> inputs_ = make_inputs();
};

TEST_F(Concurrency, ConvertersOfTheirOwn)
{
    std::vector<Conversion> expected;
    for (const Bytes &in : inputs_)
        for (int flags : kFlags)
            expected.push_back(convert_fresh(in, flags, 64, 256));

    std::atomic<int> failures{0};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            // One converter per flag set, kept across all inputs.
            const Module &m = module();
            std::vector<void *> cds;
            for (int flags : kFlags)
                cds.push_back(m.open_attr(flags, nullptr));
            start.arrive_and_wait();
            for (int round = 0; round < 4; round++) {
                size_t k = 0;
                for (const Bytes &in : inputs_)
                    for (size_t f = 0; f < std::size(kFlags); f++, k++)
                        if (!(convert(cds[f], in, 64, 256) == expected[k]))
                            failures++;
            }
            for (void *cd : cds)
                m.close(cd);
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// The runs below only test the library's calls if it is there.
TEST_F(Concurrency, TransliterationLibraryIsLoaded)
{
    const Conversion r = convert_fresh("\xC3\xA4", BEHAV_TRANSLIT, 8, 8);
    EXPECT_NE(r.out, "?");
    EXPECT_EQ(r.result_sum, 2u);
}

// Converters opened and closed all the time (each loads and unloads the
// transliteration library) while others convert.
TEST_F(Concurrency, OpenConvertCloseChurn)
{
    std::vector<Conversion> expected;
    for (const Bytes &in : inputs_)
        expected.push_back(convert_fresh(in, BEHAV_TRANSLIT | BEHAV_ILLEGAL_HEX, 7, 40));

    std::atomic<int> failures{0};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < 2; round++)
                for (size_t i = 0; i < inputs_.size(); i++)
                    if (!(convert_fresh(inputs_[i], BEHAV_TRANSLIT | BEHAV_ILLEGAL_HEX, 7, 40) ==
                          expected[i]))
                        failures++;
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// Threads that only open, convert and close, all starting at once: under
// ctest this test runs in a process of its own, so the first converters race
// to load the transliteration library, and every later open and close races
// with the others' on the loader's count.  The reference is computed after
// the threads end, so that nothing has loaded the library before them.
TEST_F(Concurrency, OpenCloseWithTheLibraryFromManyThreads)
{
    const Bytes in = "\xC3\xA4 \xE5\x9C\x8B \xE2\x82\xAC \xE4\xB8\xAD"; // U+00E4 U+570B U+20AC U+4E2D
    constexpr int kOpens = 300;
    std::vector<std::vector<Conversion>> seen(kThreads);
    std::vector<std::vector<OneShot>> seen_one_shot(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kOpens; i++) {
                seen[t].push_back(convert_fresh(in, BEHAV_TRANSLIT, in.size(), 64));
                seen_one_shot[t].push_back(one_shot(in, 0));
            }
        });
    }
    for (std::thread &th : threads)
        th.join();

    const Conversion expected = convert_fresh(in, BEHAV_TRANSLIT, in.size(), 64);
    const OneShot expected_one_shot = one_shot(in, 0);
    ASSERT_NE(expected.out, convert_fresh(in, 0, in.size(), 64).out)
        << "nothing transliterated: the library was not loaded";
    int failures = 0;
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kOpens; i++)
            failures += !(seen[t][i] == expected) + !(seen_one_shot[t][i] == expected_one_shot);
    EXPECT_EQ(failures, 0);
}

TEST_F(Concurrency, OneShotFromManyThreads)
{
    const int flag_sets[] = {0, BEHAV_SKIP_NUL, BEHAV_ILLEGAL_SUBST, -1};
    std::vector<OneShot> expected;
    for (const Bytes &in : inputs_)
        for (int flags : flag_sets)
            expected.push_back(one_shot(in, flags));

    std::atomic<int> failures{0};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; round++) {
                size_t k = 0;
                for (const Bytes &in : inputs_)
                    for (int flags : flag_sets)
                        if (!(one_shot(in, flags) == expected[k++]))
                            failures++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
