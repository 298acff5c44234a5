// A progress bar on standard error for an input of known size.
#ifndef ICVCONV_PROGRESS_H
#define ICVCONV_PROGRESS_H

#include <stddef.h>
#include <stdint.h>

namespace icvconv {

class Progress {
public:
    Progress(const char *name, uint64_t total);
    void advance(size_t n);
    // Clears the bar.
    void finish();

private:
    void draw();

    const char *name_;
    uint64_t total_;
    uint64_t done_ = 0;
    int64_t last_draw_ns_ = 0;
    bool drawn_ = false;
};

} // namespace icvconv

#endif
