#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "diag.h"

namespace icvconv {

namespace {

// The temporary file of a run in progress, removed if a signal ends the run.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_active = 0;

extern "C" void remove_temp_and_die(int sig)
{
    if (g_temp_active)
        unlink(g_temp_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

void guard_temp(const char *path)
{
    strcpy(g_temp_path, path);
    g_temp_active = 1;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temp_and_die;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

mode_t current_umask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

} // namespace

Output::~Output()
{
    abandon();
}

bool Output::open_stdout()
{
    fd_ = STDOUT_FILENO;
    strcpy(name_, "standard output");
    struct stat sb;
    if (fstat(fd_, &sb) == 0 && S_ISREG(sb.st_mode)) {
        regular_ = true;
        dev_ = sb.st_dev;
        ino_ = sb.st_ino;
    }
    return true;
}

bool Output::open_file(const char *path)
{
    snprintf(name_, sizeof name_, "%s", path);
    snprintf(target_, sizeof target_, "%s", path);

    struct stat sb;
    bool exists = lstat(path, &sb) == 0;
    if (exists && S_ISLNK(sb.st_mode)) {
        // Replace the file the link points to, not the link.
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr) {
            error("cannot resolve the output %s: %s", path, strerror(errno));
            return false;
        }
        snprintf(target_, sizeof target_, "%s", resolved);
        exists = stat(target_, &sb) == 0;
    }
    if (exists && S_ISDIR(sb.st_mode)) {
        error("the output %s is a directory", path);
        return false;
    }
    if (exists && !S_ISREG(sb.st_mode)) {
        fd_ = open(target_, O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error("cannot open the output %s: %s", path, strerror(errno));
            return false;
        }
        return true;
    }

    // A temporary file in the same directory, so that rename() is atomic.
    char temp[PATH_MAX];
    const char *slash = strrchr(target_, '/');
    int n = slash ? snprintf(temp, sizeof temp, "%.*s/.%s.icvconv-XXXXXX",
                             (int)(slash - target_), target_, slash + 1)
                  : snprintf(temp, sizeof temp, ".%s.icvconv-XXXXXX", target_);
    if (n < 0 || (size_t)n >= sizeof temp) {
        error("the output name %s is too long", path);
        return false;
    }
    fd_ = mkostemp(temp, O_CLOEXEC);
    if (fd_ < 0) {
        error("cannot create a temporary file for %s: %s", path, strerror(errno));
        return false;
    }
    guard_temp(temp);
    temp_ = true;
    // The replacement keeps the old file's owner and permissions; a new file
    // gets those that the umask allows.
    if (exists) {
        if (fchown(fd_, sb.st_uid, sb.st_gid) != 0)
            sb.st_mode &= ~(mode_t)(S_ISUID | S_ISGID);
        fchmod(fd_, sb.st_mode & 07777);
    } else {
        fchmod(fd_, 0666 & ~current_umask());
    }
    struct stat tb;
    if (fstat(fd_, &tb) == 0) {
        regular_ = true;
        // An input that is the old file is no conflict: it is read through
        // its own descriptor while the new file is written.
        dev_ = tb.st_dev;
        ino_ = tb.st_ino;
    }
    return true;
}

bool Output::write(const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd_, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error("cannot write to %s: %s", name_, strerror(errno));
            return false;
        }
        data += n;
        len -= (size_t)n;
        bytes_ += (unsigned long long)n;
    }
    return true;
}

bool Output::commit()
{
    if (!temp_)
        return true;
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        error("cannot write to %s: %s", name_, strerror(errno));
        fd_ = -1;
        abandon();
        return false;
    }
    fd_ = -1;
    if (rename(g_temp_path, target_) != 0) {
        error("cannot replace %s: %s", name_, strerror(errno));
        abandon();
        return false;
    }
    g_temp_active = 0;
    temp_ = false;
    return true;
}

void Output::abandon()
{
    if (!temp_)
        return;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    unlink(g_temp_path);
    g_temp_active = 0;
    temp_ = false;
}

} // namespace icvconv
