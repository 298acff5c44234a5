// icvconv's command line: the options, their parsing and the help text.
#ifndef ICVCONV_OPTIONS_H
#define ICVCONV_OPTIONS_H

#include <stddef.h>

#include "transcoder.h"

namespace icvconv {

enum class Unescape { none, xml, backslash };

constexpr int EXIT_TROUBLE = 1;
constexpr int EXIT_USAGE = 2;
// Reads of 1 MiB (and pipes grown to match) cost a few MiB of memory and
// halve the time through a pipe against 64 KiB.
constexpr size_t DEFAULT_BUFFER = 1024 * 1024;

struct Options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_path = nullptr;
    bool drop = false;
    bool list = false;
    bool report = false;
    bool progress = false;
    bool verbose = false;
    bool keep_bom = false;
    bool help = false;
    bool version = false;
    bool simplify = false;
    bool illegal_given = false;
    Illegal illegal = Illegal::stop;
    bool unconvertible_given = false;
    Unconvertible unconvertible = Unconvertible::stop;
    unsigned unhex = 0;
    Unescape unescape = Unescape::none;
    // //TRANSLIT with references: transliterate first.
    bool translit_first = false;
    // --in-place, --check and -j: each FILE on its own.
    bool in_place = false;
    bool check = false;
    bool jobs_given = false;
    unsigned jobs = 1; // 0: one per CPU
    size_t buffer = DEFAULT_BUFFER;
    size_t out_buffer = 0;
};

extern const char usage_text[];

// Prints the message (a printf format with one string) and the hint to
// --help on standard error; returns EXIT_USAGE.
int usage_error(const char *fmt, const char *arg);

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char **argv, Options &o);

} // namespace icvconv

#endif
