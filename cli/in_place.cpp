#include "in_place.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <optional>

#include "diag.h"
#include "output.h"
#include "progress.h"
#include "reference_resolver.h"
#include "simplifying_reader.h"
#include "summary.h"
#include "totals.h"
#include "transcoder.h"

namespace icvconv {

namespace {

// The files whose replacements reach the disk together: converted into
// their temporary files, synced once per file system, renamed over their
// targets, then each directory synced once.  A batch is bounded so that
// its temporary files stay few (and within the signal handler's slots)
// and a long run does not hold all its new text unsynced until the end.
constexpr int BATCH_FILES = 128;
constexpr uint64_t BATCH_BYTES = (uint64_t)256 << 20;
// Several jobs replace smaller batches and convert one batch while the one
// before it is replaced, no further, so that the files they open find the
// old files of the batch before that kept for them to write over: freeing
// a file's blocks, where the file system discards them, costs the disk
// about what writing them does.  One job, which waits for each batch's sync
// in the thread that converts, keeps the larger batches.
constexpr uint64_t JOBS_BATCH_BYTES = (uint64_t)64 << 20;
constexpr int BATCHES_AHEAD = 2;
// And at most 64 files: the files converted before the first batch is
// replaced are new files, each created in its directory and, at the end,
// an old file freed, and several jobs doing either in one directory wait
// for its lock.
constexpr int JOBS_BATCH_FILES = 64;
// The slots of the files being converted and of those not yet replaced.
constexpr int RING = 2 * BATCH_FILES;
// The old files kept to be written over by the files after them, or
// waiting to be removed.
constexpr int SPARES = BATCH_FILES;
// Threads that remove the spares no file takes.
constexpr int REMOVERS = 4;
static_assert(RING + SPARES + REMOVERS <= MAX_TEMPORARY_FILES, "the temporary files need slots");

// An argument as found before the run.
struct Arg {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uint64_t size = 0;
    int stat_errno = 0; // why it could not be found, or 0
    int same_as = -1;   // an earlier argument that names the same file
};

// Whether the files of a directory may be written over old files kept in
// another directory, as found for the last directory a job asked about.
struct DirectoryFit {
    char path[PATH_MAX] = "";
    bool fits = false;
    uint64_t mount = 0; // its mount's id
};

// A job: its own converter and simplifier, used by one thread at a time.
struct Job {
    icvf_t cd = ICVF_OPEN_FAILED;
    bool owns_cd = false;
    std::optional<SimplifyingReader> simplify;
    std::optional<ReferenceResolver> unescape;
    DirectoryFit fit;
};

// Of a file's totals, what the exit status and --report need, kept until
// the file's turn comes.
struct Counts {
    Tally tally;
    LostChar *lost = nullptr; // with --report: the distinct ones, most frequent first
    size_t distinct = 0;
    unsigned long long written = 0;
};

enum class State { failed, converted, same_file };

// One file of a batch, from its conversion to its commit.
struct Slot {
    explicit Slot(int i) : index(i) {}
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    ~Slot() { free(counts.lost); }

    int index;
    State state = State::failed;
    bool opened = false;
    bool dropped = false;
    int sync_errno = 0; // the sync of its file system failed
    int dir = -1;       // its directory among the batch's
    bool committed = false;
    dev_t in_dev = 0; // the input as it was opened
    ino_t in_ino = 0;
    uid_t in_uid = 0;
    gid_t in_gid = 0;
    mode_t in_mode = 0;
    off_t in_size = 0; // and what shows whether it was written to since
    struct timespec in_mtime = {}, in_ctime = {};
    int kept = -1; // replaced: the slot of its old file, or -1
    Output out;
    Messages messages; // of the conversion
    Messages committing; // of replacing it
    Messages warnings;   // printed once the file is replaced
    Counts counts;
};

// An old file kept under its temporary name once its replacement's name
// was synced: the next file replaced in the same directory with the same
// owner and permissions writes over it rather than creating a new file.
// Creating a file and freeing the old one's blocks are what replacing
// costs most where the file system discards what it frees (ext4 mounted
// with discard waits for the disk in each free), and a spare's blocks are
// reused as they are.
struct Spare {
    int slot;
    dev_t dev;
    ino_t ino;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    off_t size;
};

struct Spares {
    Spare kept[SPARES];
    int count = 0;
    // Kept ones that no file left to convert can take, removed by the
    // removers while the run goes on; at the end, all the kept ones.
    // count + doomed_count stays within SPARES (and their slots within
    // MAX_TEMPORARY_FILES).
    int doomed[SPARES];
    int doomed_count = 0;
    bool done = false;
    pthread_t removers[REMOVERS];
    int removers_started = 0;
    pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t more = PTHREAD_COND_INITIALIZER;
};

struct Run {
    const EachFileSetup *s;
    const Options *o;
    char **files;
    Arg *args;
    Job *jobs;
    unsigned job_count;
    Progress *progress = nullptr;
    Spares spares;

    const struct Directory *dirs = nullptr;

