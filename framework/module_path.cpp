// Where modules are looked for, and finding one in a list of directories.
//
// The default directory needs no configuring, in an install or a build tree.
// The shared library finds it from its own location: in the build tree the
// library sits in ICVF_BUILD_LIB_DIR and the modules in ICVF_BUILD_MODULE_DIR;
// installed, the modules are ICVF_INSTALL_MODULE_REL below the library's
// directory, wherever the prefix was moved to.
//
// Compiled into a program (ICVF_IN_PROGRAM), it finds it from the program's
// location instead, as the kernel gives it in /proc/self/exe (absolute, no
// symbolic links): the program in ICVF_BUILD_BIN_DIR uses ICVF_BUILD_MODULE_DIR,
// an installed one the directory ICVF_BIN_TO_MODULE_REL from its own.  A
// set-user-ID or set-group-ID program does not trust its location, which
// whoever runs it may choose with a hard link: it uses ICVF_BUILD_MODULE_DIR
// if it is in the build tree's program directory, else the configured
// ICVF_INSTALL_MODULE_DIR, as a library found by an absolute run path would.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#ifdef ICVF_IN_PROGRAM
#include <sys/auxv.h>
#include <unistd.h>
#endif

#include "framework_internal.h"
#include "icvframework.h"

#ifdef ICVF_IN_PROGRAM
#if !defined(ICVF_BIN_TO_MODULE_REL) || !defined(ICVF_INSTALL_MODULE_DIR) || \
    !defined(ICVF_BUILD_BIN_DIR) || !defined(ICVF_BUILD_MODULE_DIR)
#error "ICVF_IN_PROGRAM needs ICVF_BIN_TO_MODULE_REL, ICVF_INSTALL_MODULE_DIR, ICVF_BUILD_BIN_DIR and ICVF_BUILD_MODULE_DIR"
#endif
#elif !defined(ICVF_INSTALL_MODULE_REL)
#error "ICVF_INSTALL_MODULE_REL must be defined by the build"
#endif

