// Converters of a module whose transliteration library is not installed do
// not look for it at every open (a failing dlopen costs many times the rest
// of an open): the failure is remembered for ICV_TRANSLIT_RETRY_MS.  A
// library installed later is found by the first open after that.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "contract/converter_state.h"
#include "generic_iconv/translit_path.h"

namespace fs = std::filesystem;

namespace {

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

struct Module {
    void *handle = dlopen(ICV_LATE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ~Module()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    template <class F> F entry(const char *name) const { return (F)dlsym(handle, name); }
};

// Opens a converter with BEHAV_TRANSLIT, keeping errno as it was, and
// converts U+00E4: "T" with the library (a test double), "?" without it.
struct Opened {
    bool library;
    std::string out;
    int errno_after;
};

Opened open_and_convert(const Module &m)
{
    auto open_attr = m.entry<void *(*)(int, void *)>("_icv_open_attr");
    auto iconv = m.entry<size_t (*)(void *, char **, size_t *, char **, size_t *)>("_icv_iconv");
    auto close = m.entry<void (*)(void *)>("_icv_close");
    errno = EDOM;
    auto *st = (converter_state *)open_attr((int)BEHAV_TRANSLIT, nullptr);
    const int errno_after = errno;
    if (st == (void *)-1)
        return {false, "(open failed)", errno_after};
    char in[] = "\xC3\xA4", out[8];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(st, &ip, &il, &op, &ol);
    Opened o = {st->translit_lib != nullptr, std::string(out, sizeof out - ol), errno_after};
    close(st);
    return o;
}

// The library installed as an install does it: a complete file renamed
// into place.
void install(const fs::path &from, const fs::path &to)
{
    const fs::path tmp = to.string() + ".tmp";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, to);
}

TEST(LateTranslit, ALibraryInstalledAfterAFailedOpenIsFoundAfterTheDelay)
{
    const fs::path lib = ICV_LATE_TRANSLIT;
    fs::create_directories(lib.parent_path());
    fs::remove(lib);
    Module m;
    ASSERT_NE(m.handle, nullptr) << dlerror();

    const double t0 = now_ms();
    Opened o = open_and_convert(m);
    EXPECT_FALSE(o.library);
    EXPECT_EQ(o.out, "?");
    EXPECT_EQ(o.errno_after, EDOM);

    install(ICV_LATE_DOUBLE, lib);
    o = open_and_convert(m);
    const double t1 = now_ms();
    EXPECT_EQ(o.errno_after, EDOM);
    // Right after the failure the library is not looked for again (unless
    // this process was held up for the whole delay).
    if (t1 - t0 < ICV_TRANSLIT_RETRY_MS) {
        EXPECT_FALSE(o.library);
        EXPECT_EQ(o.out, "?");
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(ICV_TRANSLIT_RETRY_MS + 20));
    o = open_and_convert(m);
    EXPECT_TRUE(o.library);
    EXPECT_EQ(o.out, "T");
    EXPECT_EQ(o.errno_after, EDOM);
    // Found, it is loaded at every open from then on.
    o = open_and_convert(m);
    EXPECT_TRUE(o.library);
    EXPECT_EQ(o.out, "T");

    // Removed again: the next open that looks finds it missing, and the
    // failure is remembered once more.
    fs::remove(lib);
    const double t2 = now_ms();
    o = open_and_convert(m);
    EXPECT_FALSE(o.library);
    EXPECT_EQ(o.out, "?");
    install(ICV_LATE_DOUBLE, lib);
    o = open_and_convert(m);
    if (now_ms() - t2 < ICV_TRANSLIT_RETRY_MS) {
        EXPECT_FALSE(o.library);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ICV_TRANSLIT_RETRY_MS + 20));
    EXPECT_EQ(open_and_convert(m).out, "T");
    fs::remove(lib);
}

} // namespace
