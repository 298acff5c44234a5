// Loads one module as the iconv framework does and opens, uses and closes
// several converters of it: what the module writes on standard error while
// doing so is what kernel_dispatch_test reads.
//
//   kernel_note_probe <module> <converters>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "generic_iconv/generic_iconv.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <module> <converters>\n", argv[0]);
        return 2;
    }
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
    for (int i = atoi(argv[2]); i > 0; i--) {
        void *cd = open(0, nullptr);
        if (cd == (void *)-1)
            return 2;
        char text[] = "plain text", out[32];
        char *in = text, *o = out;
        size_t inleft = sizeof text - 1, outleft = sizeof out;
        if (iconv(cd, &in, &inleft, &o, &outleft) != 0 || inleft != 0)
            return 2;
        close(cd);
    }
    dlclose(module);
    return 0;
}