namespace icvf {

bool is_regular_file(const char *path)
{
    struct stat sb;
    return stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

namespace {

char g_default_dir[PATH_MAX];

bool set_default_dir(const char *dir)
{
    size_t n = strlen(dir);
    if (n >= sizeof g_default_dir)
        return false;
    memcpy(g_default_dir, dir, n + 1);
    return true;
}

#ifdef ICVF_IN_PROGRAM

// The directory of the running program, absolute and free of symbolic links
// and of . and .. (the kernel's name of the file, whatever path ran it).
bool program_dir(char *dir, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", dir, size);
    // Not mounted, truncated, or not reachable from this root.
    if (n <= 0 || (size_t)n >= size || dir[0] != '/')
        return false;
    dir[n] = '\0';
    char *slash = strrchr(dir, '/');
    slash[slash == dir ? 1 : 0] = '\0';
    return true;
}

// The same directory: by name, else by identity (the build tree reached
// through another mount).
bool same_dir(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    struct stat sa, sb;
    return stat(b, &sb) == 0 && stat(a, &sa) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// dir followed by the relative path rel, its .. taken off dir's end by name:
// dir has no symbolic links, so its parent is the name without the last
// component.
bool set_relative_dir(const char *dir, const char *rel)
{
    size_t n = strlen(dir);
    if (n >= sizeof g_default_dir)
        return false;
    memcpy(g_default_dir, dir, n + 1);
    while (*rel) {
        const char *end = strchr(rel, '/');
        size_t len = end ? (size_t)(end - rel) : strlen(rel);
        if (len == 2 && rel[0] == '.' && rel[1] == '.') {
            while (n > 1 && g_default_dir[n - 1] != '/')
                n--;
            if (n > 1)
                n--;
            g_default_dir[n] = '\0';
        } else if (len > 0 && !(len == 1 && rel[0] == '.')) {
            bool root = n == 1;
            if (n + !root + len >= sizeof g_default_dir)
                return false;
            if (!root)
                g_default_dir[n++] = '/';
            memcpy(g_default_dir + n, rel, len);
            n += len;
            g_default_dir[n] = '\0';
        }
        rel += len + (end != nullptr);
    }
    return true;
}

bool compute_default_dir()
{
    char dir[PATH_MAX];
    bool found = program_dir(dir, sizeof dir);
    if (found && same_dir(dir, ICVF_BUILD_BIN_DIR))
        return set_default_dir(ICVF_BUILD_MODULE_DIR);
    if (!found || getauxval(AT_SECURE))
        return set_default_dir(ICVF_INSTALL_MODULE_DIR);
    return set_relative_dir(dir, ICVF_BIN_TO_MODULE_REL);
}

#else

bool compute_default_dir()
{
    Dl_info info;
    if (dladdr((void *)&icvf_default_module_dir, &info) == 0 || info.dli_fname == nullptr)
        return false;
    char lib[PATH_MAX];
    if (realpath(info.dli_fname, lib) == nullptr)
        return false;
    char *slash = strrchr(lib, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    const char *libdir = lib[0] ? lib : "/";
#ifdef ICVF_BUILD_LIB_DIR
    // The same directory by identity: two stat calls, not a realpath that
    // reads the link of every component of the build directory's path.
    struct stat here, build;
    if (stat(libdir, &here) == 0 && stat(ICVF_BUILD_LIB_DIR, &build) == 0 &&
        here.st_dev == build.st_dev && here.st_ino == build.st_ino)
        return set_default_dir(ICVF_BUILD_MODULE_DIR);
#endif
    int n = snprintf(g_default_dir, sizeof g_default_dir, "%s/%s", libdir,
                     ICVF_INSTALL_MODULE_REL);
    return n > 0 && (size_t)n < sizeof g_default_dir;
}

#endif

} // namespace

bool next_dir(const char **path, char *dir, size_t dir_size, bool *too_long)
{
    const char *p = *path;
    while (*p == ':')
        p++;
    if (*p == '\0')
        return false;
    const char *end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    *path = p + n;
    *too_long = n >= dir_size;
    if (*too_long)
        n = 0;
    memcpy(dir, p, n);
    dir[n] = '\0';
    return true;
}

int find_module(const char *path, const char *from, const char *to, char *file, size_t file_size)
{
    char want[2 * ICVF_MAX_CODE_NAME + 8];
    snprintf(want, sizeof want, "%s%%%s.so", from, to);
    char dir[PATH_MAX];
    bool too_long;
    for (const char *p = path; next_dir(&p, dir, sizeof dir, &too_long);) {
        if (too_long)
            continue;
        int n = snprintf(file, file_size, "%s/%s", dir, want);
        if (n > 0 && (size_t)n < file_size && is_regular_file(file))
            return 0;
        // Module files keep the case of their authors; users type any case.
        DIR *d = opendir(dir);
        if (d == nullptr)
            continue;
        bool found = false;
        while (struct dirent *e = readdir(d)) {
            if (strcasecmp(e->d_name, want) != 0)
                continue;
            n = snprintf(file, file_size, "%s/%s", dir, e->d_name);
            if (n > 0 && (size_t)n < file_size && is_regular_file(file)) {
                found = true;
                break;
            }
        }
        closedir(d);
        if (found)
            return 0;
    }
    set_error("no module converts from %s to %s (looked for %s in %s)", from, to, want,
              path[0] ? path : "an empty module path");
    errno = EINVAL;
    return -1;
}

} // namespace icvf

extern "C" {

// pthread_once rather than a function-local static: the static's guard is
// libstdc++'s, and the library needs nothing else of it, so without the
// guard a program linked with it does not load libstdc++ at start-up.
namespace {
pthread_once_t g_default_dir_once = PTHREAD_ONCE_INIT;
bool g_default_dir_found;
void find_default_dir() { g_default_dir_found = icvf::compute_default_dir(); }
} // namespace

const char *icvf_default_module_dir(void)
{
    pthread_once(&g_default_dir_once, find_default_dir);
    return g_default_dir_found ? icvf::g_default_dir : nullptr;
}

const char *icvf_module_path(void)
{
    const char *env = secure_getenv(ICVF_MODULE_PATH_ENV);
    if (env != nullptr && env[0] != '\0')
        return env;
    const char *dir = icvf_default_module_dir();
    return dir ? dir : "";
}

int icvf_list_modules(const char *module_path, icvf_module_fn fn, void *arg)
{
    const char *path = module_path ? module_path : icvf_module_path();
    char dir[PATH_MAX];
    bool too_long;
    bool any_dir = false;
    int last_errno = ENOENT;
    const char *last_dir = path;
    for (const char *p = path; icvf::next_dir(&p, dir, sizeof dir, &too_long);) {
        if (too_long)
            continue;
        DIR *d = opendir(dir);
        if (d == nullptr) {
            last_errno = errno;
            last_dir = dir;
            continue;
        }
        any_dir = true;
        // Names are collected first so that they come out sorted; a
        // directory of modules is small.
        char (*names)[NAME_MAX + 1] = nullptr;
        size_t count = 0, cap = 0;
        while (struct dirent *e = readdir(d)) {
            size_t n = strlen(e->d_name);
            const char *pct = strchr(e->d_name, '%');
            if (n < 6 || pct == nullptr || strcmp(e->d_name + n - 3, ".so") != 0)
                continue;
            if (count == cap) {
                size_t ncap = cap ? 2 * cap : 16;
                auto *grown = (char (*)[NAME_MAX + 1])realloc(names, ncap * sizeof *names);
                if (grown == nullptr)
                    break;
                names = grown;
                cap = ncap;
            }
            memcpy(names[count++], e->d_name, n + 1);
        }
        closedir(d);
        if (count > 1)
            qsort(names, count, sizeof *names, [](const void *a, const void *b) {
                return strcmp((const char *)a, (const char *)b);
            });
        int ret = 0;
        for (size_t i = 0; i < count && ret == 0; i++) {
            char *name = names[i];
            char *pct = strchr(name, '%');
            size_t n = strlen(name);
            size_t from_len = (size_t)(pct - name);
            size_t to_len = n - 3 - from_len - 1;
            // Only files whose two halves are names that an open could ask for.
            if (!icvf::is_plain_code_name(name, from_len) ||
                !icvf::is_plain_code_name(pct + 1, to_len))
                continue;
            char from[ICVF_MAX_CODE_NAME + 1], to[ICVF_MAX_CODE_NAME + 1];
            memcpy(from, name, from_len);
            from[from_len] = '\0';
            memcpy(to, pct + 1, to_len);
            to[to_len] = '\0';
            char file[PATH_MAX + NAME_MAX + 2];
            int w = snprintf(file, sizeof file, "%s/%s", dir, name);
            // Directories, FIFOs and devices of that name are no modules (an
            // open would not take them either).
            if (w < 0 || (size_t)w >= sizeof file || !icvf::is_regular_file(file))
                continue;
            ret = fn(from, to, file, arg);
        }
        free(names);
        if (ret != 0)
            return ret;
    }
    if (!any_dir) {
        icvf::set_error("cannot read the module directory \"%s\": %s", last_dir,
                        strerror(last_errno));
        errno = last_errno;
        return -1;
    }
    return 0;
}

} // extern "C"
