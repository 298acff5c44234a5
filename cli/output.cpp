#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "diag.h"

namespace icvconv {

namespace {

// The temporary files of a run in progress, removed if a signal ends the
// run: one for -o, one per file of a batch for --in-place.  A slot is
// claimed (0 -> 2) by the thread that creates the file and armed (1) once
// its name is in it; the handler removes the armed ones.
struct TempSlot {
    char path[PATH_MAX];
    volatile sig_atomic_t state;
};
TempSlot g_temps[MAX_TEMPORARY_FILES];

int claim_slot()
{
    for (int i = 0; i < MAX_TEMPORARY_FILES; i++) {
        sig_atomic_t expected = 0;
        if (__atomic_compare_exchange_n(&g_temps[i].state, &expected, 2, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            return i;
    }
    return -1;
}

void release_slot(int slot)
{
    if (slot >= 0)
        __atomic_store_n(&g_temps[slot].state, 0, __ATOMIC_RELEASE);
}

// Every signal whose default action ends the process and that another
// process (or the kernel, for SIGPIPE, SIGXCPU and SIGXFSZ) may send.
constexpr int FATAL_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,   SIGVTALRM,
                                 SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGTRAP};

extern "C" void remove_temp_and_die(int sig)
{
    for (TempSlot &t : g_temps)
        if (__atomic_load_n(&t.state, __ATOMIC_ACQUIRE) == 1)
            unlink(t.path);
    // The handler was reset on entry (SA_RESETHAND); the signal, blocked
    // while it runs, takes its default action when it returns.
    raise(sig);
}

void fatal_signal_set(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : FATAL_SIGNALS)
        sigaddset(set, sig);
}

void install_handlers_once()
{
    for (int sig : FATAL_SIGNALS) {
        struct sigaction old;
        // A signal the caller ignores stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temp_and_die;
        sa.sa_flags = SA_RESETHAND;
        fatal_signal_set(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// Once, whichever of the jobs that make temporary files comes first.
void install_handlers()
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, install_handlers_once);
}

constexpr unsigned long long WRITEBACK_FROM = 256 * 1024;

mode_t current_umask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

// "/dev/stdout", "/dev/fd/3" and the like name a descriptor the program
// already has; written through that descriptor, the output goes where the
// shell put it, at its offset.  -1 for other names.
int named_descriptor(const char *path)
{
    static const struct {
        const char *name;
        int fd;
    } fixed[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
    for (const auto &f : fixed)
        if (strcmp(path, f.name) == 0)
            return f.fd;
    static const char *const prefixes[] = {"/dev/fd/", "/proc/self/fd/"};
    for (const char *prefix : prefixes) {
        size_t n = strlen(prefix);
        if (strncmp(path, prefix, n) != 0 || path[n] == '\0')
            continue;
        char *end;
        errno = 0;
        long fd = strtol(path + n, &end, 10);
        if (*end == '\0' && errno == 0 && fd >= 0 && fd <= INT_MAX && path[n] != '-' &&
            path[n] != '+')
            return (int)fd;
    }
    return -1;
}

// What fs.protected_symlinks makes open() refuse: following a link in a
// sticky world-writable directory (/tmp) that belongs neither to the
// follower nor to the directory's owner.  Applied whatever the setting is,
// because replacing the link's target by rename() would get around it.
bool protected_link(const char *link, const struct stat &lsb)
{
    char dir[PATH_MAX];
    directory_of(link, dir, sizeof dir);
    struct stat dsb;
    if (stat(dir, &dsb) != 0)
        return true;
    bool sticky_world_writable = (dsb.st_mode & S_ISVTX) && (dsb.st_mode & S_IWOTH);
    return sticky_world_writable && lsb.st_uid != geteuid() && lsb.st_uid != dsb.st_uid;
}

// Follows symbolic links from path to the file they name, as open() would,
// but one link at a time so that each can be judged.  The directories on
// the way are left to the kernel.  Sets target, *exists and *sb (of the
// target when it exists); false with errno on failure.
bool resolve(const char *path, char *target, size_t size, bool *exists, struct stat *sb)
{
    if (snprintf(target, size, "%s", path) >= (int)size) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int links = 0;; links++) {
        if (lstat(target, sb) != 0) {
            if (errno != ENOENT)
                return false;
            *exists = false;
            return true;
        }
        if (!S_ISLNK(sb->st_mode)) {
            *exists = true;
            return true;
        }
        if (links == 40) {
            errno = ELOOP;
            return false;
        }
        if (protected_link(target, *sb)) {
            errno = EACCES;
            return false;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(target, link, sizeof link - 1);
        if (n < 0)
            return false;
        link[n] = '\0';
        char next[PATH_MAX];
        int w;
        if (link[0] == '/') {
            w = snprintf(next, sizeof next, "%s", link);
        } else {
            char dir[PATH_MAX];
            directory_of(target, dir, sizeof dir);
            w = snprintf(next, sizeof next, "%s/%s", dir, link);
        }
        if (w < 0 || (size_t)w >= sizeof next || (size_t)w >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(target, next, (size_t)w + 1);
    }
}

bool close_checked(int fd)
{
    return close(fd) == 0 || errno == EINTR;
}

} // namespace

const char *temporary_path(int slot)
{
    return g_temps[slot].path;
}

void remove_temporary(int slot)
{
    unlink(g_temps[slot].path);
    release_slot(slot);
}

namespace {

// Fills the template's trailing XXXXXX with letters and digits.
void fill_template(char *templ)
{
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char *x = templ + strlen(templ) - 6;
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        uint64_t v = (uint64_t)t.tv_nsec * 2654435761u ^ (uint64_t)getpid() << 20;
        for (unsigned char &b : bytes) {
            b = (unsigned char)v;
            v >>= 8;
        }
    }
    for (int i = 0; i < 6; i++)
        x[i] = letters[bytes[i] % (sizeof letters - 1)];
}

// Moves the temporary file of a slot to a new name made from templ (in
// another directory of the same mount), in a slot of its own: both are
// armed while it moves, so that a signal removes it wherever it is.
// Returns the new slot, or -1 with the file where it was.
int move_temporary(int slot, const char *templ)
{
    int moved = claim_slot();
    if (moved < 0)
        return -1;
    size_t n = strlen(templ);
    for (int attempt = 0; attempt < 16; attempt++) {
        memcpy(g_temps[moved].path, templ, n + 1);
        fill_template(g_temps[moved].path);
        __atomic_store_n(&g_temps[moved].state, 1, __ATOMIC_RELEASE);
        if (renameat2(AT_FDCWD, g_temps[slot].path, AT_FDCWD, g_temps[moved].path,
                      RENAME_NOREPLACE) == 0) {
            release_slot(slot);
            return moved;
        }
        __atomic_store_n(&g_temps[moved].state, 2, __ATOMIC_RELEASE);
        if (errno != EEXIST)
            break;
    }
    release_slot(moved);
    return -1;
}

} // namespace

void directory_of(const char *path, char *dir, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        snprintf(dir, size, ".");
    else if (slash == path)
        snprintf(dir, size, "/");
    else
        snprintf(dir, size, "%.*s", (int)(slash - path), path);
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opened the other way round, so that using it fails as the closed
        // descriptor would have ("Bad file descriptor").
        int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
    }
}

bool close_standard_output()
{
    bool lost = ferror(stdout) != 0;
    int err = errno;
    if (fclose(stdout) != 0) {
        lost = true;
        err = errno;
    }
    if (lost)
        error("cannot write to standard output: %s", strerror(err));
    return !lost;
}

Output::~Output()
{
    abandon();
}

bool Output::open_direct(int fd)
{
    fd_ = fd;
    mode_ = Mode::direct;
    struct stat sb;
    if (fstat(fd_, &sb) == 0 && S_ISREG(sb.st_mode)) {
        regular_ = true;
        dev_ = sb.st_dev;
        ino_ = sb.st_ino;
    }
    return true;
}

bool Output::open_stdout()
{
    strcpy(name_, "standard output");
    return open_direct(STDOUT_FILENO);
}

bool Output::open_file(const char *path, const char *display_name)
{
    snprintf(name_, sizeof name_, "%s", display_name);

    int named = named_descriptor(path);
    if (named >= 0) {
        int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            error("cannot open the output %s: %s", name_, strerror(errno));
            return false;
        }
        owns_fd_ = true;
        return open_direct(fd);
    }

