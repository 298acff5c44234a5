/* Preloaded into icvconv (LD_PRELOAD) to make calls fail that a test cannot
 * make fail otherwise.  ICV_FAULT lists the faults, separated by commas:
 *
 *   fchmod=EPERM        every fchmod() fails with EPERM
 *   fsync-dir=EIO       every fsync() of a directory fails with EIO
 *   fsync-dir=EIO@2     the second and later ones fail
 *   syncfs=EIO          every syncfs() fails with EIO
 *   renameat2=EINVAL    every renameat2() fails with EINVAL (as where the file
 *                       system cannot exchange two names)
 *   ftruncate=EIO       every ftruncate() fails with EIO
 *   lease-break=EIO     every write lease taken (fcntl F_SETLEASE F_WRLCK) is
 *                       broken at once by another process opening the file (the
 *                       error is not used)
 *
 * Known errors: EIO, EPERM, EACCES, ENOSPC, EINVAL.  Without ICV_FAULT the calls
 * are passed on unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int error_named(const char *s, size_t n)
{
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO}, {"EPERM", EPERM}, {"EACCES", EACCES}, {"ENOSPC", ENOSPC}, {"EINVAL", EINVAL}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
        if (strlen(known[i].name) == n && strncmp(s, known[i].name, n) == 0)
            return known[i].value;
    abort(); /* a mistake in the test */
}

/* The error that the call-th call of fault should fail with, or 0. */
static int fault(const char *name, unsigned call)
{
    const char *list = getenv("ICV_FAULT");
    size_t len = strlen(name);
    for (const char *p = list; p && *p;) {
        const char *end = strchr(p, ',');
        if (end == NULL)
            end = p + strlen(p);
        if (strncmp(p, name, len) == 0 && p[len] == '=') {
            const char *e = p + len + 1;
            const char *at = memchr(e, '@', (size_t)(end - e));
            unsigned from = at ? (unsigned)atoi(at + 1) : 1;
            if (call >= from)
                return error_named(e, (size_t)((at ? at : end) - e));
            return 0;
        }
        p = *end ? end + 1 : end;
    }
    return 0;
}

int fchmod(int fd, mode_t mode)
{
    static unsigned calls;
    int err = fault("fchmod", ++calls);
    if (err) {
        errno = err;
        return -1;
    }
    int (*next)(int, mode_t) = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    return next(fd, mode);
}

int fsync(int fd)
{
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        static unsigned calls;
        int err = fault("fsync-dir", ++calls);
        if (err) {
            errno = err;
            return -1;
        }
    }
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return next(fd);
}

int syncfs(int fd)
{
    static unsigned calls;
    int err = fault("syncfs", ++calls);
    if (err) {
        errno = err;
        return -1;
    }
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    return next(fd);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
              unsigned flags)
{
    static unsigned calls;
    int err = fault("renameat2", ++calls);
    if (err) {
        errno = err;
        return -1;
    }
    int (*next)(int, const char *, int, const char *, unsigned) =
        (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return next(olddirfd, oldpath, newdirfd, newpath, flags);
}

static int truncate_fault(int fd, off_t length, const char *name)
{
    static unsigned calls;
    int err = fault("ftruncate", ++calls);
    if (err) {
        errno = err;
        return -1;
    }
    int (*next)(int, off_t) = (int (*)(int, off_t))dlsym(RTLD_NEXT, name);
    return next(fd, length);
}

int ftruncate(int fd, off_t length)
{
    return truncate_fault(fd, length, "ftruncate");
}

int ftruncate64(int fd, off_t length)
{
    return truncate_fault(fd, length, "ftruncate64");
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    int (*next)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    int r = next(fd, cmd, arg);
    static unsigned calls;
    if (r == 0 && cmd == F_SETLEASE && arg == F_WRLCK && fault("lease-break", ++calls)) {
        /* The child's open waits until the lease is given up; the holder is
         * signalled meanwhile. */
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/fd/%d", (int)getpid(), fd);
        if (fork() == 0) {
            close(open(path, O_RDONLY));
            _exit(0);
        }
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return r;
}
