// Characters GB2312 lacks written as XML decimal references: the module
// through the framework (ICVF_REFERENCE_XML_DEC) against ICU's converter
// with its XML decimal escape callback, side by side in one process, as
// icv_bench times converters; and the module writing its "?" for them, the
// ceiling of any policy for them on the same text.  Python's xmlcharrefreplace is timed by
// bench/references.sh in the same run.
//
//   references_bench <corpus dir> [--rounds N] [--ms M]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "icvframework.h"
#include "throughput.h"

namespace {

using namespace bench;

Convert ours(int flags)
{
    icvf_open_options opt = {ICV_BENCH_MODULE_DIR, flags};
    icvf_t cd = icvf_open_with("GB2312", "UTF-8", &opt);
    if (cd == ICVF_OPEN_FAILED) {
        fprintf(stderr, "icvf_open_with: %s\n", icvf_error());
        exit(2);
    }
    return iconv_style([cd](char **ip, size_t *il, char **op, size_t *ol) {
        return icvf_convert(cd, ip, il, op, ol);
    });
}

Convert icu_xml_dec()
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *from = ucnv_open("UTF-8", &err);
    UConverter *to = ucnv_open("GB2312", &err);
    if (U_SUCCESS(err))
        ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr,
                              nullptr, &err);
    if (U_FAILURE(err)) {
        fprintf(stderr, "ICU: %s\n", u_errorName(err));
        exit(2);
    }
    return icu_pivot_converter(from, to);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <corpus dir> [--rounds N] [--ms M]\n", argv[0]);
        return 2;
    }
    int rounds = 31;
    double ms = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--rounds") == 0)
            rounds = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--ms") == 0)
            ms = atof(argv[i + 1]);
    }
    const std::vector<Converter> convs = {{"ours", ours(ICVF_REFERENCE_XML_DEC), false},
                                          {"ICU", icu_xml_dec(), false}};
    std::vector<Converter> timed = convs;
    timed.push_back({"ours with ?", ours(0), false});
    const Corpus corpora[] = {{"unmapped5.txt", "5% chars GB2312 lacks"},
                              {"wiki_txt_raw.txt", "zh_cn.txt as is (0.3% unmapped)"}};
    printf("| corpus | KB | ours MB/s | ICU MB/s | ours/ICU | ours with \"?\" MB/s |\n"
           "|---|--:|--:|--:|--:|--:|\n");
    std::vector<std::string> notes;
    bool warm = false;
    for (const Corpus &c : corpora) {
        const std::string text = read_file(std::string(argv[1]) + "/" + c.file);
        notes.push_back(std::string(c.label) + ": " + check_outputs(convs, text));
        if (!warm) {
            warm_up(timed, text);
            warm = true;
        }
        const auto rates = measure(timed, text, rounds, ms);
        printf("| %s | %zu | %.0f | %.0f | %.2fx | %.0f |\n", c.label, text.size() / 1024,
               median(rates[0]), median(rates[1]), median_ratio(rates[0], rates[1]),
               median(rates[2]));
        fflush(stdout);
    }
    printf("\nOutput check against ours:\n");
    for (const std::string &n : notes)
        printf("  %s\n", n.c_str());
    return 0;
}
