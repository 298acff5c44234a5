// UTF-8 -> GB2312 throughput of the module against the C library's iconv(3)
// and ICU, side by side in one process.
//
// The module is loaded as the iconv framework loads it: dlopen of the .so and
// dlsym of its entry points.  Every converter converts the same in-memory
// corpus into a buffer that is large enough; the converters take turns in
// short slices (the starting one rotates), and the table reports the median of
// the rounds in MB/s of input, the median of the rounds' ratios and the
// quartiles of the ratio to ICU.  Before timing, each converter's output is
// compared with the module's.
//
//   icv_bench <corpus dir> [--module <path>] [--rounds N] [--ms M] [--only <corpus>]
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "bench_support.h"

#ifndef ICV_BENCH_MODULE_PATH
#define ICV_BENCH_MODULE_PATH "UTF-8%GB2312.so"
#endif

namespace {

using icv_open_fn = void *(*)();
using icv_iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using icv_iconvstr_fn = size_t (*)(const char *, size_t *, char *, size_t *, int);
using icv_close_fn = void (*)(void *);

struct Module {
    icv_open_fn open;
    icv_iconv_fn iconv;
    icv_iconv_fn generic;
    icv_iconvstr_fn iconvstr;
    icv_close_fn close;
};

Module load_module(const char *path)
{
    void *so = bench::open_module(path);
    auto sym = [so](const char *name) { return bench::module_symbol(so, name); };
    return Module{(icv_open_fn)sym("_icv_open"), (icv_iconv_fn)sym("_icv_iconv"),
                  (icv_iconv_fn)sym("_generic_iconv"), (icv_iconvstr_fn)sym("_icv_iconvstr"),
                  (icv_close_fn)sym("_icv_close")};
}

using bench::median;
using bench::now_seconds;
using bench::read_file;

// Length of the UTF-8 sequence that b leads; 1 for a byte that leads none.
size_t utf8_length(unsigned char b)
{
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    return 4;
}

// One conversion of a whole text: returns the number of output bytes, or
// (size_t)-1 when the converter failed.
using Convert = std::function<size_t(const std::string &in, std::vector<char> &out)>;

struct Converter {
    std::string name;
    Convert convert;
    bool is_control; // UTF-8 -> UTF-8: its output is compared with the input
};

// The module through _icv_iconv (bound fast path) or _generic_iconv (the
// engine with runtime descriptors), one converter reused, flushed at the end.
Convert module_converter(const Module &m, icv_iconv_fn fn)
{
    void *cd = m.open();
    if (cd == (void *)-1) {
        perror("_icv_open");
        exit(2);
    }
    return [fn, cd](const std::string &in, std::vector<char> &out) -> size_t {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out.data();
        size_t ol = out.size();
        if (fn(cd, &ip, &il, &op, &ol) == (size_t)-1 || fn(cd, nullptr, nullptr, &op, &ol) != 0)
            return (size_t)-1;
        return out.size() - ol;
    };
}

// glibc; a character the target lacks becomes "?" as in the module's default
// policy, which glibc leaves to the caller.
Convert glibc_converter(const char *to)
{
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        exit(2);
    }
    return [cd](const std::string &in, std::vector<char> &out) -> size_t {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out.data();
        size_t ol = out.size();
        while (il > 0 && iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) {
            if (errno != EILSEQ || ol == 0)
                return (size_t)-1;
            const size_t skip = std::min(il, utf8_length((unsigned char)*ip));
            ip += skip;
            il -= skip;
            *op++ = '?';
            ol--;
        }
        iconv(cd, nullptr, nullptr, &op, &ol);
        return out.size() - ol;
    };
}

// ICU's ucnv_convertEx with a pivot buffer; "?" as the substitution.
Convert icu_converter()
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *from = ucnv_open("UTF-8", &err);
    UConverter *to = ucnv_open("GB2312", &err);
    if (U_SUCCESS(err))
        ucnv_setSubstChars(to, "?", 1, &err);
    if (U_FAILURE(err)) {
        fprintf(stderr, "ICU: %s\n", u_errorName(err));
        exit(2);
    }
    return [from, to](const std::string &in, std::vector<char> &out) -> size_t {
        UChar pivot[1024];
        UChar *ps = pivot, *pt = pivot;
        const char *ip = in.data();
        char *op = out.data();
        UErrorCode e = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &op, out.data() + out.size(), &ip, in.data() + in.size(), pivot,
                       &ps, &pt, pivot + 1024, true, true, &e);
        if (U_FAILURE(e))
            return (size_t)-1;
        return (size_t)(op - out.data());
    };
}

struct Options {
    std::string corpus_dir;
    std::string module = ICV_BENCH_MODULE_PATH;
    int rounds = 31;
    double ms = 10;
    std::string only;
};

