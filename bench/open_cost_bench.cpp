// What a converter costs to open: one-shot conversions of short strings and
// open + close on their own, the module against glibc's iconv_open + iconv +
// iconv_close and ICU's ucnv_convert, side by side in one process.
//
// Two copies of the module are loaded as the iconv framework loads them
// (dlopen, dlsym): one whose converters find the transliteration library
// installed at their path, one whose library is absent.  This process never
// loads the library itself and keeps no converter open across the timed
// calls, so every open finds the library only as the loader has kept it.
//
//   icv_open_bench [--rounds N] [--calls M] [--installed <module>]
//                  [--absent <module>] [--library <path>] [--text <UTF-8 file>]
//
// The defaults are the module copies, the installed library and the text
// that the build sets up for it (bench/CMakeLists.txt).
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "bench_support.h"

namespace {

constexpr int BEHAV_TRANSLIT = 0x4000;

struct Module {
    void *(*open)();
    void *(*open_attr)(int, void *);
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *);
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int);
    void (*close)(void *);
};

Module load_module(const char *path)
{
    void *so = bench::open_module(path);
    Module m;
    m.open = (void *(*)())bench::module_symbol(so, "_icv_open");
    m.open_attr = (void *(*)(int, void *))bench::module_symbol(so, "_icv_open_attr");
    m.iconv = (size_t(*)(void *, char **, size_t *, char **, size_t *))bench::module_symbol(
        so, "_icv_iconv");
    m.iconvstr = (size_t(*)(const char *, size_t *, char *, size_t *, int))bench::module_symbol(
        so, "_icv_iconvstr");
    m.close = (void (*)(void *))bench::module_symbol(so, "_icv_close");
    return m;
}

bool mapped(const std::string &path)
{
    FILE *f = fopen("/proc/self/maps", "r");
    if (f == nullptr)
        return false;
    char line[4096];
    bool found = false;
    while (!found && fgets(line, sizeof line, f) != nullptr)
        found = strstr(line, path.c_str()) != nullptr;
    fclose(f);
    return found;
}

// U+00E4 with BEHAV_TRANSLIT: "a" from the library, "?" without it.
std::string translit_probe(const Module &m)
{
    void *cd = m.open_attr(BEHAV_TRANSLIT, nullptr);
    if (cd == (void *)-1)
        return "(open failed)";
    char in[] = "\xC3\xA4";
    char out[16];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    m.iconv(cd, &ip, &il, &op, &ol);
    m.close(cd);
    return std::string(out, sizeof out - ol);
}

using bench::median;
using bench::now_seconds;
using bench::read_file;

// One conversion of s into out[0..room): the number of bytes written, or
// (size_t)-1 when the converter reports a failure.
using Convert = std::function<size_t(const std::string &s, char *out, size_t room)>;

Convert ours_iconvstr(const Module &m)
{
    return [&m](const std::string &s, char *out, size_t room) -> size_t {
        size_t il = s.size(), ol = room;
        if (m.iconvstr(s.data(), &il, out, &ol, 0) == (size_t)-1 || il != 0)
            return (size_t)-1;
        return room - ol;
    };
}

Convert glibc_one_shot()
{
    return [](const std::string &s, char *out, size_t room) -> size_t {
        iconv_t cd = iconv_open("GB2312", "UTF-8");
        if (cd == (iconv_t)-1)
            return (size_t)-1;
        char *ip = const_cast<char *>(s.data()), *op = out;
        size_t il = s.size(), ol = room;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        if (r != (size_t)-1)
            r = iconv(cd, nullptr, nullptr, &op, &ol);
        iconv_close(cd);
        return r == (size_t)-1 ? r : room - ol;
    };
}

Convert icu_one_shot()
{
    return [](const std::string &s, char *out, size_t room) -> size_t {
        UErrorCode e = U_ZERO_ERROR;
        const int32_t n =
            ucnv_convert("GB2312", "UTF-8", out, (int32_t)room, s.data(), (int32_t)s.size(), &e);
        return U_FAILURE(e) ? (size_t)-1 : (size_t)n;
    };
}

