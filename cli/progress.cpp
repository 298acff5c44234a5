#include "progress.h"

#include <stdio.h>
#include <time.h>

namespace icvconv {

namespace {

int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Redrawing more often than this only costs time.
constexpr int64_t REDRAW_NS = 100 * 1000 * 1000;

} // namespace

Progress::Progress(const char *name, uint64_t total) : name_(name), total_(total)
{
    draw();
}

void Progress::advance(size_t n)
{
    done_ += n;
    if (now_ns() - last_draw_ns_ >= REDRAW_NS || (n == 0 && done_ >= total_))
        draw();
}

void Progress::draw()
{
    constexpr int width = 30;
    // A file that grows while it is read is shown full, not past full.
    uint64_t done = done_ < total_ ? done_ : total_;
    int percent = total_ ? (int)(done * 100 / total_) : 100;
    int filled = total_ ? (int)(done * width / total_) : width;
    char bar[width + 1];
    for (int i = 0; i < width; i++)
        bar[i] = i < filled ? '#' : '-';
    bar[width] = '\0';
    fprintf(stderr, "\r[%s] %3d%%  %.1f/%.1f MB  %s\033[K", bar, percent, done / 1e6,
            total_ / 1e6, name_);
    fflush(stderr);
    drawn_ = true;
    last_draw_ns_ = now_ns();
}

void Progress::finish()
{
    if (!drawn_)
        return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    drawn_ = false;
}

} // namespace icvconv