// Each round gives every converter about opt.ms of conversions of the text,
// in slices of about half a millisecond that take turns, so that a change in
// the machine's speed hits all converters alike; the result is every round's
// MB/s, per converter.
std::vector<std::vector<double>> measure(const std::vector<Converter> &convs, const std::string &text,
                            const Options &opt)
{
    constexpr double SLICE = 0.5e-3;
    std::vector<char> out(text.size() * 2 + 64);
    std::vector<std::vector<double>> rates(convs.size());
    std::vector<long> iterations(convs.size(), 1);

    // Calibration of the slices, which also warms caches and predictors.  A
    // slice is at least one conversion, so with a large text the longest
    // slice sets how many fit in a round.
    double longest = 0;
    for (size_t c = 0; c < convs.size(); c++) {
        for (;;) {
            const double t0 = now_seconds();
            for (long i = 0; i < iterations[c]; i++)
                convs[c].convert(text, out);
            const double dt = now_seconds() - t0;
            if (dt >= SLICE) {
                longest = std::max(longest, dt);
                break;
            }
            iterations[c] *= 2;
        }
    }
    const int slices = std::max(1, (int)(opt.ms * 1e-3 / longest));
    for (int r = 0; r < opt.rounds; r++) {
        std::vector<double> busy(convs.size(), 0);
        for (int slice = 0; slice < slices; slice++) {
            for (size_t k = 0; k < convs.size(); k++) {
                const size_t c = (k + (size_t)(r + slice)) % convs.size();
                const double t0 = now_seconds();
                for (long i = 0; i < iterations[c]; i++)
                    convs[c].convert(text, out);
                busy[c] += now_seconds() - t0;
            }
        }
        for (size_t c = 0; c < convs.size(); c++)
            rates[c].push_back((double)text.size() * (double)iterations[c] * slices / busy[c] / 1e6);
    }
    return rates;
}

// The machine's speed drifts (other load, frequency), so a ratio is the
// median of the ratios within a round, where the converters ran back to back.
double median_ratio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); i++)
        r.push_back(a[i] / b[i]);
    return median(r);
}

// Compares each converter's output with the first one's.
std::string check_outputs(const std::vector<Converter> &convs, const std::string &text)
{
    std::vector<char> ref(text.size() * 2 + 64), out(ref.size());
    const size_t ref_len = convs[0].convert(text, ref);
    if (ref_len == (size_t)-1)
        return convs[0].name + " failed";
    std::string notes;
    for (size_t c = 1; c < convs.size(); c++) {
        const size_t len = convs[c].convert(text, out);
        const char *expected = convs[c].is_control ? text.data() : ref.data();
        const size_t expected_len = convs[c].is_control ? text.size() : ref_len;
        if (len == (size_t)-1) {
            notes += " " + convs[c].name + ":failed";
        } else if (len != expected_len || memcmp(out.data(), expected, len) != 0) {
            size_t i = 0;
            while (i < len && i < expected_len && out[i] == expected[i])
                i++;
            char buf[160];
            snprintf(buf, sizeof buf, " %s:differs(len %zu vs %zu, first at %zu)",
                     convs[c].name.c_str(), len, expected_len, i);
            notes += buf;
        }
    }
    return notes.empty() ? "same output" : notes;
}

struct Corpus {
    const char *file;
    const char *label;
};

const Corpus CORPORA[] = {
    {"wiki_txt.txt", "Wikipedia zh_cn.txt"},
    {"wiki_html.txt", "Wikipedia zh_cn.html"},
    {"wiki_txt_raw.txt", "zh_cn.txt as is (0.3% unmapped)"},
    {"wiki_html_raw.txt", "zh_cn.html as is (0.4% unmapped)"},
    {"ascii.txt", "ASCII only"},
    {"han.txt", "Han only"},
    {"manpages.txt", "manpages-zh zh_CN pages"},
    {"poems.txt", "fortunes-zh poems"},
    {"unmapped5.txt", "5% chars GB2312 lacks"},
};

void throughput_table(const Module &m, const Options &opt)
{
    std::vector<Converter> convs = {
        {"ours", module_converter(m, m.iconv), false},
        {"ours generic", module_converter(m, m.generic), false},
        {"glibc", glibc_converter("GB2312"), false},
        {"ICU", icu_converter(), false},
        {"glibc UTF-8>UTF-8", glibc_converter("UTF-8"), true},
    };
    printf("| corpus | KB | ours MB/s | ours generic | glibc | ICU | ours/glibc | ours/ICU | "
           "ours/ICU p25-p75 | glibc UTF-8>UTF-8 |\n");
    printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    std::vector<std::string> notes;
    bool warm = false;
    for (const Corpus &c : CORPORA) {
        if (!opt.only.empty() && opt.only != c.file)
            continue;
        const std::string text = read_file(opt.corpus_dir + "/" + c.file);
        notes.push_back(std::string(c.label) + ": " + check_outputs(convs, text));
        if (!warm) {
            // The first measurements would otherwise catch the CPU still
            // ramping up its clock.
            std::vector<char> out(text.size() * 2 + 64);
            for (const double t0 = now_seconds(); now_seconds() - t0 < 0.5;)
                for (const Converter &conv : convs)
                    conv.convert(text, out);
            warm = true;
        }
        const std::vector<std::vector<double>> rates = measure(convs, text, opt);
        std::vector<double> r;
        for (const auto &v : rates)
            r.push_back(median(v));
        std::vector<double> icu_ratios;
        for (size_t i = 0; i < rates[0].size(); i++)
            icu_ratios.push_back(rates[0][i] / rates[3][i]);
        std::sort(icu_ratios.begin(), icu_ratios.end());
        printf("| %s | %zu | %.0f | %.0f | %.0f | %.0f | %.2fx | %.2fx | %.2f-%.2f | %.0f |\n",
               c.label, text.size() / 1024, r[0], r[1], r[2], r[3],
               median_ratio(rates[0], rates[2]), median_ratio(rates[0], rates[3]),
               icu_ratios[icu_ratios.size() / 4], icu_ratios[icu_ratios.size() * 3 / 4], r[4]);
        fflush(stdout);
    }
    printf("\nOutput check against ours:\n");
    for (const std::string &n : notes)
        printf("  %s\n", n.c_str());
}

