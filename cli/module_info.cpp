/*
 * Answers questions about the converter instead of converting: which modules are found, which
 * versions and paths are in use, whether the transliteration library loads, and what to ask for in
 * place of GBK and its relatives. Listing goes through a callback that keeps its state in a
 * ListState on the caller's stack. Answers go to standard output, while failures and advice go
 * through error().
 */
#include "module_info.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/auxv.h>

#include <initializer_list>

#include "diag.h"
#include "icvframework.h"

#ifndef ICVCONV_VERSION
#define ICVCONV_VERSION "unknown"
#endif
#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must be defined by the build"
#endif

namespace icvconv {

bool privileged()
{
    return getauxval(AT_SECURE) != 0;
}

// Loads the library, looks up the one function and unloads it again, so nothing stays open after
// the trial. buf is filled on each path, cut to size; the text of dlerror() is copied at once
// because a later dl call may overwrite it.
bool translit_library_state(char *buf, size_t size)
{
    void *lib = dlopen(ICV_TRANSLIT_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
        const char *why = dlerror();
        snprintf(buf, size, "does not load: %s", why ? why : "unknown error");
        return false;
    }
    bool has_fn = dlsym(lib, "transliterate") != nullptr;
    dlclose(lib);
    snprintf(buf, size, "%s", has_fn ? "loads" : "loads, but has no function \"transliterate\"");
    return has_fn;
}

int print_version()
{
    const char *dir = icvf_default_module_dir();
    printf("icvconv %s (icvframework %s)\n", ICVCONV_VERSION, ICVF_VERSION);
    printf("module path: %s\n", ShownName(icvf_module_path()).c_str());
    printf("module directory: %s\n", dir ? ShownName(dir).c_str() : "(not found)");
    char state[512];
    translit_library_state(state, sizeof state);
    printf("transliteration library: %s (%s)\n", ICV_TRANSLIT_PATH, state);
    return 0;
}

namespace {

struct ListState {
    char dir[PATH_MAX + 1] = "";
    int count = 0;
    // Tells the first call from a repeat: a file name without a slash gives the directory "",
    // which equals the initial dir and would otherwise get no heading.
    bool started = false;
};

void print_names(const char *canonical)
{
    printf("%s", canonical);
    if (const char *const *a = icvf_aliases(canonical))
        for (; *a; a++)
            printf(", %s", *a);
}

int list_one(const char *from, const char *to, const char *file, void *arg)
{
    auto *st = (ListState *)arg;
    const char *slash = strrchr(file, '/');
    char dir[PATH_MAX + 1];
    // In /opt/m/a.so the last slash is at offset 6, so six bytes, /opt/m, are kept.
    snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - file) : 0, file);
    if (!st->started || strcmp(dir, st->dir) != 0) {
        memcpy(st->dir, dir, sizeof dir);
        printf("%sConversions in %s:\n", st->count ? "\n" : "", ShownName(dir).c_str());
        st->started = true;
    }
    printf("  %s -> %s", from, to);
    if (icvf_aliases(from) || icvf_aliases(to)) {
        printf("    (from: ");
        print_names(from);
        printf("; to: ");
        print_names(to);
        printf(")");
    }
    printf("\n");
    st->count++;
    return 0;
}

} // namespace

int list_modules(const Options &o)
{
    ListState st;
    const char *path = o.module_path ? o.module_path : icvf_module_path();
    int r = icvf_list_modules(path, list_one, &st);
    if (r != 0) {
        error("%s", icvf_error());
        return EXIT_TROUBLE;
    }
    // An empty list counts as trouble, though the search itself succeeded.
    if (st.count == 0) {
        error("no conversion modules found in %s", ShownName(path).c_str());
        return EXIT_TROUBLE;
    }
    return 0;
}

namespace {

// Names users bring from other converters for encodings that GB2312 is a
// part of.
bool gb_superset(const char *name)
{
    // Cut at the first slash, gbk//TRANSLIT is compared as gbk and matches GBK.
    char base[ICVF_MAX_CODE_NAME + 1];
    snprintf(base, sizeof base, "%.*s", (int)strcspn(name, "/"), name);
    for (const char *n : {"GBK", "GB18030", "CP936", "MS936", "WINDOWS-936"})
        if (strcasecmp(base, n) == 0)
            return true;
    return false;
}

} // namespace

// TO is examined first, so a request from GBK to GB18030 gets the advice about output only. Both
// names must be set, as strcspn() reads them without a null check.
bool explain_superset(const Options &o)
{
    char base[ICVF_MAX_CODE_NAME + 1];
    if (gb_superset(o.to)) {
        snprintf(base, sizeof base, "%.*s", (int)strcspn(o.to, "/"), o.to);
        error("no module writes %s, but GB2312 output is valid GBK and GB18030 text:"
              " use -t GB2312",
              base);
        return true;
    }
    if (gb_superset(o.from)) {
        error("reading %s is not supported (GB2312 output is valid GBK and GB18030 text, but"
              " GBK and GB18030 input is not GB2312)",
              o.from);
        return true;
    }
    return false;
}

} // namespace icvconv
