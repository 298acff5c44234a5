// What a run converted, replaced and dropped, counted from what the
// converter reports of each character the target lacks and each illegal
// sequence: the numbers --report prints, the warnings' lists and first
// places, and what the exit status needs.
#ifndef ICVCONV_TOTALS_H
#define ICVCONV_TOTALS_H

#include <stddef.h>
#include <stdint.h>

#include "lost_chars.h"
#include "position.h"

namespace icvconv {

// A place in an input, for a message.
struct Place {
    char file[1024] = "";
    uint64_t line = 0, column = 0;
};

// The numbers of a run, or of one input: plain values, copied and summed.
struct Tally {
    uint64_t read = 0;          // input bytes read
    uint64_t identical = 0;     // of those, converted identically
    uint64_t bom_bytes = 0;     // or dropped as a UTF-8 byte-order mark
    uint64_t non_identical = 0; // input bytes of characters the target lacks
    uint64_t lost_chars = 0;    // and how many characters those are
    uint64_t transliterated = 0; // of those, written as a transliteration
    uint64_t referenced = 0;     // or as a reference
    Place first_lost;
    uint64_t illegal_sequences = 0;
    uint64_t illegal_bytes = 0;
    Place first_illegal;
    // Of those, incomplete characters at the end of an input.
    uint64_t incomplete_sequences = 0;
    uint64_t incomplete_bytes = 0;

    // Adds the numbers of what came after; a first place is the earlier's
    // where it has one.
    void merge(const Tally &later);
};

struct Totals : Tally {
    LostChars lost; // each distinct character the target lacks

    // Counts one character the target lacks and what became of it (an
    // ICVF_* outcome; its bytes are counted from the converter's results),
    // met at `at`; with `list` also in the list of distinct ones.
    void add_lost(uint32_t value, int outcome, bool list,
                  const char *file, const Position &at);
    // Counts one illegal sequence of `bytes` met at `at`.
    void add_illegal(size_t bytes, bool incomplete, const char *file, const Position &at);
};

} // namespace icvconv

#endif
