// Throughput of iconv(3) for one pair of encodings over whole files, as a
// program that converts through glibc's iconv sees it: a 64 KiB output
// buffer, the input in one piece, illegal bytes skipped one at a time.
// Whose steps convert depends on GCONV_PATH; gconv.sh runs this once with
// and once without it and puts the numbers side by side.
//
//   gconv_bench FROM TO FILE...    one line per file: name, bytes, MB/s
//
// Each figure is the best of ICV_BENCH_ROUNDS (default 15) rounds of at
// least 30 ms each.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::now_seconds;
using bench::read_file;

// Converts the whole text; returns the bytes written (so the work is used).
size_t convert(iconv_t cd, const std::string &in, std::vector<char> &out)
{
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    size_t written = 0;
    while (il > 0) {
        char *op = out.data();
        size_t ol = out.size();
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        written += out.size() - ol;
        if (r == (size_t)-1 && errno != E2BIG) {
            if (il == 0)
                break;
            ip++; // illegal or lacking: skip a byte
            il--;
        }
    }
    char *op = out.data();
    size_t ol = out.size();
    iconv(cd, nullptr, nullptr, &op, &ol);
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s FROM TO FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = bench::rounds_from_environment();
    iconv_t cd = iconv_open(argv[2], argv[1]);
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        return 2;
    }
    std::vector<char> out(64 * 1024);
    for (int i = 3; i < argc; i++) {
        const std::string text = read_file(argv[i]);
        double best = 1e30;
        size_t sink = 0;
        for (int r = 0; r < rounds; r++) {
            int reps = 0;
            const double start = now_seconds();
            double elapsed;
            do {
                sink += convert(cd, text, out);
                reps++;
                elapsed = now_seconds() - start;
            } while (elapsed < 0.03);
            best = std::min(best, elapsed / reps);
        }
        const char *name = strrchr(argv[i], '/');
        printf("%s %zu %.1f %zu\n", name ? name + 1 : argv[i], text.size(),
               text.size() / best / 1e6, sink % 10);
    }
    iconv_close(cd);
    return 0;
}