    // The files being converted and those converted but not yet replaced,
    // each in the slot of its index modulo RING: the jobs go on with the
    // next batch while the last one is synced and renamed.
    Slot *ring = nullptr;
    bool *ready = nullptr; // by slot: converted
    int count = 0;
    int next = 0;          // the next file to convert
    int opening = 0;       // files taken by a job that have not yet asked for a spare
    int window_end = 0;    // files below it may be converted
    uint64_t batch_bytes = BATCH_BYTES;
    int batch_files = BATCH_FILES;
    // The files of the batch being replaced, which the jobs take before
    // any to convert: a rename that frees the old text's blocks costs
    // milliseconds for a file of megabytes, which the jobs spend together.
    int commit_next = 0, commit_end = 0, commits_done = 0;
    int keep = 0; // how many more of the batch's old files to keep as spares
    bool quit = false;
    pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    uint64_t bytes_read = 0;  // by all jobs, for the progress bar
    // Of the files converted, the bytes read and written: how long a new
    // text is likely to be, for the spare it is written over.
    uint64_t sized_in = 0, sized_out = 0;
    uint64_t bytes_shown = 0; // of those, what the bar shows
};

unsigned cpu_count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (unsigned)n : 1;
}

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

bool is_stdin(const char *arg)
{
    return strcmp(arg, "-") == 0;
}

void copy_counts(const Totals &t, Counts &c, bool list)
{
    c.tally = t;
    if (list && t.lost.distinct() > 0) {
        c.lost = t.lost.by_frequency();
        c.distinct = c.lost ? t.lost.distinct() : 0;
    }
}

// Adds a file's counts to the run's, files taken in the order of the
// arguments: the first places are those of the first file that has one.
void add_counts(Totals &sum, const Counts &c)
{
    sum.merge(c.tally);
    for (size_t i = 0; i < c.distinct; i++)
        if (!sum.lost.add(c.lost[i], c.lost[i].count))
            break;
}

// Finds the arguments and, for --in-place, those that name a file named
// before (the same name twice, or hard links), which is converted once.
void find_arguments(const Options &o, char **files, int count, Arg *args)
{
    for (int i = 0; i < count; i++) {
        Arg &a = args[i];
        new (&a) Arg();
        struct stat sb;
        if (o.check && is_stdin(files[i]))
            continue;
        if (stat(files[i], &sb) != 0) {
            a.stat_errno = errno;
            continue;
        }
        a.dev = sb.st_dev;
        a.ino = sb.st_ino;
        a.mode = sb.st_mode;
        a.size = S_ISREG(sb.st_mode) ? (uint64_t)sb.st_size : 0;
    }
    if (o.check)
        return;
    int *order = (int *)malloc(sizeof(int) * (size_t)count);
    if (order == nullptr)
        return;
    int n = 0;
    for (int i = 0; i < count; i++)
        if (args[i].stat_errno == 0 && S_ISREG(args[i].mode))
            order[n++] = i;
    qsort_r(
        order, (size_t)n, sizeof *order,
        [](const void *x, const void *y, void *arg) {
            const Arg *args = (const Arg *)arg;
            int i = *(const int *)x, j = *(const int *)y;
            const Arg &a = args[i], &b = args[j];
            if (a.dev != b.dev)
                return a.dev < b.dev ? -1 : 1;
            if (a.ino != b.ino)
                return a.ino < b.ino ? -1 : 1;
            return i < j ? -1 : i > j;
        },
        args);
    for (int k = 1; k < n; k++) {
        const Arg &prev = args[order[k - 1]];
        Arg &a = args[order[k]];
        if (a.dev == prev.dev && a.ino == prev.ino)
            a.same_as = prev.same_as >= 0 ? prev.same_as : order[k - 1];
    }
    free(order);
}

// Whether the temporary path is a name in dir.
bool in_directory(const char *path, const char *dir)
{
    size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && path[n] == '/' && strchr(path + n + 1, '/') == nullptr;
}

// Whether the file or directory open as fd has inode flags (chattr's) that
// change how a file is kept, synced, dumped or read: an old file with any
// is not written over, nor are old files in a directory whose new files
// would get any, since a new file would not have them, or would.
bool has_inode_flags(int fd)
{
    constexpr int FLAGS = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL |
                          FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL |
                          FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL;
    int flags = 0;
    // A file system without them has none.
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FLAGS) != 0;
}

// Whether the spare opened as fd is still the file kept, with that owner
// and those permissions, with no other name, no extended attributes (an
// ACL or a label would carry over), no attributes such as compression
// and no inode flags, and open nowhere else: a program that still reads the old
// text must go on reading it, so the file is written over only when a
// write lease shows that no one else has it open.
bool spare_fits(int fd, const Spare &k, const DirectoryFit *moved_to)
{
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0 ||
        sx.stx_ino != k.ino ||
        // A rename to another mount (a bind mount of the same file system)
        // fails.
        (moved_to && (!(sx.stx_mask & STATX_MNT_ID) || sx.stx_mnt_id != moved_to->mount)) ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != k.dev || sx.stx_nlink != 1 ||
        !S_ISREG(sx.stx_mode) || sx.stx_uid != k.uid || sx.stx_gid != k.gid ||
        (sx.stx_mode & 07777) != (k.mode & 07777) ||
        (sx.stx_attributes & sx.stx_attributes_mask) != 0 || has_inode_flags(fd))
        return false;
    ssize_t attrs = flistxattr(fd, nullptr, 0);
    if (attrs != 0 && !(attrs < 0 && errno == ENOTSUP))
        return false;
    // Someone opening it while the lease is held would have the lease
    // holder signalled, with SIGIO unless told otherwise, which would end
    // the run: SIGURG is ignored.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return false;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

