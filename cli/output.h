// Where converted text goes: standard output, or a file that is replaced
// only when the whole run succeeded.
#ifndef ICVCONV_OUTPUT_H
#define ICVCONV_OUTPUT_H

#include <limits.h>
#include <stddef.h>
#include <sys/types.h>

namespace icvconv {

class Output {
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // Standard output.
    bool open_stdout();
    // The file path: a temporary file beside it, renamed over it by
    // commit().  A path that is not a regular file (a terminal, /dev/null, a
    // pipe) is written directly.  Prints a message and returns false on error.
    bool open_file(const char *path);

    bool write(const char *data, size_t len);
    // Makes the output final; false (with a message) if that fails.
    bool commit();
    // Throws away what was written; the old file, if any, stays as it was.
    void abandon();

    // Device and inode of the output when it is a regular file, so that an
    // input that is also the output can be refused.
    bool is_regular() const { return regular_; }
    dev_t dev() const { return dev_; }
    ino_t ino() const { return ino_; }
    const char *name() const { return name_; }
    unsigned long long bytes() const { return bytes_; }

private:
    int fd_ = -1;
    bool temp_ = false;
    bool regular_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    unsigned long long bytes_ = 0;
    char name_[PATH_MAX] = "";
    char target_[PATH_MAX] = "";
};

} // namespace icvconv

#endif
