// Throughput of the simplification stage alone, in MB/s of UTF-8 input: the
// text given in 1 MiB pieces (as icvconv reads it), best of several rounds.
//
//   simplify_bench FILE [ROUNDS]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "icv_simplify.h"

namespace {

constexpr size_t kPiece = 1 << 20;

// One pass over the text, then its end; returns the bytes written, or 0 on
// failure.  The output room holds any piece's output, so no call fails.
size_t simplify_all(icv_simplifier *s, std::string &text, std::string &out)
{
    size_t written = 0;
    for (size_t at = 0;; at += kPiece) {
        const bool end = at >= text.size();
        char *in = end ? nullptr : text.data() + at;
        size_t left = end ? 0 : std::min(kPiece, text.size() - at);
        char *o = out.data();
        size_t room = out.size();
        if (icv_simplify(s, end ? nullptr : &in, &left, &o, &room) == (size_t)-1)
            return 0;
        written += out.size() - room;
        if (end)
            return written;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: simplify_bench FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? atoi(argv[2]) : 20;
    std::ifstream f(argv[1], std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    if (!f || text.empty()) {
        fprintf(stderr, "simplify_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string out(kPiece / 3 * 4 + 256, '\0');
    icv_simplifier *s = icv_simplifier_new();
    double best = 1e30;
    size_t written = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        written = simplify_all(s, text, out);
        auto t1 = std::chrono::steady_clock::now();
        if (written == 0) {
            fprintf(stderr, "simplify_bench: conversion failed: errno %d\n", errno);
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    icv_simplifier_free(s);
    printf("simplification stage: %zu bytes in, %zu out, best of %d: %.2f ms, %.0f MB/s\n",
           text.size(), written, rounds, best * 1e3, text.size() / best / 1e6);
    return 0;
}
