#include "simplifying_reader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace icvconv {

SimplifyingReader::SimplifyingReader(size_t read_size)
    : simplifier_(icvf_simplifier_open()), raw_((char *)malloc(read_size)), raw_size_(read_size),
      // Simplified text is at most 4/3 of its input (a 3-byte character
      // whose simplified form has 4), and the held text comes on top.
      staged_size_(read_size / 3 * 4 + 4 + 2 * ICVF_SIMPLIFY_MAX_HELD)
{
    staged_ = (char *)malloc(staged_size_);
}

SimplifyingReader::~SimplifyingReader()
{
    if (simplifier_)
        icvf_simplifier_close(simplifier_);
    free(raw_);
    free(staged_);
}

ssize_t SimplifyingReader::read(int fd, char *buf, size_t len)
{
    for (;;) {
        if (staged_pos_ < staged_len_) {
            size_t n = staged_len_ - staged_pos_ < len ? staged_len_ - staged_pos_ : len;
            memcpy(buf, staged_ + staged_pos_, n);
            staged_pos_ += n;
            return (ssize_t)n;
        }
        if (all_given_) {
            // The next input starts afresh; one that failed says so now.
            all_given_ = input_ended_ = false;
            if (read_error_ != 0) {
                errno = read_error_;
                read_error_ = 0;
                return -1;
            }
            return 0;
        }
        if (raw_pos_ == raw_len_ && !input_ended_) {
            ssize_t n;
            do
                n = ::read(fd, raw_, raw_size_);
            while (n < 0 && errno == EINTR);
            // An input that cannot be read on ends here: what the
            // simplifier holds of it is given out before the failure.
            if (n < 0) {
                read_error_ = errno;
                n = 0;
            }
            raw_pos_ = 0;
            raw_len_ = (size_t)n;
            input_ended_ = n == 0;
        }
        char *o = staged_;
        size_t room = staged_size_;
        size_t r;
        if (raw_pos_ < raw_len_) {
            char *in = raw_ + raw_pos_;
            size_t left = raw_len_ - raw_pos_;
            r = icvf_simplify(simplifier_, &in, &left, &o, &room);
            raw_pos_ = raw_len_ - left;
        } else {
            r = icvf_simplify(simplifier_, nullptr, nullptr, &o, &room);
            all_given_ = r != (size_t)-1;
        }
        // E2BIG only leaves input for the next round; anything else is a bug.
        if (r == (size_t)-1 && errno != E2BIG)
            return -1;
        staged_pos_ = 0;
        staged_len_ = (size_t)(o - staged_);
    }
}

} // namespace icvconv
