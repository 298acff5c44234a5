#include "progress.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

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
constexpr int MAX_BAR = 30;
constexpr int MIN_BAR = 10;

int terminal_columns()
{
    struct winsize ws;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Columns of UTF-8 text, a column per character.
size_t columns(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The first cols columns of s, cut between characters.
std::string first_columns(const std::string &s, size_t cols)
{
    size_t n = 0, i = 0;
    for (; i < s.size(); i++) {
        if (((unsigned char)s[i] & 0xC0) != 0x80 && n++ == cols)
            break;
    }
    return s.substr(0, i);
}

} // namespace

Progress::Progress(uint64_t total, bool known_total)
    : total_(total), known_total_(known_total), start_ns_(now_ns())
{
}

void Progress::set_name(const char *name)
{
    name_ = name;
    draw();
}

void Progress::advance(size_t n)
{
    done_ += n;
    if (now_ns() - last_draw_ns_ >= REDRAW_NS)
        draw();
}

void Progress::draw()
{
    // The last column stays empty: a line that fills it wraps on some
    // terminals.
    size_t width = (size_t)terminal_columns() - 1;
    char info[96];
    std::string line;
    if (known_total_) {
        // Inputs that grow while they are read are shown full, not past full.
        uint64_t done = done_ < total_ ? done_ : total_;
        int percent = total_ ? (int)(done * 100 / total_) : 100;
        snprintf(info, sizeof info, "%3d%%  %.1f/%.1f MB", percent, done / 1e6, total_ / 1e6);
        size_t fixed = strlen(info) + 3; // "[" "] "
        size_t name_cols = columns(name_);
        size_t bar = MAX_BAR;
        if (fixed + bar + 2 + name_cols > width)
            bar = width > fixed + 2 + name_cols + MIN_BAR ? width - fixed - 2 - name_cols
                                                          : MIN_BAR;
        if (fixed + bar > width)
            bar = 0;
        if (bar > 0) {
            int filled = total_ ? (int)(done * bar / total_) : (int)bar;
            line = "[";
            for (size_t i = 0; i < bar; i++)
                line += (int)i < filled ? '#' : '-';
            line += "] ";
        }
        line += info;
    } else {
        double seconds = (now_ns() - start_ns_) / 1e9;
        snprintf(info, sizeof info, "%.1f MB  %.1f MB/s", done_ / 1e6,
                 seconds > 0 ? done_ / 1e6 / seconds : 0.0);
        line = info;
    }
    if (!name_.empty() && columns(line) + 2 < width)
        line += "  " + first_columns(name_, width - columns(line) - 2);
    line = first_columns(line, width);
    fprintf(stderr, "\r%s\033[K", line.c_str());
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