// Whether a directory's files may be written over old files moved there
// from another directory: it may be written, and its new files get nothing
// that an old file from elsewhere lacks (a default ACL, inode flags such as
// a project's).  Found once for each directory in a row.
const DirectoryFit &directory_fit(DirectoryFit &fit, const char *dir)
{
    if (strcmp(fit.path, dir) == 0)
        return fit;
    snprintf(fit.path, sizeof fit.path, "%s", dir);
    fit.fits = false;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fit;
    struct statx sx;
    fit.fits = statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 &&
               (sx.stx_mask & STATX_MNT_ID) && faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
               fgetxattr(fd, "system.posix_acl_default", nullptr, 0) < 0 &&
               (errno == ENODATA || errno == ENOTSUP) && !has_inode_flags(fd);
    fit.mount = fit.fits ? sx.stx_mnt_id : 0;
    close(fd);
    return fit;
}

// A spare of the owner, group and permissions of old, in dir or (where
// anywhere) on its file system, or -1; of those, the one that the new text
// (of about `expected` bytes) fills best.  Cutting a spare frees its last
// blocks, which costs what freeing a file does where the file system
// discards them, and growing one costs no more than writing a new file: so
// the longest that is not longer than the new text, else the shortest.
// With p.mu held.
int find_spare(const Spares &p, const char *dir, const struct stat &old, bool anywhere,
               uint64_t expected)
{
    const uint64_t block = old.st_blksize > 0 ? (uint64_t)old.st_blksize : 4096;
    const uint64_t want = (expected + block - 1) / block;
    int best = -1;
    uint64_t best_blocks = 0;
    for (int i = p.count - 1; i >= 0; i--) {
        const Spare &k = p.kept[i];
        if (k.dev != old.st_dev || k.uid != old.st_uid || k.gid != old.st_gid ||
            (k.mode & 07777) != (old.st_mode & 07777) ||
            !(anywhere || in_directory(temporary_path(k.slot), dir)))
            continue;
        uint64_t blocks = ((uint64_t)k.size + block - 1) / block;
        bool better = best < 0 || (blocks <= want ? best_blocks > want || blocks > best_blocks
                                                  : best_blocks > want && blocks < best_blocks);
        if (better) {
            best = i;
            best_blocks = blocks;
            if (blocks == want)
                break;
        }
    }
    return best;
}

// How long the new text of a file of `size` bytes is likely to be.
uint64_t expected_length(Run &r, off_t size)
{
    uint64_t in = __atomic_load_n(&r.sized_in, __ATOMIC_RELAXED);
    uint64_t out = __atomic_load_n(&r.sized_out, __ATOMIC_RELAXED);
    if (in == 0 || size <= 0)
        return (uint64_t)(size > 0 ? size : 0);
    return (uint64_t)((double)size * (double)out / (double)in);
}

// What a job asks the run's kept files for.
struct SpareAsker {
    Run *r;
    Job *job;
};

// SpareSource of the run's kept files: one of the directory's own, else
// (the files of a tree, a few to a directory) one of another directory,
// which the output moves into this one.
bool take_spare(void *context, const char *dir, const struct stat &old, SpareFile *out)
{
    SpareAsker &a = *(SpareAsker *)context;
    Spares &p = a.r->spares;
    const uint64_t expected = expected_length(*a.r, old.st_size);
    pthread_mutex_lock(&p.mu);
    int i = find_spare(p, dir, old, false, expected);
    const DirectoryFit *moved_to = nullptr;
    if (i < 0 && p.count > 0) {
        // Only spares of other directories, if any fit.
        pthread_mutex_unlock(&p.mu);
        const DirectoryFit &fit = directory_fit(a.job->fit, dir);
        pthread_mutex_lock(&p.mu);
        if (fit.fits) {
            i = find_spare(p, dir, old, true, expected);
            moved_to = &fit;
        }
    }
    if (i < 0) {
        pthread_mutex_unlock(&p.mu);
        return false;
    }
    Spare k = p.kept[i];
    p.kept[i] = p.kept[--p.count];
    pthread_mutex_unlock(&p.mu);
    if (moved_to && in_directory(temporary_path(k.slot), dir))
        moved_to = nullptr; // one of its own after all

    int fd = open(temporary_path(k.slot), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !spare_fits(fd, k, moved_to)) {
        if (fd >= 0)
            close(fd);
        remove_temporary(k.slot);
        return false;
    }
    *out = {fd, k.slot, k.ino, moved_to != nullptr};
    return true;
}

