// Opening a module by code names and passing calls through to its entry
// points.  Each converter holds its own dlopen reference, so modules stay
// loaded exactly as long as a converter of theirs is open.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "contract/converter_state.h"
#include "framework_internal.h"
#include "icvframework.h"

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

// The symbol when the module file itself defines it, not a library it
// depends on.
void *own_symbol(void *lib, const char *name, const void *base)
{
    void *p = dlsym(lib, name);
    Dl_info sym;
    if (p == nullptr || dladdr(p, &sym) == 0)
        return nullptr;
    return sym.dli_fbase == base ? p : nullptr;
}

// The exported name that starts exactly at p, and the image it is in; null
// for none.
const char *exported_name(const void *p, const void **base)
{
    Dl_info info;
    if (p == nullptr || dladdr(p, &info) == 0 || info.dli_saddr != p)
        return nullptr;
    *base = info.dli_fbase;
    return info.dli_sname;
}

// Whether p is the start of an encoding descriptor that the module exports:
// an object of its own image whose exported name ends in "_desc", as every
// descriptor's name does, and which the module's own name resolves to.
bool own_descriptor(void *lib, const void *base, const void *p)
{
    const void *image;
    const char *name = exported_name(p, &image);
    if (name == nullptr || image != base)
        return false;
    const size_t n = strlen(name);
    return n > 5 && strcmp(name + n - 5, "_desc") == 0 && dlsym(lib, name) == p;
}

} // namespace

// The framework loads any FROM%TO.so, so this is asked of the module: it
// must define the engine's exported entry points itself, and only then is
// the record read past its first word, for the handle's two descriptor
// pointers, which must be encoding descriptors that the module exports.
bool icvf::is_engine_converter(void *lib, const void *cd)
{
    Dl_info self;
    void *open = dlsym(lib, "_icv_open");
    if (open == nullptr || dladdr(open, &self) == 0)
        return false;
    const void *base = self.dli_fbase;
    if (own_symbol(lib, "_generic_iconv", base) == nullptr ||
        own_symbol(lib, "_generic_iconv_open", base) == nullptr ||
        own_symbol(lib, "_generic_iconv_close", base) == nullptr)
        return false;
    const auto *st = (const converter_state *)cd;
    return own_descriptor(lib, base, st->from_enc) && own_descriptor(lib, base, st->to_enc);
}

bool icvf::reads_utf8(const void *cd)
{
    const void *image;
    const char *name = exported_name(((const converter_state *)cd)->from_enc, &image);
    return name != nullptr && strcmp(name, "utf8_desc") == 0;
}

namespace {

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
    if (icvf::check_module_file(file) != 0)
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

// Opens a converter of the loaded module; the message is set on failure.
void *open_converter(const Module &m, unsigned flags, const char *file)
{
    errno = 0;
    void *cd = flags ? m.open_attr((int)flags, nullptr) : m.open();
    if (cd != (void *)-1 && cd != nullptr)
        return cd;
    int saved = cd == nullptr ? ENOMEM : errno;
    if (saved == 0) {
        icvf::set_error("the module %s could not open a converter and gave no reason", file);
        saved = EINVAL;
    } else {
        icvf::set_error("the module %s could not open a converter: %s", file, strerror(saved));
    }
    errno = saved;
    return nullptr;
}

} // namespace

namespace icvf {

bool bad_handle(icvf_t cd)
{
    if (cd != nullptr && cd != ICVF_OPEN_FAILED)
        return false;
    icvf::set_error("not an open converter");
    errno = EBADF;
    return true;
}

// The message for a failed conversion call, in the words of iconv(3).
size_t conversion_failed()
{
    int saved = errno;
    switch (saved) {
    case EILSEQ:
        icvf::set_error("illegal input sequence");
        break;
    case EINVAL:
        icvf::set_error("incomplete character or shift sequence at the end of the input");
        break;
    case E2BIG:
        icvf::set_error("not enough room in the output");
        break;
    default:
        icvf::set_error("conversion failed: %s", strerror(saved));
        break;
    }
    errno = saved;
    return (size_t)-1;
}

} // namespace icvf