    struct stat sb;
    bool exists = false;
    if (!resolve(path, target_, sizeof target_, &exists, &sb)) {
        if (errno == EACCES)
            error("cannot open the output %s: %s (a symbolic link in a sticky world-writable"
                  " directory that belongs to another user)",
                  name_, strerror(errno));
        else
            error("cannot open the output %s: %s", name_, strerror(errno));
        return false;
    }
    if (exists && S_ISDIR(sb.st_mode)) {
        error("the output %s is a directory", name_);
        return false;
    }
    if (exists && !S_ISREG(sb.st_mode)) {
        int fd = open(target_, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error("cannot open the output %s: %s", name_, strerror(errno));
            return false;
        }
        owns_fd_ = true;
        return open_direct(fd);
    }
    return open_temporary(exists, sb);
}

bool Output::open_temporary(bool exists, const struct stat &old)
{
    // A file with several names keeps them all: renaming a new file over
    // one name would leave the others on the old text.
    if (exists && old.st_nlink > 1)
        return open_spool();

    // A temporary file in the same directory, so that rename() is atomic.
    // Its name is shortened where the target's name leaves no room for it.
    char dir[PATH_MAX];
    directory_of(target_, dir, sizeof dir);
    const char *slash = strrchr(target_, '/');
    const char *base = slash ? slash + 1 : target_;
    static const char suffix[] = ".icvconv-XXXXXX";
    constexpr int room = NAME_MAX - 1 - (int)(sizeof suffix - 1);
    char temp[PATH_MAX];
    int n = snprintf(temp, sizeof temp, "%s/.%.*s%s", dir, room, base, suffix);
    if (n < 0 || (size_t)n >= sizeof temp) {
        error("the output name %s is too long", name_);
        return false;
    }

    install_handlers();
    SpareFile spare;
    bool spared = exists && old.st_nlink == 1 && spares_ && spares_(spares_context_, dir, old, &spare);
    if (spared && spare.elsewhere) {
        // Moved to this directory, where the new name is made, for the
        // same rename as a spare found here.
        int moved = move_temporary(spare.slot, temp);
        if (moved >= 0) {
            spare.slot = moved;
        } else {
            close(spare.fd);
            remove_temporary(spare.slot);
            spared = false;
        }
    }
    if (spared) {
        // Owned and permitted as the old file, in its directory.
        fd_ = spare.fd;
        slot_ = spare.slot;
        mode_ = Mode::replace;
        spare_ = true;
        regular_ = true;
        dev_ = old.st_dev;
        ino_ = spare.ino;
        return true;
    }
    slot_ = claim_slot();
    if (slot_ < 0) {
        error("cannot create a temporary file for %s: too many at once", name_);
        return false;
    }
    // The name is made in the armed slot, so that a signal that comes to
    // any thread once the file exists removes it.
    memcpy(g_temps[slot_].path, temp, (size_t)n + 1);
    __atomic_store_n(&g_temps[slot_].state, 1, __ATOMIC_RELEASE);
    fd_ = mkostemp(g_temps[slot_].path, O_CLOEXEC);
    int err = errno;
    if (fd_ >= 0) {
        mode_ = Mode::replace;
    } else {
        release_slot(slot_);
        slot_ = -1;
    }
    if (fd_ < 0) {
        // A file that may be written in a directory that may not: written
        // in place at the end.
        if (exists && (err == EACCES || err == EPERM))
            return open_spool();
        error("cannot create a temporary file for %s: %s", name_, strerror(err));
        return false;
    }

    // The replacement keeps the old file's owner and permissions; a new file
    // gets those that the umask allows.
    mode_t mode;
    if (!exists) {
        mode = 0666 & ~current_umask();
    } else {
        mode = old.st_mode & 07777;
        if (fchown(fd_, old.st_uid, old.st_gid) != 0)
            mode &= ~(mode_t)(S_ISUID | S_ISGID);
    }
    if (fchmod(fd_, mode) != 0) {
        error("cannot set the permissions of the temporary file for %s: %s", name_,
              strerror(errno));
        abandon();
        return false;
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

bool Output::open_spool()
{
    target_fd_ = open(target_, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (target_fd_ < 0) {
        error("cannot open the output %s: %s", name_, strerror(errno));
        return false;
    }
    // Beside the target where its directory may be written (the same file
    // system, which has room for the target), else under /tmp.
    char dir[PATH_MAX];
    directory_of(target_, dir, sizeof dir);
    fd_ = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fd_ = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        char temp[] = "/tmp/.icvconv-XXXXXX";
        fd_ = mkostemp(temp, O_CLOEXEC);
        if (fd_ >= 0)
            unlink(temp);
    }
    if (fd_ < 0) {
        error("cannot create a temporary file for %s: %s", name_, strerror(errno));
        close(target_fd_);
        target_fd_ = -1;
        return false;
    }
    mode_ = Mode::spool;
    return true;
}

void Output::open_discard()
{
    strcpy(name_, "nowhere");
    mode_ = Mode::discard;
}

bool Output::write(const char *data, size_t len)
{
    if (mode_ == Mode::discard) {
        bytes_ += len;
        return true;
    }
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
    switch (mode_) {
    case Mode::none:
        return true;
    case Mode::discard:
        mode_ = Mode::none;
        return true;
    case Mode::direct: {
        mode_ = Mode::none;
        // Standard output is closed at exit, with its errors checked there.
        if (!owns_fd_)
            return true;
        owns_fd_ = false;
        if (!close_checked(fd_)) {
            error("cannot write to %s: %s", name_, strerror(errno));
            return false;
        }
        return true;
    }
    case Mode::replace:
        return commit_replace();
    case Mode::spool:
        return commit_spool();
    }
    return false;
}

bool Output::commit_replace()
{
    // The data reaches the disk before the rename, and the rename before
    // the exit status says success.
    if (fsync(fd_) != 0 || !close_checked(fd_)) {
        error("cannot write to %s: %s", name_, strerror(errno));
        fd_ = -1;
        abandon();
        return false;
    }
    fd_ = -1;
    // The directory is synced before the rename as well (cheap: the file's
    // sync has written its entry), so that one that cannot be opened or
    // synced is found while the old file is still there.  File systems
    // that cannot sync a directory say EINVAL.
    char dir[PATH_MAX];
    directory_of(target_, dir, sizeof dir);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || (fsync(dfd) != 0 && errno != EINVAL)) {
        error("cannot sync the directory of %s: %s; it was left as it was", name_,
              strerror(errno));
        if (dfd >= 0)
            close(dfd);
        abandon();
        return false;
    }
    if (!rename_over_target()) {
        close(dfd);
        return false;
    }
    if (fsync(dfd) != 0 && errno != EINVAL) {
        error("%s was replaced, but its directory could not be synced: %s", name_,
              strerror(errno));
        close(dfd);
        return false;
    }
    close(dfd);
    return true;
}

bool Output::written()
{
    if (mode_ != Mode::replace)
        return true;
    // A spare's old text may be longer than the new.
    if (spare_ && ftruncate(fd_, (off_t)bytes_) != 0) {
        error("cannot write to %s: %s", name_, strerror(errno));
        abandon();
        return false;
    }
    // Asynchronous: the batch's sync then waits for all files at once.  A
    // small file is left to that sync, which costs less than the call.
    if (bytes_ >= WRITEBACK_FROM)
        sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool Output::commit_synced(int *kept)
{
    if (kept)
        *kept = -1;
    if (mode_ != Mode::replace)
        return commit();
    if (!close_checked(fd_)) {
        error("cannot write to %s: %s", name_, strerror(errno));
        fd_ = -1;
        abandon();
        return false;
    }
    fd_ = -1;
    return rename_over_target(kept);
}

bool Output::rename_over_target(int *kept)
{
    const char *temp = g_temps[slot_].path;
    if (kept && renameat2(AT_FDCWD, temp, AT_FDCWD, target_, RENAME_EXCHANGE) == 0) {
        // The old file is now the temporary one, still in the slot.
        *kept = slot_;
        slot_ = -1;
        mode_ = Mode::none;
        return true;
    }
    if (rename(temp, target_) != 0) {
        error("cannot replace %s: %s", name_, strerror(errno));
        abandon();
        return false;
    }
    release_slot(slot_);
    slot_ = -1;
    mode_ = Mode::none;
    return true;
}

bool Output::commit_spool()
{
    mode_ = Mode::none;
    bool ok = lseek(fd_, 0, SEEK_SET) == 0 && ftruncate(target_fd_, 0) == 0;
    char buf[64 * 1024];
    while (ok) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(target_fd_, buf + done, (size_t)(n - done));
            if (w < 0 && errno != EINTR)
                ok = false;
            else if (w > 0)
                done += w;
        }
    }
    ok = ok && fsync(target_fd_) == 0;
    int err = errno;
    ok = close_checked(target_fd_) && ok;
    if (!ok && err == 0)
        err = errno;
    target_fd_ = -1;
    close(fd_);
    fd_ = -1;
    if (!ok)
        error("cannot write to %s, which may now be incomplete: %s", name_, strerror(err));
    return ok;
}

void Output::abandon()
{
    switch (mode_) {
    case Mode::none:
        return;
    case Mode::direct:
        if (owns_fd_)
            close(fd_);
        owns_fd_ = false;
        break;
    case Mode::replace:
        if (fd_ >= 0)
            close(fd_);
        unlink(g_temps[slot_].path);
        release_slot(slot_);
        slot_ = -1;
        break;
    case Mode::discard:
        break;
    case Mode::spool:
        close(fd_);
        close(target_fd_);
        target_fd_ = -1;
        break;
    }
    fd_ = -1;
    mode_ = Mode::none;
}

} // namespace icvconv