// Keeps the old file of a replaced slot for a later file, or removes it.
void keep_spare(Run &r, const Slot &sl, bool fits)
{
    Spares &p = r.spares;
    if (fits) {
        pthread_mutex_lock(&p.mu);
        if (p.count + p.doomed_count < SPARES) {
            p.kept[p.count++] = {sl.kept, sl.in_dev, sl.in_ino, sl.in_uid, sl.in_gid, sl.in_mode,
                                  sl.in_size};
            pthread_mutex_unlock(&p.mu);
            return;
        }
        pthread_mutex_unlock(&p.mu);
    }
    remove_temporary(sl.kept);
}

// Freeing a file's blocks mostly waits for the disk: a few threads remove
// the spares that are not wanted.
void *remove_spares(void *arg)
{
    Spares &p = *(Spares *)arg;
    pthread_mutex_lock(&p.mu);
    for (;;) {
        int slot = -1;
        if (p.doomed_count > 0)
            slot = p.doomed[--p.doomed_count];
        else if (p.done && p.count > 0)
            slot = p.kept[--p.count].slot;
        else if (p.done)
            break;
        if (slot < 0) {
            pthread_cond_wait(&p.more, &p.mu);
            continue;
        }
        pthread_mutex_unlock(&p.mu);
        remove_temporary(slot);
        pthread_mutex_lock(&p.mu);
    }
    pthread_mutex_unlock(&p.mu);
    return nullptr;
}

// With p.mu held: starts the removers if they are not running.
void start_removers(Spares &p)
{
    for (; p.removers_started < REMOVERS; p.removers_started++)
        if (pthread_create(&p.removers[p.removers_started], nullptr, remove_spares, &p) != 0)
            break;
}

// Hands the kept spares beyond the `wanted` most recent to the removers.
void drop_spares(Spares &p, int wanted)
{
    pthread_mutex_lock(&p.mu);
    int surplus = p.count - wanted;
    if (surplus > 0 && p.removers_started == 0)
        start_removers(p);
    if (surplus > 0 && p.removers_started > 0) {
        int n = surplus;
        for (int i = 0; i < n; i++)
            p.doomed[p.doomed_count++] = p.kept[i].slot;
        memmove(p.kept, p.kept + n, sizeof(Spare) * (size_t)(p.count - n));
        p.count -= n;
        pthread_cond_broadcast(&p.more);
    }
    pthread_mutex_unlock(&p.mu);
}

// Removes every spare left and stops the removers.
void remove_all_spares(Spares &p)
{
    pthread_mutex_lock(&p.mu);
    p.done = true;
    if (p.count > 8 && p.removers_started == 0)
        start_removers(p);
    pthread_cond_broadcast(&p.more);
    pthread_mutex_unlock(&p.mu);
    remove_spares(&p);
    for (int i = 0; i < p.removers_started; i++)
        pthread_join(p.removers[i], nullptr);
}

// A file taken by a job is counted as opening until it has asked for a
// spare or will not ask.
struct Opening {
    Run &r;
    bool counted;
    explicit Opening(Run &run) : r(run), counted(run.job_count > 1) {}
    Opening(const Opening &) = delete;
    Opening &operator=(const Opening &) = delete;
    ~Opening() { done(); }
    void done()
    {
        if (!counted)
            return;
        counted = false;
        pthread_mutex_lock(&r.mu);
        r.opening--;
        pthread_mutex_unlock(&r.mu);
    }
};

