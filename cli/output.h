// Where converted text goes: standard output, or a file that is replaced
// only when the whole run succeeded.
#ifndef ICVCONV_OUTPUT_H
#define ICVCONV_OUTPUT_H

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace icvconv {

// Gives each of the descriptors 0, 1 and 2 that the program was started
// without a placeholder that fails every read and write with EBADF, so that
// no file opened later takes its number and is then read as standard input
// or written as standard output.
void reserve_standard_descriptors();

// The directory part of path ("." or "/" where it has none).
void directory_of(const char *path, char *dir, size_t size);

// Flushes and closes standard output; false (with a message) if anything
// written to it was lost.
bool close_standard_output();

// The most temporary files that may exist at once (each Output that
// replaces a file has one until it is committed or abandoned).
constexpr int MAX_TEMPORARY_FILES = 512;

// The path of a temporary file's slot (see Output::commit_synced).
const char *temporary_path(int slot);
// Removes the temporary file of a slot and frees the slot.
void remove_temporary(int slot);

// A file that a replace may write over instead of creating its temporary
// file: the old text of a file replaced before, kept under its temporary
// name by commit_synced(), with its slot.
struct SpareFile {
    int fd;   // open for writing
    int slot; // armed with its path
    ino_t ino;
    bool elsewhere; // in another directory of the same mount, to be moved
};
// Gives a spare for a temporary file in dir that replaces a file of
// status old (the spare has its owner, group and permissions), or false.
using SpareSource = bool (*)(void *context, const char *dir, const struct stat &old,
                             SpareFile *spare);

class Output {
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // Standard output.
    bool open_stdout();
    // The file path, shown as display_name in messages.  A regular file
    // gets a temporary file beside it, renamed over it by commit(); one
    // with several hard links, or in a directory that may not be written,
    // an unnamed one that commit() copies into it.
    // Anything else (a terminal, /dev/null, a pipe, /dev/stdout or
    // /dev/fd/N) is written directly.  Prints a message and returns false
    // on error.
    bool open_file(const char *path, const char *display_name);

    // Nowhere: the bytes are only counted (--check).
    void open_discard();

    // Before open_file: where a replace of a file with one name may take
    // its temporary file from.
    void take_spares_from(SpareSource source, void *context)
    {
        spares_ = source;
        spares_context_ = context;
    }

    bool write(const char *data, size_t len);
    // Makes the output final; false (with a message) if that fails.
    bool commit();

    // For many files replaced together (--in-place), which sync the disk
    // once for all of them rather than once for each: written() when a
    // file is written whole, which cuts a spare to its new length and
    // starts putting the data on disk (false with a message if the file
    // cannot be completed); then, once the caller has synced the file
    // system (syncfs, which also reports the write errors of its files),
    // commit_synced(), which renames the file over its target and leaves
    // the directory's sync to the caller (one per directory).  Given kept,
    // it exchanges the two names instead where the file system can, so
    // that the old text stays under the temporary name, and sets *kept to
    // its slot (else -1).  Outputs that do not rename commit as commit()
    // does.
    bool written();
    bool commit_synced(int *kept = nullptr);
    // Whether commit makes a rename in the directory of target().
    bool renames() const { return mode_ == Mode::replace; }
    // The file replaced (symbolic links followed).
    const char *target() const { return target_; }
    int fd() const { return fd_; }
    // Throws away what was written; the old file, if any, stays as it was.
    void abandon();

    // True when the output is written in place, so that an input that is
    // also the output would be overwritten while it is read.
    bool direct() const { return mode_ == Mode::direct; }
    // Device and inode of the output when it is a regular file, so that an
    // input that is also the output can be refused.
    bool is_regular() const { return regular_; }
    dev_t dev() const { return dev_; }
    ino_t ino() const { return ino_; }
    const char *name() const { return name_; }
    unsigned long long bytes() const { return bytes_; }

private:
    enum class Mode {
        none,
        direct,  // written where it goes
        replace, // a temporary file beside the target, renamed over it
        spool,   // an unnamed temporary file, copied into the target at the end
        discard, // nowhere
    };
    bool open_direct(int fd);
    bool open_temporary(bool exists, const struct stat &old);
    bool open_spool();
    bool commit_replace();
    bool commit_spool();
    bool rename_over_target(int *kept = nullptr);

    int fd_ = -1;
    int target_fd_ = -1; // spool: the target, opened to show it can be written
    int slot_ = -1;      // replace: the temporary file's slot, for the signal handler
    Mode mode_ = Mode::none;
    bool owns_fd_ = false;
    bool regular_ = false;
    bool spare_ = false; // replace: written over a spare
    SpareSource spares_ = nullptr;
    void *spares_context_ = nullptr;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    unsigned long long bytes_ = 0;
    char name_[PATH_MAX] = "";
    char target_[PATH_MAX] = "";
};

} // namespace icvconv

#endif
