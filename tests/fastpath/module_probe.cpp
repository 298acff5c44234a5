// Loads one module as the iconv framework does and uses it, for the tests
// that look at a module from outside its process:
//
//   module_probe <module> <converters>   opens, uses and closes that many
//       converters; what the module writes on standard error while doing so
//       is what kernel_dispatch_test reads
//   module_probe <module> -f <file>      converts the file in one call; the
//       instructions this takes are what binding_work_test counts
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/generic_iconv.h"

namespace {

decltype(&_icv_open_attr) open_attr;
decltype(&_icv_iconv) convert;
decltype(&_icv_close) close_converter;

// One converter's conversion of len bytes in one call; false on failure.
bool convert_once(char *text, size_t len, char *out, size_t room)
{
    void *cd = open_attr(0, nullptr);
    if (cd == (void *)-1)
        return false;
    char *in = text, *o = out;
    size_t inleft = len, outleft = room;
    const bool ok = convert(cd, &in, &inleft, &o, &outleft) != (size_t)-1 && inleft == 0;
    close_converter(cd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const bool from_file = argc == 4 && strcmp(argv[2], "-f") == 0;
    if (argc != 3 && !from_file) {
        fprintf(stderr, "usage: %s <module> <converters> | <module> -f <file>\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    open_attr = (decltype(open_attr))dlsym(module, "_icv_open_attr");
    convert = (decltype(convert))dlsym(module, "_icv_iconv");
    close_converter = (decltype(close_converter))dlsym(module, "_icv_close");
    if (open_attr == nullptr || convert == nullptr || close_converter == nullptr)
        return 2;
    if (from_file) {
        static char text[4 << 20], out[8 << 20];
        FILE *f = fopen(argv[3], "rb");
        if (f == nullptr)
            return 2;
        const size_t len = fread(text, 1, sizeof text, f);
        fclose(f);
        return convert_once(text, len, out, sizeof out) ? 0 : 2;
    }
    for (int i = atoi(argv[2]); i > 0; i--) {
        char text[] = "plain text", out[32];
        if (!convert_once(text, sizeof text - 1, out, sizeof out))
            return 2;
    }
    dlclose(module);
    return 0;
}
