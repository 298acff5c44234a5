// What the benchmarks share: loading a module as the iconv framework does
// (dlopen, then dlsym of each entry point), the rounds asked for, the clock,
// reading a corpus file and the median of a series.  A failure to load ends
// the benchmark.
#ifndef ICV_BENCH_SUPPORT_H
#define ICV_BENCH_SUPPORT_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline void *open_module(const char *path)
{
    void *so = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) {
        fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
        exit(2);
    }
    return so;
}

inline void *module_symbol(void *so, const char *name)
{
    void *p = dlsym(so, name);
    if (p == nullptr) {
        fprintf(stderr, "dlsym %s: %s\n", name, dlerror());
        exit(2);
    }
    return p;
}

// The rounds a figure is the best of: ICV_BENCH_ROUNDS, else 15.
inline int rounds_from_environment()
{
    const char *env = getenv("ICV_BENCH_ROUNDS");
    return env != nullptr && atoi(env) > 0 ? atoi(env) : 15;
}

inline double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

inline std::string read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(2);
    }
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench

#endif
