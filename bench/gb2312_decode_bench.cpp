// GB2312 -> UTF-8 throughput of the reverse module GB2312%UTF-8.so against
// the C library's iconv(3) and ICU, side by side in one process, on the
// benchmark corpora in GB2312 (bench/prepare_gb2312_corpora.py).
//
// As in icv_bench: the module is loaded with dlopen, the converters take
// turns in short slices, and the table reports the median of the rounds in
// MB/s of input and the median of the rounds' ratios.  Before timing, the
// peers' output is compared with the module's.
//
//   gb2312_decode_bench <GB2312 corpus dir> [--module <path>] [--rounds N] [--ms M]
//                       [--only <corpus>]    (wiki_txt or wiki_txt.txt: wiki_txt.gb2312)
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "throughput.h"

#ifndef ICV_BENCH_REVERSE_MODULE_PATH
#define ICV_BENCH_REVERSE_MODULE_PATH "GB2312%UTF-8.so"
#endif

namespace {

using namespace bench;

// The corpora hold only characters that all three decode alike, so no
// converter meets illegal input.
Convert glibc_decoder()
{
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        exit(2);
    }
    return iconv_style([cd](char **ip, size_t *il, char **op, size_t *ol) {
        return iconv(cd, ip, il, op, ol);
    });
}

Convert icu_decoder()
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *from = ucnv_open("GB2312", &err);
    UConverter *to = ucnv_open("UTF-8", &err);
    if (U_FAILURE(err)) {
        fprintf(stderr, "ICU: %s\n", u_errorName(err));
        exit(2);
    }
    return icu_pivot_converter(from, to);
}

const Corpus CORPORA[] = {
    {"wiki_txt.gb2312", "Wikipedia zh_cn.txt"},
    {"wiki_html.gb2312", "Wikipedia zh_cn.html"},
    {"ascii.gb2312", "ASCII only"},
    {"han.gb2312", "Han only"},
    {"manpages.gb2312", "manpages-zh zh_CN pages"},
    {"poems.gb2312", "fortunes-zh poems"},
};

} // namespace

int main(int argc, char **argv)
{
    std::string dir, module = ICV_BENCH_REVERSE_MODULE_PATH, only;
    int rounds = 31;
    double ms = 10;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--module" && i + 1 < argc)
            module = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (a == "--ms" && i + 1 < argc)
            ms = atof(argv[++i]);
        else if (a == "--only" && i + 1 < argc) {
            const std::string name = argv[++i];
            only = name.substr(0, name.find('.'));
        }
        else if (dir.empty())
            dir = a;
        else {
            fprintf(stderr, "usage: %s <GB2312 corpus dir> [--module <path>] [--rounds N] [--ms M] "
                            "[--only <corpus>]\n",
                    argv[0]);
            return 2;
        }
    }
    if (dir.empty()) {
        fprintf(stderr, "usage: %s <GB2312 corpus dir> [options]\n", argv[0]);
        return 2;
    }
    const Module m = load_module(module.c_str());
    const std::vector<Converter> convs = {
        {"ours", module_converter(m, m.iconv), false},
        {"ours generic", module_converter(m, m.generic), false},
        {"glibc", glibc_decoder(), false},
        {"ICU", icu_decoder(), false},
    };
    printf("GB2312 -> UTF-8, module %s, %d rounds of >= %.0f ms per converter and corpus\n\n",
           module.c_str(), rounds, ms);
    printf("| corpus | KB | ours MB/s | ours generic | glibc | ICU | ours/glibc | ours/ICU | "
           "ours/faster peer |\n");
    printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    std::vector<std::string> notes;
    bool warm = false;
    for (const Corpus &c : CORPORA) {
        if (!only.empty() && only + ".gb2312" != c.file)
            continue;
        const std::string text = read_file(dir + "/" + c.file);
        notes.push_back(std::string(c.label) + ": " + check_outputs(convs, text));
        if (!warm) {
            warm_up(convs, text);
            warm = true;
        }
        const std::vector<std::vector<double>> rates = measure(convs, text, rounds, ms);
        std::vector<double> faster_peer;
        for (size_t r = 0; r < rates[0].size(); r++)
            faster_peer.push_back(std::max(rates[2][r], rates[3][r]));
        printf("| %s | %zu | %.0f | %.0f | %.0f | %.0f | %.2fx | %.2fx | %.2fx |\n", c.label,
               text.size() / 1024, median(rates[0]), median(rates[1]), median(rates[2]),
               median(rates[3]), median_ratio(rates[0], rates[2]), median_ratio(rates[0], rates[3]),
               median_ratio(rates[0], faster_peer));
        fflush(stdout);
    }
    printf("\nOutput check against ours:\n");
    for (const std::string &n : notes)
        printf("  %s\n", n.c_str());
    return 0;
}