// One-shot conversions of short strings: a whole open-convert-close cycle
// per string.
void short_strings(const Module &m, const Options &opt)
{
    const std::string all = read_file(opt.corpus_dir + "/short_strings.txt");
    std::vector<std::string> strings;
    size_t total = 0;
    for (size_t pos = 0; pos < all.size();) {
        const size_t nl = all.find('\n', pos);
        strings.push_back(all.substr(pos, nl - pos));
        total += nl - pos;
        pos = nl + 1;
    }

    void *cd = m.open();
    iconv_t gcd = iconv_open("GB2312", "UTF-8");
    struct Case {
        const char *name;
        std::function<void(const std::string &, char *, size_t)> run;
    };
    const Case cases[] = {
        {"ours _icv_iconvstr",
         [&](const std::string &s, char *out, size_t room) {
             size_t il = s.size(), ol = room;
             m.iconvstr(s.data(), &il, out, &ol, 0);
         }},
        {"glibc iconv_open+iconv+iconv_close",
         [&](const std::string &s, char *out, size_t room) {
             iconv_t c = iconv_open("GB2312", "UTF-8");
             char *ip = const_cast<char *>(s.data()), *op = out;
             size_t il = s.size(), ol = room;
             iconv(c, &ip, &il, &op, &ol);
             iconv(c, nullptr, nullptr, &op, &ol);
             iconv_close(c);
         }},
        {"ICU ucnv_convert",
         [&](const std::string &s, char *out, size_t room) {
             UErrorCode e = U_ZERO_ERROR;
             ucnv_convert("GB2312", "UTF-8", out, (int32_t)room, s.data(), (int32_t)s.size(),
                          &e);
         }},
        {"ours _icv_iconv, converter reused",
         [&](const std::string &s, char *out, size_t room) {
             char *ip = const_cast<char *>(s.data()), *op = out;
             size_t il = s.size(), ol = room;
             m.iconv(cd, &ip, &il, &op, &ol);
             m.iconv(cd, nullptr, nullptr, &op, &ol);
         }},
        {"glibc iconv, converter reused",
         [&](const std::string &s, char *out, size_t room) {
             char *ip = const_cast<char *>(s.data()), *op = out;
             size_t il = s.size(), ol = room;
             iconv(gcd, &ip, &il, &op, &ol);
             iconv(gcd, nullptr, nullptr, &op, &ol);
         }},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    std::vector<std::vector<double>> rates(n);
    char out[256];
    for (int r = 0; r < opt.rounds; r++) {
        for (size_t k = 0; k < n; k++) {
            const size_t c = (k + (size_t)r) % n;
            const double t0 = now_seconds();
            for (const std::string &s : strings)
                cases[c].run(s, out, sizeof out);
            rates[c].push_back((double)strings.size() / (now_seconds() - t0));
        }
    }
    printf("\nShort strings: %zu strings of 16..64 bytes (mean %.1f bytes), median of %d rounds\n\n",
           strings.size(), (double)total / (double)strings.size(), opt.rounds);
    printf("| one-shot conversion | strings/s | ns/string |\n|---|--:|--:|\n");
    for (size_t c = 0; c < n; c++) {
        const double rate = median(rates[c]);
        printf("| %s | %.0f | %.0f |\n", cases[c].name, rate, 1e9 / rate);
    }
    m.close(cd);
    iconv_close(gcd);
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--module" && i + 1 < argc)
            opt.module = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            opt.rounds = atoi(argv[++i]);
        else if (a == "--ms" && i + 1 < argc)
            opt.ms = atof(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            opt.only = argv[++i];
        else if (opt.corpus_dir.empty())
            opt.corpus_dir = a;
        else {
            fprintf(stderr, "usage: %s <corpus dir> [--module <path>] [--rounds N] [--ms M] "
                            "[--only <corpus file>]\n", argv[0]);
            return 2;
        }
    }
    if (opt.corpus_dir.empty()) {
        fprintf(stderr, "usage: %s <corpus dir> [options]\n", argv[0]);
        return 2;
    }
    const Module m = load_module(opt.module.c_str());
    printf("module %s, %d rounds of >= %.0f ms per converter and corpus\n\n", opt.module.c_str(),
           opt.rounds, opt.ms);
    throughput_table(m, opt);
    if (opt.only.empty())
        short_strings(m, opt);
    return 0;
}