namespace {

using icvf::bad_handle;
using icvf::conversion_failed;

// A one-shot conversion whose converter also has the flags of the target's
// suffixes, which the module's one-shot entry point does not take.  The
// one-shot rules (stop at a NUL or skip it; a character cut off at the end
// is illegal input, EINVAL unless a policy for illegal input takes it) are
// the engine's, for a converter marked as one-shot: this opens one of the
// module's converters with the flags, marks it, and makes the calls the
// module's one-shot entry point makes: convert, write what is still owed,
// close.  Only an engine converter can be marked.
size_t convert_string_with_suffixes(const Module &m, unsigned suffix_flags, const char *file,
                                    const char *in, size_t *inlen, char *out, size_t *outlen,
                                    int flags)
{
    const unsigned one_shot = (unsigned)flags & (BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST);
    void *cd = open_converter(m, suffix_flags | one_shot, file);
    if (cd == nullptr)
        return (size_t)-1;
    if (!icvf::is_engine_converter(m.lib, cd)) {
        m.close(cd);
        icvf::set_error("the module %s takes no suffixes in a one-shot conversion", file);
        errno = ENOTSUP;
        return (size_t)-1;
    }
    auto *st = (converter_state *)cd;
    st->via_iconvstr = 1;
    char *ip = const_cast<char *>(in);
    size_t ret = m.iconv(cd, &ip, inlen, &out, outlen);
    int err = errno;
    const int outcome = st->_errno;
    if (outcome == 0) {
        if (m.iconv(cd, nullptr, inlen, &out, outlen) == (size_t)-1) {
            ret = (size_t)-1;
            err = errno;
        }
    } else if (outcome == EILSEQ || outcome == EINVAL) {
        m.iconv(cd, nullptr, inlen, &out, outlen);
        err = outcome;
    }
    m.close(cd);
    errno = err;
    return ret == (size_t)-1 ? conversion_failed() : ret;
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
    const int references = (int)(flags & ICVF_REFERENCE_STYLES);
    flags &= ~(unsigned)ICVF_REFERENCE_STYLES;
    if (references != 0 && (references & (references - 1)) != 0) {
        icvf::set_error("more than one style of references asked for");
        dlclose(m.lib);
        free(c);
        errno = EINVAL;
        return ICVF_OPEN_FAILED;
    }
    void *cd = open_converter(m, flags, c->file);
    if (cd == nullptr) {
        int saved = errno;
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
    c->engine_record = icvf::is_engine_converter(m.lib, cd);
    c->references = references;
    c->reads_utf8 = c->engine_record && icvf::reads_utf8(cd);
    if (references != 0 && !c->engine_record) {
        icvf::set_error("the module %s cannot write references", c->file);
        icvf_close(c);
        errno = ENOTSUP;
        return ICVF_OPEN_FAILED;
    }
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
    if (bad_handle(cd))
        return (size_t)-1;
    // The module writes the replacement; the engine's loop, watched, the
    // references.
    if (cd->references != 0)
        return icvf_convert_watched(cd, inbuf, inbytesleft, outbuf, outbytesleft, 0, nullptr,
                                    nullptr);
    size_t r = cd->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
    return r == (size_t)-1 ? conversion_failed() : r;
}

size_t icvf_non_identical_count(icvf_t cd)
{
    if (bad_handle(cd))
        return (size_t)-1;
    if (!cd->engine_record) {
        icvf::set_error("the module %s does not report its count of a failed call", cd->file);
        errno = ENOTSUP;
        return (size_t)-1;
    }
    return ((const converter_state *)cd->cd)->num_non_identical;
}

int icvf_control(icvf_t cd, int request, void *arg)
{
    if (bad_handle(cd))
        return -1;
    // The module asserts on a null argument; a library call reports it.
    if (arg == nullptr) {
        icvf::set_error("no argument for the control request %d", request);
        errno = EINVAL;
        return -1;
    }
    int r = cd->iconvctl(cd->cd, request, arg);
    if (r != 0) {
        int saved = errno;
        icvf::set_error("the control request %d failed: %s", request, strerror(saved));
        errno = saved;
    }
    return r;
}

int icvf_close(icvf_t cd)
{
    if (bad_handle(cd))
        return -1;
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
    size_t ret;
    if (suffix_flags != 0) {
        ret = convert_string_with_suffixes(m, suffix_flags, file, inarray, inlen, outarray, outlen,
                                           flags);
    } else {
        ret = m.iconvstr(inarray, inlen, outarray, outlen, flags);
        if (ret == (size_t)-1)
            conversion_failed();
    }
    int saved = errno;
    dlclose(m.lib);
    errno = saved;
    return ret;
}

size_t icvf_convert_string_of(icvf_t cd, const char *inarray, size_t *inlen, char *outarray,
                              size_t *outlen, int flags)
{
    if (bad_handle(cd))
        return (size_t)-1;
    size_t r = cd->iconvstr(inarray, inlen, outarray, outlen, flags);
    return r == (size_t)-1 ? conversion_failed() : r;
}

const char *icvf_module_file(icvf_t cd)
{
    return cd == nullptr || cd == ICVF_OPEN_FAILED ? nullptr : cd->file;
}

} // extern "C"
