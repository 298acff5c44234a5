// The INTERNAL -> GB2312 kernels alone, each on the INTERNAL form of every
// file, as glibc's iconv(3) hands it to the step under //IGNORE: in chunks
// of 8160 units (the size of glibc's buffer between two steps), the output
// room ample.  Every kernel this CPU runs, or only the one ICV_KERNEL names.
//
//   gconv_kernel_bench FILE...    one line per file and kernel: name,
//                                 units, kernel, ns per unit, us per file
//
// Each figure is the best of ICV_BENCH_ROUNDS (default 15) rounds of at
// least 30 ms each, the kernels taking turns.
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "kernels/internal_to_gb2312.h"

namespace {

using bench::now_seconds;

constexpr size_t CHUNK_UNITS = 8160;

// The text as glibc's UTF-8 step makes it: UCS-4 in host order (the x86
// hosts this runs on are little-endian), bytes it cannot read left out.
std::vector<unsigned char> internal_of(const std::string &text)
{
    iconv_t cd = iconv_open("UCS-4LE", "UTF-8");
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        exit(2);
    }
    std::vector<unsigned char> out(4 * text.size() + 4);
    char *ip = const_cast<char *>(text.data()), *op = (char *)out.data();
    size_t il = text.size(), ol = out.size();
    while (il > 0 && iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) {
        ip++;
        il--;
    }
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// One pass over the text; returns the bytes written.
size_t convert(const icv::InternalToGb2312Kernel &k, const std::vector<unsigned char> &in,
               std::vector<unsigned char> &out)
{
    size_t written = 0;
    for (size_t at = 0; at < in.size(); at += 4 * CHUNK_UNITS) {
        const unsigned char *p = in.data() + at;
        size_t inleft = std::min(in.size() - at, 4 * CHUNK_UNITS);
        unsigned char *o = out.data();
        size_t outleft = out.size();
        k.run_ignoring(p, inleft, o, outleft);
        written += out.size() - outleft;
    }
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = bench::rounds_from_environment();
    for (int f = 1; f < argc; f++) {
        const std::vector<unsigned char> in = internal_of(bench::read_file(argv[f]));
        std::vector<unsigned char> out(2 * CHUNK_UNITS);
        std::string name = argv[f];
        name = name.substr(name.find_last_of('/') + 1);
        std::vector<const icv::InternalToGb2312Kernel *> kernels;
        const char *only = icv::kernels::forced_kernel_name();
        for (const icv::InternalToGb2312Kernel *k : icv::internal_to_gb2312_kernels)
            if (icv::kernels::this_cpu().has(k->isa) && (only == nullptr || strcmp(only, k->name) == 0))
                kernels.push_back(k);
        // The kernels take turns, round by round, so that a stretch of time
        // in which the CPU runs slower (a shared machine) slows them alike.
        std::vector<double> best(kernels.size(), 1e9);
        size_t sink = 0;
        for (int r = 0; r < rounds; r++) {
            for (size_t i = 0; i < kernels.size(); i++) {
                long n = 0;
                const double t0 = now_seconds();
                double t;
                do {
                    sink += convert(*kernels[i], in, out);
                    n++;
                } while ((t = now_seconds() - t0) < 0.03);
                best[i] = std::min(best[i], t / (double)n);
            }
        }
        const double units = (double)(in.size() / 4);
        for (size_t i = 0; i < kernels.size(); i++)
            printf("%s %zu %s %.3f %.2f%s\n", name.c_str(), in.size() / 4, kernels[i]->name,
                   best[i] * 1e9 / units, best[i] * 1e6, sink == 0 ? " (nothing written)" : "");
    }
    return 0;
}