Convert ours_open_close(const Module &m)
{
    return [&m](const std::string &, char *, size_t) -> size_t {
        void *cd = m.open();
        if (cd == (void *)-1)
            return (size_t)-1;
        m.close(cd);
        return 0;
    };
}

Convert glibc_open_close()
{
    return [](const std::string &, char *, size_t) -> size_t {
        iconv_t cd = iconv_open("GB2312", "UTF-8");
        if (cd == (iconv_t)-1)
            return (size_t)-1;
        iconv_close(cd);
        return 0;
    };
}

// The pair of converters that ucnv_convert opens and closes.
Convert icu_open_close()
{
    return [](const std::string &, char *, size_t) -> size_t {
        UErrorCode e = U_ZERO_ERROR;
        UConverter *from = ucnv_open("UTF-8", &e);
        UConverter *to = ucnv_open("GB2312", &e);
        ucnv_close(to);
        ucnv_close(from);
        return U_FAILURE(e) ? (size_t)-1 : 0;
    };
}

struct Case {
    const char *name;
    Convert run;
};

// Whether every converter converts s, and to the same bytes.
bool converters_agree(const std::string &s, const std::vector<Case> &convs)
{
    char ref[256], out[256];
    const size_t len = convs[0].run(s, ref, sizeof ref);
    if (len == (size_t)-1)
        return false;
    for (size_t c = 1; c < convs.size(); c++)
        if (convs[c].run(s, out, sizeof out) != len || memcmp(out, ref, len) != 0)
            return false;
    return true;
}

// Strings of 16..64 bytes cut from the text at character boundaries, lengths
// from a fixed pseudo-random sequence; only those on which the converters
// agree are kept (they map a few characters differently, and glibc stops at
// characters GB2312 lacks).
std::vector<std::string> cut_strings(const std::string &text, const std::vector<Case> &convs)
{
    std::vector<std::string> strings;
    unsigned seed = 12345;
    for (size_t pos = 0; pos < text.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t end = std::min(text.size(), pos + 16 + (seed >> 16) % 49);
        while (end < text.size() && ((unsigned char)text[end] & 0xC0) == 0x80)
            end--;
        std::string s = text.substr(pos, end - pos);
        pos = end;
        s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
        if (s.size() >= 16 && s.size() <= 64 && converters_agree(s, convs))
            strings.push_back(s);
    }
    return strings;
}

// Every round runs each case once over all strings (the starting case
// rotates); returns each case's ns per call, one value per round.
std::vector<std::vector<double>> measure(const std::vector<Case> &cases,
                                         const std::vector<std::string> &strings, int rounds)
{
    std::vector<std::vector<double>> ns(cases.size());
    char out[256];
    for (int r = -1; r < rounds; r++) { // round -1 warms up and is dropped
        for (size_t k = 0; k < cases.size(); k++) {
            const size_t c = (k + (size_t)(r + 1)) % cases.size();
            const double t0 = now_seconds();
            for (const std::string &s : strings)
                cases[c].run(s, out, sizeof out);
            const double dt = now_seconds() - t0;
            if (r >= 0)
                ns[c].push_back(dt * 1e9 / (double)strings.size());
        }
    }
    return ns;
}

// Rows: median ns per call, and the median over rounds of glibc's time over
// the row's (so 0.5x is half glibc's speed); glibc is the case at index 2.
void print_table(const char *title, const std::vector<Case> &cases,
                 const std::vector<std::vector<double>> &ns)
{
    printf("\n%s\n\n| call | ns/call | speed vs glibc | p25-p75 |\n|---|--:|--:|--:|\n", title);
    for (size_t c = 0; c < cases.size(); c++) {
        std::vector<double> ratio;
        for (size_t r = 0; r < ns[c].size(); r++)
            ratio.push_back(ns[2][r] / ns[c][r]);
        std::sort(ratio.begin(), ratio.end());
        printf("| %s | %.0f | %.2fx | %.2f-%.2f |\n", cases[c].name, median(ns[c]),
               median(ratio), ratio[ratio.size() / 4], ratio[ratio.size() * 3 / 4]);
    }
    fflush(stdout);
}

