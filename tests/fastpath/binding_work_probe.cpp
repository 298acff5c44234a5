// Converts a file in one call through one module loaded as the iconv
// framework loads it, for binding_work_test, which counts the instructions
// this takes with the module's fast path and without it (ICV_KERNEL=none).
//
//   binding_work_probe <module> <input file>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "generic_iconv/generic_iconv.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <module> <input file>\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[2], "rb");
    if (f == nullptr)
        return 2;
    static char text[4 << 20], out[8 << 20];
    const size_t len = fread(text, 1, sizeof text, f);
    fclose(f);
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto open = (decltype(&_icv_open_attr))dlsym(module, "_icv_open_attr");
    const auto iconv = (decltype(&_icv_iconv))dlsym(module, "_icv_iconv");
    const auto close = (decltype(&_icv_close))dlsym(module, "_icv_close");
    if (open == nullptr || iconv == nullptr || close == nullptr)
        return 2;
    void *cd = open(0, nullptr);
    char *in = text, *o = out;
    size_t inleft = len, outleft = sizeof out;
    if (cd == (void *)-1 || iconv(cd, &in, &inleft, &o, &outleft) == (size_t)-1 || inleft != 0)
        return 2;
    close(cd);
    return 0;
}
