#include "progress.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "diag.h"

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
size_t columns(const char *s)
{
    size_t n = 0;
    for (; *s; s++)
        n += ((unsigned char)*s & 0xC0) != 0x80;
    return n;
}

// The length in bytes of the first cols columns of s, cut between
// characters.
size_t first_columns(const char *s, size_t cols)
{
    size_t n = 0, i = 0;
    for (; s[i]; i++)
        if (((unsigned char)s[i] & 0xC0) != 0x80 && n++ == cols)
            break;
    return i;
}

// Appends text to line (of size bytes), as much as fits.
void append(char *line, size_t size, const char *text)
{
    size_t n = strlen(line);
    snprintf(line + n, size - n, "%s", text);
}

} // namespace

Progress *Progress::shown_ = nullptr;

Progress::Progress(uint64_t total, bool known_total)
    : total_(total), known_total_(known_total), start_ns_(now_ns())
{
    shown_ = this;
    set_before_message(clear_for_message);
}

Progress::~Progress()
{
    finish();
    if (shown_ == this) {
        shown_ = nullptr;
        set_before_message(nullptr);
    }
}

void Progress::clear_for_message()
{
    if (shown_)
        shown_->finish();
}

void Progress::set_name(const char *name)
{
    // Cut between characters where it is longer than the buffer.
    size_t n = strlen(name);
    if (n >= sizeof name_) {
        n = sizeof name_ - 1;
        while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80)
            n--;
    }
    memcpy(name_, name, n);
    name_[n] = '\0';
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
    char line[1024] = "";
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
            size_t filled = total_ ? (size_t)(done * bar / total_) : bar;
            line[0] = '[';
            for (size_t i = 0; i < bar; i++)
                line[1 + i] = i < filled ? '#' : '-';
            memcpy(line + 1 + bar, "] ", 3);
        }
        append(line, sizeof line, info);
    } else {
        double seconds = (now_ns() - start_ns_) / 1e9;
        snprintf(info, sizeof info, "%.1f MB  %.1f MB/s", done_ / 1e6,
                 seconds > 0 ? done_ / 1e6 / seconds : 0.0);
        append(line, sizeof line, info);
    }
    if (name_[0] && columns(line) + 2 < width) {
        append(line, sizeof line, "  ");
        append(line, sizeof line, name_);
    }
    line[first_columns(line, width)] = '\0';
    fprintf(stderr, "\r%s\033[K", line);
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