struct Options {
    const char *installed = ICV_OPEN_BENCH_INSTALLED;
    const char *absent = ICV_OPEN_BENCH_ABSENT;
    const char *library = ICV_OPEN_BENCH_LIBRARY;
    const char *text = ICV_OPEN_BENCH_TEXT;
    int rounds = 41;
    int calls = 2000;
};

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    bool usage = argc % 2 == 0;
    for (int i = 1; !usage && i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--installed")
            opt.installed = argv[i + 1];
        else if (a == "--absent")
            opt.absent = argv[i + 1];
        else if (a == "--library")
            opt.library = argv[i + 1];
        else if (a == "--text")
            opt.text = argv[i + 1];
        else if (a == "--rounds")
            opt.rounds = std::max(1, atoi(argv[i + 1]));
        else if (a == "--calls")
            opt.calls = std::max(1, atoi(argv[i + 1]));
        else
            usage = true;
    }
    if (usage) {
        fprintf(stderr, "usage: %s [--rounds N] [--calls M] [--installed <module>] "
                        "[--absent <module>] [--library <path>] [--text <file>]\n", argv[0]);
        return 2;
    }

    const Module installed = load_module(opt.installed);
    const Module absent = load_module(opt.absent);
    if (mapped(opt.library)) {
        fprintf(stderr, "%s is loaded before any converter opened\n", opt.library);
        return 2;
    }
    const std::string with_lib = translit_probe(installed);
    const std::string without_lib = translit_probe(absent);
    if (with_lib != "a" || without_lib != "?") {
        fprintf(stderr, "U+00E4 with BEHAV_TRANSLIT: \"%s\" with the library installed (want "
                        "\"a\"), \"%s\" without it (want \"?\")\n", with_lib.c_str(),
                without_lib.c_str());
        return 2;
    }
    printf("transliteration library %s: loaded by the first converter, %s after it closed\n",
           opt.library, mapped(opt.library) ? "still mapped" : "unmapped");
    printf("%d rounds; per round each case runs once over all strings, the first case rotates\n",
           opt.rounds);

    const std::vector<Case> one_shot = {
        {"ours `_icv_iconvstr`, library installed", ours_iconvstr(installed)},
        {"ours `_icv_iconvstr`, library absent", ours_iconvstr(absent)},
        {"glibc `iconv_open` + `iconv` + `iconv_close`", glibc_one_shot()},
        {"ICU `ucnv_convert`", icu_one_shot()},
    };

    const std::string sample = "abc\xE4\xB8\xAD\xE6\x96\x87 hello \xE4\xB8\x96\xE7\x95\x8C 123";
    if (!converters_agree(sample, one_shot)) {
        fprintf(stderr, "the converters disagree on the short string\n");
        return 2;
    }
    const std::vector<std::string> same((size_t)opt.calls, sample);
    char title[256];
    snprintf(title, sizeof title, "The %zu-byte string \"abc中文 hello 世界 123\", %d calls per "
             "case and round:", sample.size(), opt.calls);
    print_table(title, one_shot, measure(one_shot, same, opt.rounds));

    const std::vector<std::string> lines = cut_strings(read_file(opt.text), one_shot);
    size_t bytes = 0;
    for (const std::string &s : lines)
        bytes += s.size();
    snprintf(title, sizeof title, "%zu strings of 16..64 bytes (mean %.1f) cut from %s, each "
             "converted on its own:", lines.size(), (double)bytes / (double)lines.size(),
             strrchr(opt.text, '/') ? strrchr(opt.text, '/') + 1 : opt.text);
    print_table(title, one_shot, measure(one_shot, lines, opt.rounds));

    const std::vector<Case> open_close = {
        {"ours `_icv_open` + `_icv_close`, library installed", ours_open_close(installed)},
        {"ours `_icv_open` + `_icv_close`, library absent", ours_open_close(absent)},
        {"glibc `iconv_open` + `iconv_close`", glibc_open_close()},
        {"ICU `ucnv_open` + `ucnv_close`, UTF-8 and GB2312", icu_open_close()},
    };
    snprintf(title, sizeof title, "Open and close, nothing converted, %d calls per case and "
             "round:", opt.calls);
    print_table(title, open_close, measure(open_close, same, opt.rounds));
    return 0;
}
