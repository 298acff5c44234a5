// --simplify: the input read through the framework's simplifier, so that
// what the converter gets is simplified Chinese.  Reads, counts and
// positions of the conversion are then those of the simplified text.
#ifndef ICVCONV_SIMPLIFYING_READER_H
#define ICVCONV_SIMPLIFYING_READER_H

#include <stddef.h>
#include <sys/types.h>

#include "icvframework.h"

namespace icvconv {

class SimplifyingReader {
public:
    // Reads of read_size bytes from the input.
    explicit SimplifyingReader(size_t read_size);
    SimplifyingReader(const SimplifyingReader &) = delete;
    SimplifyingReader &operator=(const SimplifyingReader &) = delete;
    ~SimplifyingReader();

    bool ok() const { return simplifier_ != nullptr && raw_ != nullptr && staged_ != nullptr; }

    // As read(2): at most len bytes of simplified text from fd, 0 once the
    // input and what the simplifier held are all given (then the next input
    // starts afresh), -1 with errno.  A read that fails ends the input: what
    // the simplifier held is given first, then -1.
    ssize_t read(int fd, char *buf, size_t len);

private:
    icvf_simplifier_t simplifier_;
    char *raw_;
    size_t raw_size_;
    size_t raw_pos_ = 0, raw_len_ = 0;
    // Simplified text not given out yet: a phrase is written whole, and may
    // be longer than what the caller has room for.
    char *staged_;
    size_t staged_size_;
    size_t staged_pos_ = 0, staged_len_ = 0;
    bool input_ended_ = false;
    bool all_given_ = false;
    int read_error_ = 0; // of the input that ended in it
};

} // namespace icvconv

#endif
