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

#include "throughput.h"

#ifndef ICV_BENCH_MODULE_PATH
// Used only when the build defines no path. The name holds no slash, so dlopen looks for it on the
// library search path and not in the current directory; --module overrides it.
#define ICV_BENCH_MODULE_PATH "UTF-8%GB2312.so"
#endif

namespace {

using namespace bench;

using bench::median;
using bench::now_seconds;
using bench::read_file;

// Length of the UTF-8 sequence that b leads; 1 for a byte that leads none.
size_t utf8_length(unsigned char b)
{
    // ASCII and stray continuation bytes (0x80 to 0xBF) both fall here, so the result is never 0
    // and a caller that skips by it always moves forward. As further cases, 0xC3 gives 2 and 0xE4
    // gives 3.
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    return 4;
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
    // The callable holds the descriptor by value and uses it for each text, so cd has to stay open
    // as long as the callable is in use.
    return [cd](const std::string &in, std::vector<char> &out) -> size_t {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out.data();
        size_t ol = out.size();
        // On an error iconv has already moved ip, il, op and ol past what it converted, so the
        // next turn resumes right after the replaced character instead of starting over.
        while (il > 0 && iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) {
            // Only EILSEQ is answered with a "?". A full buffer or a sequence cut off at the end
            // of the text fails the whole conversion, and the test of ol keeps the store below
            // inside the buffer and ol from wrapping.
            if (errno != EILSEQ || ol == 0)
                return (size_t)-1;
            // The cap by il matters at the end of the text: a lead byte 0xE4 with two bytes left
            // skips 2, not 3, so il cannot wrap below zero.
            const size_t skip = std::min(il, utf8_length((unsigned char)*ip));
            ip += skip;
            il -= skip;
            *op++ = '?';
            ol--;
        }
        // Null input returns the descriptor to its initial state, so the next text converted with
        // it starts clean.
        iconv(cd, nullptr, nullptr, &op, &ol);
        return out.size() - ol;
    };
}

// ICU's ucnv_convertEx with a pivot buffer; "?" as the substitution.
Convert icu_converter()
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *from = ucnv_open("UTF-8", &err);
    // ICU calls do nothing when err already holds a failure, so one check after the last of them
    // covers both opens and the substitution.
    UConverter *to = ucnv_open("GB2312", &err);
    if (U_SUCCESS(err))
        ucnv_setSubstChars(to, "?", 1, &err);
    if (U_FAILURE(err)) {
        fprintf(stderr, "ICU: %s\n", u_errorName(err));
        exit(2);
    }
    return icu_pivot_converter(from, to);
}

struct Options {
    std::string corpus_dir;
    std::string module = ICV_BENCH_MODULE_PATH;
    int rounds = 31;
    double ms = 10;
    // Compared with the whole file name, extension included, as in "han.txt". Any value also
    // leaves out the short strings.
    std::string only;
};

// The order is the order of the rows, and the first corpus that passes the filter is also the text
// of the warm-up.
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
    // The order is fixed by use: check_outputs takes index 0 as the reference, and the ratios and
    // columns below pick 0, 2, 3 and 4 by number. A new converter belongs at the end, with its own
    // column.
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
        // The notes are kept until the table is complete, since printing them here would break up
        // its rows.
        notes.push_back(std::string(c.label) + ": " + check_outputs(convs, text));
        if (!warm) {
            warm_up(convs, text);
            warm = true;
        }
        const std::vector<std::vector<double>> rates = measure(convs, text, opt.rounds, opt.ms);
        std::vector<double> r;
        for (const auto &v : rates)
            r.push_back(median(v));
        // One ratio per round, taken before sorting, so that both rates of a pair come from the
        // same stretch of time. The quartiles are plain indexes into the sorted series: with 31
        // rounds, 7 and 23 of 0..30.
        std::vector<double> icu_ratios;
        for (size_t i = 0; i < rates[0].size(); i++)
            icu_ratios.push_back(rates[0][i] / rates[3][i]);
        std::sort(icu_ratios.begin(), icu_ratios.end());
        printf("| %s | %zu | %.0f | %.0f | %.0f | %.0f | %.2fx | %.2fx | %.2f-%.2f | %.0f |\n",
               c.label, text.size() / 1024, r[0], r[1], r[2], r[3],
               median_ratio(rates[0], rates[2]), median_ratio(rates[0], rates[3]),
               icu_ratios[icu_ratios.size() / 4], icu_ratios[icu_ratios.size() * 3 / 4], r[4]);
        // Shows each row as soon as its corpus is done, even when stdout is a pipe or a file.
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
    // Bytes of the strings without their newlines, for the mean in the heading.
    size_t total = 0;
    for (size_t pos = 0; pos < all.size();) {
        const size_t nl = all.find('\n', pos);
        strings.push_back(all.substr(pos, nl - pos));
        total += nl - pos;
        pos = nl + 1;
    }

    // Both descriptors are opened outside the timed loop, so the two "converter reused" cases pay
    // for conversion alone. The lambdas refer to them by reference, so they are closed only after
    // the last round.
    void *cd = m.open();
    iconv_t gcd = iconv_open("GB2312", "UTF-8");
    struct Case {
        const char *name;
        // One signature for all cases, so each pays the same std::function call. Results are not
        // returned: this part measures time and compares no output.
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
             // Opening and closing inside the body is deliberate, as this case measures the full
             // cycle for each string.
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
             // The second call, with null input, resets the shared descriptor so that no state
             // carries over into the next string.
             iconv(gcd, &ip, &il, &op, &ol);
             iconv(gcd, nullptr, nullptr, &op, &ol);
         }},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    std::vector<std::vector<double>> rates(n);
    // Enough for strings of up to 64 bytes, as no character grows on the way to GB2312: ASCII
    // stays at 1 byte and a Han character goes from 3 to 2.
    char out[256];
    for (int r = 0; r < opt.rounds; r++) {
        for (size_t k = 0; k < n; k++) {
            // Rotates the starting case: with 5 cases, round 1 runs 1, 2, 3, 4, 0, so no case
            // always follows the same cold start.
            const size_t c = (k + (size_t)r) % n;
            // The clock is read around the whole list and not around each string, which spreads
            // its cost too thin to matter.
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
        // The rate is in strings per second, so 2,000,000 becomes 1e9 / 2e6 = 500 ns per string.
        printf("| %s | %.0f | %.0f |\n", cases[c].name, rate, 1e9 / rate);
    }
    m.close(cd);
    iconv_close(gcd);
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    // Each option tests i + 1 < argc before ++i takes its value, so argv is not read past its end.
    // The first argument that matches no option is the corpus directory, and a second one ends in
    // the usage text.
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
    // Exits with status 2 if the module or one of its entry points cannot be found, so the code
    // below can call through m without checks.
    const Module m = load_module(opt.module.c_str());
    printf("module %s, %d rounds of >= %.0f ms per converter and corpus\n\n", opt.module.c_str(),
           opt.rounds, opt.ms);
    throughput_table(m, opt);
    // The short strings come from a file of their own that is not in CORPORA, so a run narrowed to
    // one corpus skips them.
    if (opt.only.empty())
        short_strings(m, opt);
    return 0;
}
