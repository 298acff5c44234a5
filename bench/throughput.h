// Throughput of whole texts, shared by icv_bench and gb2312_decode_bench:
// the module's converting routines, converters of a whole text, the rounds
// of interleaved slices that time them, and the check of their outputs.
#ifndef ICV_BENCH_THROUGHPUT_H
#define ICV_BENCH_THROUGHPUT_H

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "bench_support.h"

namespace bench {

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

inline Module load_module(const char *path)
{
    void *so = open_module(path);
    auto sym = [so](const char *name) { return module_symbol(so, name); };
    return Module{(icv_open_fn)sym("_icv_open"), (icv_iconv_fn)sym("_icv_iconv"),
                  (icv_iconv_fn)sym("_generic_iconv"), (icv_iconvstr_fn)sym("_icv_iconvstr"),
                  (icv_close_fn)sym("_icv_close")};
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
inline Convert module_converter(const Module &m, icv_iconv_fn fn)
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

// A converter with iconv's calling convention: the whole text in one call,
// then the call without input.
template <class Call> Convert iconv_style(Call call)
{
    return [call](const std::string &in, std::vector<char> &out) -> size_t {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out.data();
        size_t ol = out.size();
        if (call(&ip, &il, &op, &ol) == (size_t)-1 ||
            call(nullptr, nullptr, &op, &ol) == (size_t)-1)
            return (size_t)-1;
        return out.size() - ol;
    };
}

// Each round gives every converter about ms milliseconds of conversions of the text,
// in slices of about half a millisecond that take turns, so that a change in
// the machine's speed hits all converters alike; the result is every round's
// MB/s, per converter.
inline std::vector<std::vector<double>> measure(const std::vector<Converter> &convs,
                                         const std::string &text, int rounds, double ms)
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
    const int slices = std::max(1, (int)(ms * 1e-3 / longest));
    for (int r = 0; r < rounds; r++) {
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
inline double median_ratio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); i++)
        r.push_back(a[i] / b[i]);
    return median(r);
}

// Compares each converter's output with the first one's.
inline std::string check_outputs(const std::vector<Converter> &convs, const std::string &text)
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

// ICU's ucnv_convertEx from one converter to the other through a pivot
// buffer, the whole text in one call.
inline Convert icu_pivot_converter(UConverter *from, UConverter *to)
{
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

// A corpus file of the table and its label.
struct Corpus {
    const char *file;
    const char *label;
};

// Half a second of conversions before the first measurement, which would
// otherwise catch the CPU still ramping up its clock.
inline void warm_up(const std::vector<Converter> &convs, const std::string &text)
{
    std::vector<char> out(text.size() * 2 + 64);
    for (const double t0 = now_seconds(); now_seconds() - t0 < 0.5;)
        for (const Converter &conv : convs)
            conv.convert(text, out);
}

} // namespace bench

#endif
