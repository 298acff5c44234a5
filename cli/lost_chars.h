// The characters of the input that the target lacks, each distinct one with
// its count, for the warnings and --report.  Plain arrays from malloc: the
// program does without the C++ runtime library.
#ifndef ICVCONV_LOST_CHARS_H
#define ICVCONV_LOST_CHARS_H

#include <stddef.h>
#include <stdint.h>

namespace icvconv {

// A character by its UCS-4 value, as the converter reports it (a UTF-8
// input may also give surrogates and values above U+10FFFF).
struct LostChar {
    uint32_t value;
    uint64_t count;
};

// "U+20AC '€'" (the character itself only where it is safe to print),
// "U+D800 (an encoded surrogate)", "0x200000 (not a Unicode value)"; into
// buf, which it returns.
constexpr size_t LOST_CHAR_TEXT = 48;
const char *describe_lost(const LostChar &c, char *buf);

class LostChars {
public:
    LostChars() = default;
    LostChars(const LostChars &) = delete;
    LostChars &operator=(const LostChars &) = delete;
    ~LostChars();

    // Counts n more of c (its count is ignored); false when out of memory.
    bool add(LostChar c, uint64_t n = 1);
    size_t distinct() const { return count_; }
    // The distinct characters, most frequent first, then in the order they
    // were first met; a malloc'd array of distinct() (the caller frees it),
    // or null.
    LostChar *by_frequency() const;

private:
    bool grow();

    LostChar *chars_ = nullptr; // in the order first met
    size_t count_ = 0, cap_ = 0;
    // Open addressing for values above U+10FFFF: index + 1 into chars_, 0
    // for an empty slot.
    size_t *slots_ = nullptr;
    size_t slot_count_ = 0;
    // Code points, which a text may have thousands of, each by its index
    // + 1 into chars_: a table made when first needed, of which only the
    // pages of the code points met cost memory.
    uint32_t *code_points_ = nullptr;
};

} // namespace icvconv

#endif