void convert_file(Run &r, Job &job, Slot &sl, const char *name)
{
    Opening opening(r);
    const Options &o = *r.o;
    const EachFileSetup &s = *r.s;
    const char *arg = r.files[sl.index];
    const Arg &a = r.args[sl.index];
    const bool from_stdin = o.check && is_stdin(arg);
    if (o.verbose)
        verbose("%s %s", o.check ? "checking" : "converting", name);
    if (a.same_as >= 0) {
        if (strcmp(arg, r.files[a.same_as]) == 0) {
            warning("%s is named more than once; it is converted once", name);
        } else {
            ShownName first(r.files[a.same_as]);
            warning("%s is the same file as %s, which is converted once", name,
                    first.c_str());
        }
        sl.state = State::same_file;
        return;
    }
    if (a.stat_errno != 0) {
        error("cannot open %s: %s", name, strerror(a.stat_errno));
        return;
    }
    // A directory cannot be read as text; a FIFO, socket or device can
    // only be checked, not replaced.
    if (!from_stdin && (S_ISDIR(a.mode) || (!o.check && !S_ISREG(a.mode)))) {
        error("%s is %s, not a file to convert", name, kind_of(a.mode));
        return;
    }
    // Not blocking on a FIFO put there since it was found.
    int fd = from_stdin ? STDIN_FILENO
                        : open(arg, O_RDONLY | O_CLOEXEC | O_NOCTTY |
                                        (S_ISREG(a.mode) ? O_NONBLOCK : 0));
    if (fd < 0) {
        error("cannot open %s: %s", name, strerror(errno));
        return;
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0 || (!from_stdin && S_ISREG(a.mode) && !S_ISREG(sb.st_mode))) {
        error("%s is %s, not a file to convert", name, kind_of(sb.st_mode));
        close(fd);
        return;
    }
    sl.opened = true;
    sl.in_dev = sb.st_dev;
    sl.in_ino = sb.st_ino;
    sl.in_uid = sb.st_uid;
    sl.in_gid = sb.st_gid;
    sl.in_mode = sb.st_mode;
    sl.in_size = sb.st_size;
    sl.in_mtime = sb.st_mtim;
    sl.in_ctime = sb.st_ctim;
    SpareAsker asker = {&r, &job};
    if (!o.check)
        sl.out.take_spares_from(take_spare, &asker);
    if (o.check)
        sl.out.open_discard();
    else if (!sl.out.open_file(arg, name)) {
        close(fd);
        return;
    }
    opening.done();

    Transcoder tc({job.cd, o.illegal, o.unconvertible, s.kind, o.keep_bom, o.buffer,
                   s.out_buffer, job.simplify ? &*job.simplify : nullptr,
                   job.unescape ? &*job.unescape : nullptr, s.watch});
    if (!tc.ok()) {
        error("out of memory");
        sl.out.abandon();
        if (!from_stdin)
            close(fd);
        return;
    }
    Progress *progress = r.job_count == 1 ? r.progress : nullptr;
    if (progress)
        progress->set_name(name);
    Transcoder::Result res = tc.run(fd, name, sl.out, progress);
    if (!from_stdin)
        close(fd);
    const Totals &t = tc.totals();
    copy_counts(t, sl.counts, o.report);
    sl.counts.written = sl.out.bytes();
    if (res == Transcoder::Result::done && sb.st_size > 0) {
        __atomic_add_fetch(&r.sized_in, (uint64_t)sb.st_size, __ATOMIC_RELAXED);
        __atomic_add_fetch(&r.sized_out, sl.out.bytes(), __ATOMIC_RELAXED);
    }
    if (res != Transcoder::Result::done) {
        sl.out.abandon();
        // A simplifier left in the middle of an input starts afresh.
        if (job.simplify) {
            job.simplify.reset();
            job.simplify.emplace(o.buffer);
        }
        return;
    }
    sl.dropped = (o.unconvertible == Unconvertible::discard && t.non_identical > 0) ||
                 (o.illegal == Illegal::discard && t.illegal_sequences > 0);
    if (!o.report) {
        capture_messages(&sl.warnings);
        if (t.lost_chars > 0)
            warn_lost(o, t, s.to_name);
        if (t.illegal_sequences > 0)
            warn_illegal(o, t, s.to_name);
        capture_messages(&sl.messages);
    }
    if (!sl.out.written())
        return;
    sl.state = State::converted;
}

void convert_slot(Run &r, Job &job, Slot &sl)
{
    const char *arg = r.files[sl.index];
    ShownName shown(r.o->check && is_stdin(arg) ? "<stdin>" : arg);
    capture_messages(&sl.messages);
    convert_file(r, job, sl, shown.c_str());
    capture_messages(nullptr);
}

// A directory of a batch's files, synced once before they are renamed
// into it and once after.
struct Directory {
    char path[PATH_MAX];
    int fd;
    int err;     // why it could not be opened or synced
    int renamed; // the first file renamed into it, or -1
    bool spares; // its files' old ones may be kept: see Spare
};

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the input, found again as now, has the size and times it had
// when it was opened: any write to it, or change of its attributes, moves
// its change time.
bool unchanged_since_opened(const Slot &sl, const struct stat &now)
{
    return now.st_size == sl.in_size && same_time(now.st_mtim, sl.in_mtime) &&
           same_time(now.st_ctim, sl.in_ctime);
}

// Replaces the file of a converted slot by its new text, once its file
// system and directory were synced.
bool replace_file(Run &r, Slot &sl, const char *name)
{
    const char *arg = r.files[sl.index];
    struct stat now;
    if (r.o->check)
        return sl.out.commit();
    // Otherwise the new text takes the file's name, or is copied over the
    // file where its directory cannot be written.
    const bool renames = sl.out.renames();
    if (renames && sl.sync_errno != 0) {
        error("cannot write to %s: %s; it was left as it was", name, strerror(sl.sync_errno));
    } else if (renames && r.dirs[sl.dir].fd < 0) {
        error("cannot sync the directory of %s: %s; it was left as it was", name,
              strerror(r.dirs[sl.dir].err));
    } else if (stat(arg, &now) != 0 || now.st_dev != sl.in_dev || now.st_ino != sl.in_ino) {
        // Renaming would bring back a file that was removed, or overwrite
        // one put in its place; a copy would go to a file no longer there.
        error("%s was removed or replaced while it was converted; it was not written", name);
    } else if (!unchanged_since_opened(sl, now)) {
        // Written to in place (appended to, saved over): its new text
        // would be lost to the conversion of the old.
        error("%s was changed while it was converted; it was not written", name);
    } else if (!renames) {
        return sl.out.commit();
    } else {
        return sl.out.commit_synced(__atomic_fetch_sub(&r.keep, 1, __ATOMIC_RELAXED) > 0
                                        ? &sl.kept
                                        : nullptr);
    }
    sl.out.abandon();
    return false;
}

