/*
 * Keeps a run's counts and the places of the first lost character and the first illegal sequence.
 * add_lost() and add_illegal() record one event each, and merge() sums two stretches of input. A
 * first place is taken while its counter is still zero, so that step has to come before the
 * counting.
 */
#include "totals.h"

#include <stdio.h>

#include "icvframework.h"

namespace icvconv {

namespace {

void note_first(Place &p, uint64_t count, const char *file, const Position &at)
{
    if (count != 0)
        return;
    snprintf(p.file, sizeof p.file, "%s", file);
    p.line = at.line();
    p.column = at.column();
}

} // namespace

// To be called in input order: 0 lost and then 2 takes the later place, 3 and then 2 keeps the
// earlier. The list of distinct characters in Totals is not merged.
void Tally::merge(const Tally &later)
{
    if (lost_chars == 0 && later.lost_chars > 0)
        first_lost = later.first_lost;
    if (illegal_sequences == 0 && later.illegal_sequences > 0)
        first_illegal = later.first_illegal;
    read += later.read;
    identical += later.identical;
    bom_bytes += later.bom_bytes;
    non_identical += later.non_identical;
    lost_chars += later.lost_chars;
    transliterated += later.transliterated;
    referenced += later.referenced;
    illegal_sequences += later.illegal_sequences;
    illegal_bytes += later.illegal_bytes;
    incomplete_sequences += later.incomplete_sequences;
    incomplete_bytes += later.incomplete_bytes;
}

void Totals::add_lost(uint32_t value, int outcome, bool list, const char *file,
                      const Position &at)
{
    note_first(first_lost, lost_chars, file, at);
    lost_chars++;
    // Any other outcome raises just lost_chars, which lets the summary get the rest by
    // subtraction.
    transliterated += outcome == ICVF_TRANSLITERATED;
    referenced += outcome == ICVF_REFERENCED;
    // Out of memory, the character goes uncounted in the list; the totals
    // still count it.
    if (list)
        lost.add(LostChar{value, 0});
}

void Totals::add_illegal(size_t bytes, bool incomplete, const char *file, const Position &at)
{
    note_first(first_illegal, illegal_sequences, file, at);
    illegal_sequences++;
    illegal_bytes += bytes;
    if (incomplete) {
        incomplete_sequences++;
        incomplete_bytes += bytes;
    }
}

} // namespace icvconv
