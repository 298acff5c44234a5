/*
 * Gathers characters reported as lost, counts each distinct one and hands them back by frequency,
 * with a separate function to word them for messages. All characters sit in one array in the order
 * met. A value that can be a code point finds its entry through a directly indexed table, a larger
 * one through a hash table. Both store index + 1, so zeroed memory means not yet met. Adding may
 * move the array, so the lookups hold indexes, not pointers.
 */
#include "lost_chars.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "utf8.h"

namespace icvconv {

namespace {

constexpr size_t CODE_POINTS = 0x110000;

// Characters that would change what a terminal shows around them: C0 and
// C1 controls, line and paragraph separators, format and bidi controls.
bool printable(uint32_t c)
{
    if (c < 0xA0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    return !(c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
             (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
             (c >= 0xE0000 && c <= 0xE007F));
}

uint64_t key_of(const LostChar &c)
{
    return c.value;
}

// The mask works as a modulo only while slots is a power of two, which grow() keeps: 128, 256, 512
// and so on.
size_t hash(uint64_t key, size_t slots)
{
    return (size_t)((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
}

bool by_code_point(const LostChar &c)
{
    return c.value < CODE_POINTS;
}

// Both pointers lead into the same array, so comparing addresses compares the order of arrival.
// Without this tie-break equal counts could come out in any order, as qsort is not stable.
int more_frequent(const void *a, const void *b)
{
    const auto *x = (const LostChar *const *)a, *y = (const LostChar *const *)b;
    if ((*x)->count != (*y)->count)
        return (*x)->count > (*y)->count ? -1 : 1;
    return *x < *y ? -1 : *x > *y; // first met first
}

} // namespace

const char *describe_lost(const LostChar &c, char *buf)
{
    // UTF-8 input can encode values that are no characters: name them so.
    if (c.value >= 0xD800 && c.value <= 0xDFFF) {
        snprintf(buf, LOST_CHAR_TEXT, "U+%04X (an encoded surrogate)", c.value);
        return buf;
    }
    if (c.value > 0x10FFFF) {
        snprintf(buf, LOST_CHAR_TEXT, "0x%X (not a Unicode value)", c.value);
        return buf;
    }
    // The longest result fits easily: U+10FFFD takes 8 characters, then a space, two quotes and 4
    // bytes of UTF-8, 15 in all before the null.
    int n = snprintf(buf, LOST_CHAR_TEXT, "U+%04X", c.value);
    if (printable(c.value)) {
        buf[n++] = ' ';
        buf[n++] = '\'';
        n += (int)put_utf8(buf + n, c.value);
        buf[n++] = '\'';
        buf[n] = '\0';
    }
    return buf;
}

LostChars::~LostChars()
{
    free(chars_);
    free(slots_);
    free(code_points_);
}

bool LostChars::grow()
{
    size_t cap = cap_ ? 2 * cap_ : 64;
    LostChar *chars = (LostChar *)realloc(chars_, cap * sizeof(LostChar));
    if (chars == nullptr)
        return false;
    chars_ = chars;
    cap_ = cap;
    // Slots at most half full.
    size_t slot_count = 2 * cap;
    size_t *slots = (size_t *)calloc(slot_count, sizeof(size_t));
    if (slots == nullptr)
        return false;
    for (size_t i = 0; i < count_; i++) {
        // Code points are found through code_points_, whose indexes stay valid when chars_ moves.
        if (by_code_point(chars_[i]))
            continue;
        size_t s = hash(key_of(chars_[i]), slot_count);
        while (slots[s] != 0)
            s = (s + 1) & (slot_count - 1);
        slots[s] = i + 1;
    }
    free(slots_);
    slots_ = slots;
    slot_count_ = slot_count;
    return true;
}

bool LostChars::add(LostChar c, uint64_t n)
{
    if (by_code_point(c)) {
        if (code_points_ == nullptr &&
            (code_points_ = (uint32_t *)calloc(CODE_POINTS, sizeof *code_points_)) == nullptr)
            return false;
        // This reference survives the grow() below, which reallocates chars_ and slots_ but not
        // this table.
        uint32_t &known = code_points_[c.value];
        if (known != 0) {
            chars_[known - 1].count += n;
            return true;
        }
        if (count_ == cap_ && !grow())
            return false;
        c.count = n;
        chars_[count_] = c;
        known = (uint32_t)++count_;
        return true;
    }
    // Growing comes before the search: the probe needs slots_ allocated, a position computed for
    // the current size, and at least one empty slot to end on.
    if (count_ == cap_ && !grow())
        return false;
    uint64_t key = key_of(c);
    size_t s = hash(key, slot_count_);
    for (; slots_[s] != 0; s = (s + 1) & (slot_count_ - 1)) {
        LostChar &known = chars_[slots_[s] - 1];
        if (key_of(known) == key) {
            known.count += n;
            return true;
        }
    }
    c.count = n;
    chars_[count_] = c;
    slots_[s] = ++count_;
    return true;
}

// Sorts pointers, not the entries, since the comparison takes the order of arrival from the
// addresses. Null stands for an empty list as well as for a failed allocation.
LostChar *LostChars::by_frequency() const
{
    if (count_ == 0)
        return nullptr;
    const LostChar **order = (const LostChar **)malloc(count_ * sizeof(LostChar *));
    LostChar *out = (LostChar *)malloc(count_ * sizeof(LostChar));
    if (order == nullptr || out == nullptr) {
        free(order);
        free(out);
        return nullptr;
    }
    for (size_t i = 0; i < count_; i++)
        order[i] = &chars_[i];
    qsort(order, count_, sizeof *order, more_frequent);
    for (size_t i = 0; i < count_; i++)
        out[i] = *order[i];
    free(order);
    return out;
}

} // namespace icvconv
