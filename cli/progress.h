// A progress bar on standard error, one for the whole run: with a bar when
// the total size is known (regular files), else the bytes read and the rate
// (a pipe).  Each line fits the terminal's width.
#ifndef ICVCONV_PROGRESS_H
#define ICVCONV_PROGRESS_H

#include <stddef.h>
#include <stdint.h>


namespace icvconv {

// While it exists, every message (error(), warning(), verbose()) clears the
// bar's line first; the bar is drawn again on the next update.
class Progress {
public:
    // total: the bytes of all inputs, when known_total.
    Progress(uint64_t total, bool known_total);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress();
    // The input now read, as shown (escaped).
    void set_name(const char *name);
    void advance(size_t n);
    // Clears the bar.
    void finish();

private:
    void draw();
    static void clear_for_message();
    static Progress *shown_; // the one whose bar messages clear

    char name_[512] = "";
    uint64_t total_;
    bool known_total_;
    uint64_t done_ = 0;
    int64_t start_ns_;
    int64_t last_draw_ns_ = 0;
    bool drawn_ = false;
};

} // namespace icvconv

#endif