void commit_slot(Run &r, Slot &sl)
{
    if (sl.state != State::converted)
        return;
    const char *arg = r.files[sl.index];
    ShownName shown(r.o->check && is_stdin(arg) ? "<stdin>" : arg);
    capture_messages(&sl.committing);
    sl.committed = replace_file(r, sl, shown.c_str());
    capture_messages(nullptr);
}

struct Worker {
    Run *run;
    Job *job;
};

void *work(void *arg)
{
    Worker *w = (Worker *)arg;
    Run &r = *w->run;
    pthread_mutex_lock(&r.mu);
    for (;;) {
        while (!r.quit && r.commit_next >= r.commit_end &&
               (r.next >= r.count || r.next >= r.window_end))
            pthread_cond_wait(&r.work, &r.mu);
        if (r.quit)
            break;
        if (r.commit_next < r.commit_end) {
            Slot &sl = r.ring[r.commit_next++ % RING];
            pthread_mutex_unlock(&r.mu);
            commit_slot(r, sl);
            pthread_mutex_lock(&r.mu);
            r.commits_done++;
            pthread_cond_signal(&r.done);
            continue;
        }
        int i = r.next++;
        r.opening++;
        pthread_mutex_unlock(&r.mu);
        Slot *sl = new (&r.ring[i % RING]) Slot(i);
        convert_slot(r, *w->job, *sl);
        pthread_mutex_lock(&r.mu);
        // Counted once the file is done, so that the bar is full only when
        // all are.
        __atomic_add_fetch(&r.bytes_read, sl->counts.tally.read, __ATOMIC_RELAXED);
        r.ready[i % RING] = true;
        pthread_cond_signal(&r.done);
    }
    pthread_mutex_unlock(&r.mu);
    return nullptr;
}

// Waits until the files from `from` to `to` are converted (by the jobs, or
// converts them where there is one), while the progress bar follows them.
void convert_batch(Run &r, int from, int to)
{
    if (r.job_count == 1) {
        for (int i = from; i < to; i++)
            convert_slot(r, r.jobs[0], *new (&r.ring[i % RING]) Slot(i));
        return;
    }
    pthread_mutex_lock(&r.mu);
    int named = -1;
    for (int i = from; i < to;) {
        if (r.ready[i % RING]) {
            i++;
            continue;
        }
        // The bar names the first file not yet converted.
        if (r.progress && named != i) {
            ShownName name(r.files[i]);
            r.progress->set_name(name.c_str());
            named = i;
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100 * 1000 * 1000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000;
        }
        pthread_cond_timedwait(&r.done, &r.mu, &until);
        if (r.progress) {
            uint64_t now = __atomic_load_n(&r.bytes_read, __ATOMIC_RELAXED);
            r.progress->advance((size_t)(now - r.bytes_shown));
            r.bytes_shown = now;
        }
    }
    pthread_mutex_unlock(&r.mu);
}

// The end of the batch that starts at file `start`.
int batch_end(const Run &r, int start)
{
    int end = start;
    uint64_t bytes = 0;
    while (end < r.count && end - start < r.batch_files && (end == start || bytes < r.batch_bytes))
        bytes += r.args[end++].size;
    return end;
}

// How far the jobs may convert once the files below `replaced` are
// replaced: BATCHES_AHEAD batches, within the ring's slots.
int convertible_end(const Run &r, int replaced)
{
    int end = replaced;
    for (int b = 0; b < BATCHES_AHEAD && end < r.count; b++)
        end = batch_end(r, end);
    return end < replaced + RING ? end : replaced + RING;
}

// Frees the slots of a batch that was replaced, for the files after it.
void release_batch(Run &r, int from, int to)
{
    for (int i = from; i < to; i++)
        r.ring[i % RING].~Slot();
    if (r.job_count == 1)
        return;
    pthread_mutex_lock(&r.mu);
    for (int i = from; i < to; i++)
        r.ready[i % RING] = false;
    r.window_end = convertible_end(r, to);
    pthread_cond_broadcast(&r.work);
    pthread_mutex_unlock(&r.mu);
}

// What the files of a run came to, summed in the order of the files.
struct Outcome {
    Totals sum;
    int files_read = 0;
    unsigned long long written = 0;
    bool dropped = false;
    bool all_done = true;
};

// The files that have not yet asked for a spare once the batch ending at
// `to` is converted: those no job has taken, and those taken but not yet
// opened, which may still ask after the spares are counted.
int unopened(Run &r, int to)
{
    if (r.job_count == 1)
        return r.count - to;
    pthread_mutex_lock(&r.mu);
    int n = r.count - r.next + r.opening;
    pthread_mutex_unlock(&r.mu);
    return n;
}

