// Opening a module by code names and passing calls through to its entry
// points.  Each converter holds its own dlopen reference, so modules stay
// loaded exactly as long as a converter of theirs is open.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "framework_internal.h"
#include "icvframework.h"

struct icvf_converter {
    void *lib;
    void *cd;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *);
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int);
    int (*iconvctl)(void *, int, void *);
    void (*close)(void *);
    char file[PATH_MAX];
};

namespace {

using open_fn = void *(*)();
using open_attr_fn = void *(*)(int, void *);
using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(const char *, size_t *, char *, size_t *, int);
using iconvctl_fn = int (*)(void *, int, void *);
using close_fn = void (*)(void *);

struct Module {
    void *lib;
    open_fn open;
    open_attr_fn open_attr;
    iconv_fn iconv;
    iconvstr_fn iconvstr;
    iconvctl_fn iconvctl;
    close_fn close;
};

void *symbol(void *lib, const char *name, const char *file, bool *ok)
{
    if (!*ok)
        return nullptr;
    void *p = dlsym(lib, name);
    if (p == nullptr) {
        icvf::set_error("the module %s lacks the entry point %s", file, name);
        *ok = false;
    }
    return p;
}

// Parses both names, finds and loads the module and resolves all six entry
// points.  0, or -1 with errno and the message set.
int load(const char *tocode, const char *fromcode, const char *module_path, Module *m,
         unsigned *suffix_flags, char *file, size_t file_size)
{
    icvf::ParsedName to, from;
    if (icvf::parse_code_name(fromcode, false, &from) != 0 ||
        icvf::parse_code_name(tocode, true, &to) != 0)
        return -1;
    *suffix_flags = to.flags;
    const char *path = module_path ? module_path : icvf_module_path();
    if (icvf::find_module(path, from.base, to.base, file, file_size) != 0)
        return -1;

    m->lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (m->lib == nullptr) {
        const char *why = dlerror();
        icvf::set_error("cannot load the module %s: %s", file, why ? why : "unknown error");
        errno = EINVAL;
        return -1;
    }
    bool ok = true;
    m->open = (open_fn)symbol(m->lib, "_icv_open", file, &ok);
    m->open_attr = (open_attr_fn)symbol(m->lib, "_icv_open_attr", file, &ok);
    m->iconv = (iconv_fn)symbol(m->lib, "_icv_iconv", file, &ok);
    m->iconvstr = (iconvstr_fn)symbol(m->lib, "_icv_iconvstr", file, &ok);
    m->iconvctl = (iconvctl_fn)symbol(m->lib, "_icv_iconvctl", file, &ok);
    m->close = (close_fn)symbol(m->lib, "_icv_close", file, &ok);
    if (!ok) {
        dlclose(m->lib);
        errno = EINVAL;
        return -1;
    }
    return 0;
}

bool bad_handle(icvf_t cd)
{
    return cd == nullptr || cd == ICVF_OPEN_FAILED;
}

} // namespace

extern "C" {

icvf_t icvf_open_with(const char *tocode, const char *fromcode, const icvf_open_options *options)
{
    auto *c = (icvf_converter *)calloc(1, sizeof(icvf_converter));
    if (c == nullptr) {
        icvf::set_error("out of memory");
        errno = ENOMEM;
        return ICVF_OPEN_FAILED;
    }
    Module m;
    unsigned suffix_flags = 0;
    if (load(tocode, fromcode, options ? options->module_path : nullptr, &m, &suffix_flags,
             c->file, sizeof c->file) != 0) {
        int saved = errno;
        free(c);
        errno = saved;
        return ICVF_OPEN_FAILED;
    }
    unsigned flags = suffix_flags | (options ? (unsigned)options->flags : 0u);
    void *cd = flags ? m.open_attr((int)flags, nullptr) : m.open();
    if (cd == (void *)-1 || cd == nullptr) {
        int saved = cd == nullptr ? ENOMEM : errno;
        icvf::set_error("the module %s could not open a converter: %s", c->file,
                        strerror(saved));
        dlclose(m.lib);
        free(c);
        errno = saved;
        return ICVF_OPEN_FAILED;
    }
    c->lib = m.lib;
    c->cd = cd;
    c->iconv = m.iconv;
    c->iconvstr = m.iconvstr;
    c->iconvctl = m.iconvctl;
    c->close = m.close;
    return c;
}

icvf_t icvf_open(const char *tocode, const char *fromcode)
{
    return icvf_open_with(tocode, fromcode, nullptr);
}

icvf_t icvf_open_flags(const char *tocode, const char *fromcode, int flags)
{
    icvf_open_options options = {nullptr, flags};
    return icvf_open_with(tocode, fromcode, &options);
}

size_t icvf_convert(icvf_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft)
{
    if (bad_handle(cd)) {
        errno = EBADF;
        return (size_t)-1;
    }
    return cd->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t icvf_non_identical_count(icvf_t cd)
{
    if (bad_handle(cd)) {
        errno = EBADF;
        return (size_t)-1;
    }
    return ((const converter_state *)cd->cd)->num_non_identical;
}

int icvf_control(icvf_t cd, int request, void *arg)
{
    if (bad_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    // The module asserts on a null argument; a library call reports it.
    if (arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return cd->iconvctl(cd->cd, request, arg);
}

int icvf_close(icvf_t cd)
{
    if (bad_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    cd->close(cd->cd);
    dlclose(cd->lib);
    free(cd);
    return 0;
}

size_t icvf_convert_string(const char *tocode, const char *fromcode, const char *inarray,
                           size_t *inlen, char *outarray, size_t *outlen, int flags)
{
    Module m;
    unsigned suffix_flags;
    char file[PATH_MAX];
    if (load(tocode, fromcode, nullptr, &m, &suffix_flags, file, sizeof file) != 0)
        return (size_t)-1;
    size_t ret = m.iconvstr(inarray, inlen, outarray, outlen, flags);
    int saved = errno;
    dlclose(m.lib);
    errno = saved;
    return ret;
}

size_t icvf_convert_string_of(icvf_t cd, const char *inarray, size_t *inlen, char *outarray,
                              size_t *outlen, int flags)
{
    if (bad_handle(cd)) {
        errno = EBADF;
        return (size_t)-1;
    }
    return cd->iconvstr(inarray, inlen, outarray, outlen, flags);
}

const char *icvf_module_file(icvf_t cd)
{
    return bad_handle(cd) ? nullptr : cd->file;
}

} // extern "C"