// Syncs what the batch from `from` to `to` wrote, renames its files, prints
// each file's messages in order and syncs the directories.
void commit_batch(Run &r, int from, int to, Directory *dirs, Outcome &out)
{
    const Options &o = *r.o;
    int dir_count = 0;
    if (!o.check) {
        // Once per file system: all the batch's data reaches the disk in
        // one go.  syncfs() reports the write errors of the file system's
        // files since they were opened; which file failed it does not say,
        // so the files of a file system that failed are all left as they
        // were.
        dev_t synced[BATCH_FILES];
        int sync_errno[BATCH_FILES];
        int synced_count = 0;
        for (int i = from; i < to; i++) {
            Slot &sl = r.ring[i % RING];
            if (sl.state != State::converted || !sl.out.renames())
                continue;
            int k = 0;
            while (k < synced_count && synced[k] != sl.out.dev())
                k++;
            if (k == synced_count) {
                synced[synced_count] = sl.out.dev();
                sync_errno[synced_count++] = syncfs(sl.out.fd()) == 0 ? 0 : errno;
            }
            if (sync_errno[k] != 0) {
                sl.sync_errno = sync_errno[k];
                continue;
            }
            char dir[PATH_MAX];
            directory_of(sl.out.target(), dir, sizeof dir);
            int d = 0;
            while (d < dir_count && strcmp(dirs[d].path, dir) != 0)
                d++;
            if (d == dir_count) {
                Directory &nd = dirs[dir_count++];
                memcpy(nd.path, dir, sizeof dir);
                nd.renamed = -1;
                nd.err = 0;
                nd.spares = false;
                // Synced before the renames too, so that a directory that
                // cannot be synced is found while its files are as they were.
                nd.fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (nd.fd < 0 || (fsync(nd.fd) != 0 && errno != EINVAL)) {
                    nd.err = errno;
                    if (nd.fd >= 0)
                        close(nd.fd);
                    nd.fd = -1;
                }
                // A new file in a directory with a default ACL gets an
                // ACL of its own, which an old one may not have.
                nd.spares = nd.fd >= 0 &&
                            fgetxattr(nd.fd, "system.posix_acl_default", nullptr, 0) < 0 &&
                            (errno == ENODATA || errno == ENOTSUP) && !has_inode_flags(nd.fd);
            }
            sl.dir = d;
        }
    }
    r.dirs = dirs;
    // One job keeps every old file, and the removers free those that no
    // file takes a few at a time; several jobs, which rename a batch's
    // files together, keep no more than the files still to open could
    // take and free the others in their renames (measured: the removers
    // freeing a batch of large files while the next is synced cost -j 4
    // a few percent).
    if (r.job_count == 1) {
        r.keep = to - from;
    } else {
        pthread_mutex_lock(&r.spares.mu);
        int kept = r.spares.count;
        pthread_mutex_unlock(&r.spares.mu);
        r.keep = unopened(r, to) - kept;
    }
    if (r.job_count == 1) {
        for (int i = from; i < to; i++)
            commit_slot(r, r.ring[i % RING]);
    } else {
        pthread_mutex_lock(&r.mu);
        r.commit_next = from;
        r.commit_end = to;
        r.commits_done = 0;
        pthread_cond_broadcast(&r.work);
        while (r.commits_done < to - from)
            pthread_cond_wait(&r.done, &r.mu);
        pthread_mutex_unlock(&r.mu);
    }

    for (int i = from; i < to; i++) {
        Slot &sl = r.ring[i % RING];
        const char *arg = r.files[sl.index];
        ShownName shown(o.check && is_stdin(arg) ? "<stdin>" : arg);
        const char *name = shown.c_str();
        sl.messages.print();
        sl.committing.print();
        bool done = sl.state == State::same_file;
        if (sl.committed) {
            done = true;
            sl.warnings.print();
            out.written += sl.counts.written;
            if (sl.dir >= 0 && dirs[sl.dir].renamed < 0)
                dirs[sl.dir].renamed = sl.index;
        }
        if (sl.opened) {
            out.files_read++;
            add_counts(out.sum, sl.counts);
        }
        if (done && sl.dropped)
            out.dropped = true;
        if (!done)
            out.all_done = false;
        if (o.check)
            printf("%s: %s\n", name, done && !sl.dropped ? "converts" : "does not convert");
    }

    for (int d = 0; d < dir_count; d++) {
        Directory &dir = dirs[d];
        if (dir.fd < 0)
            continue;
        if (dir.renamed >= 0 && fsync(dir.fd) != 0 && errno != EINVAL) {
            ShownName shown(r.files[dir.renamed]);
            error("%s was replaced, but its directory could not be synced: %s", shown.c_str(),
                  strerror(errno));
            out.all_done = false;
            dir.spares = false;
        }
        close(dir.fd);
    }
    // Only now that the new names are on disk may the old files be
    // written over.
    for (int i = from; i < to; i++) {
        Slot &sl = r.ring[i % RING];
        if (sl.kept >= 0)
            keep_spare(r, sl, dirs[sl.dir].spares);
        sl.kept = -1;
    }
    // Those that no file left to open can take.
    drop_spares(r.spares, unopened(r, to));
}

} // namespace

int run_each_file(const EachFileSetup &s, char **files, int count)
{
    const Options &o = *s.o;
    unsigned job_count = o.jobs ? o.jobs : cpu_count();
    if (job_count > (unsigned)count)
        job_count = (unsigned)count;
    if (job_count < 1)
        job_count = 1;

    Arg *args = (Arg *)malloc(sizeof(Arg) * (size_t)count);
    Job *jobs = (Job *)malloc(sizeof(Job) * job_count);
    Slot *ring = (Slot *)malloc(sizeof(Slot) * RING);
    bool *ready = (bool *)calloc(RING, sizeof(bool));
    Directory *dirs = o.check ? nullptr : (Directory *)malloc(sizeof(Directory) * BATCH_FILES);
    Worker *workers = (Worker *)malloc(sizeof(Worker) * job_count);
    pthread_t *threads = (pthread_t *)malloc(sizeof(pthread_t) * job_count);
    if (!args || !jobs || !ring || !ready || (!o.check && !dirs) || !workers || !threads) {
        error("out of memory");
        icvf_close(s.cd);
        free(args), free(jobs), free(ring), free(ready), free(dirs), free(workers),
            free(threads);
        return EXIT_TROUBLE;
    }
    find_arguments(o, files, count, args);

    bool trouble = false;
    unsigned opened = 0;
    for (; opened < job_count && !trouble; opened++) {
        Job &job = *new (&jobs[opened]) Job();
        if (opened == 0) {
            job.cd = s.cd;
        } else {
            icvf_open_options open_options = {o.module_path, reference_style(o.unconvertible)};
            job.cd = icvf_open_with(o.to, o.from, &open_options);
            if (job.cd == ICVF_OPEN_FAILED) {
                error("%s", icvf_error());
                trouble = true;
                continue;
            }
            int flags = s.flags;
            icvf_control(job.cd, CTL_SET_BEHAVIOR, &flags);
        }
        job.owns_cd = true;
        if (o.unescape != Unescape::none)
            job.unescape.emplace(o.unescape == Unescape::xml ? ReferenceResolver::Style::xml
                                                             : ReferenceResolver::Style::backslash);
        if (o.simplify && !job.simplify.emplace(o.buffer).ok()) {
            error("out of memory");
            trouble = true;
        }
    }

    Run r;
    r.s = &s;
    r.o = &o;
    r.files = files;
    r.args = args;
    r.jobs = jobs;
    r.job_count = job_count;
    r.ring = ring;
    r.ready = ready;
    r.count = count;
    if (job_count > 1) {
        r.batch_bytes = JOBS_BATCH_BYTES;
        r.batch_files = JOBS_BATCH_FILES;
    }
    r.window_end = convertible_end(r, 0);

    std::optional<Progress> progress;
    if (!trouble && o.progress && isatty(STDERR_FILENO)) {
        uint64_t total = 0;
        bool known = true;
        for (int i = 0; i < count; i++) {
            known = known && args[i].stat_errno == 0 && S_ISREG(args[i].mode);
            total += args[i].size;
        }
        progress.emplace(total, known);
        r.progress = &*progress;
    }

    unsigned started = 0;
    if (!trouble && job_count > 1) {
        for (; started < job_count; started++) {
            workers[started] = {&r, &jobs[started]};
            if (pthread_create(&threads[started], nullptr, work, &workers[started]) != 0) {
                error("cannot start a job: %s", strerror(errno));
                trouble = true;
                break;
            }
        }
    }

    Outcome outcome;
    int start = 0;
    while (start < count && !trouble) {
        int end = batch_end(r, start);
        convert_batch(r, start, end);
        commit_batch(r, start, end, dirs, outcome);
        release_batch(r, start, end);
        start = end;
    }

    if (started > 0) {
        pthread_mutex_lock(&r.mu);
        r.quit = true;
        pthread_cond_broadcast(&r.work);
        pthread_mutex_unlock(&r.mu);
        for (unsigned i = 0; i < started; i++)
            pthread_join(threads[i], nullptr);
        // Files the jobs converted in a run that could not go on are
        // thrown away.
        for (int i = start; i < r.next; i++)
            ring[i % RING].~Slot();
    }
    remove_all_spares(r.spares);
    if (progress)
        progress->finish();

    if (o.report && !trouble) {
        // One output that stands for all of them, in the report's count of
        // bytes written.
        Output all;
        all.open_discard();
        all.write(nullptr, outcome.written);
        print_report(o, outcome.sum, all, outcome.files_read, s.from_name, s.to_name);
    }

    for (unsigned i = 0; i < opened; i++) {
        if (jobs[i].owns_cd)
            icvf_close(jobs[i].cd);
        jobs[i].~Job();
    }
    free(args), free(jobs), free(ring), free(ready), free(dirs), free(workers), free(threads);
    return !trouble && outcome.all_done && !outcome.dropped ? 0 : EXIT_TROUBLE;
}

} // namespace icvconv
