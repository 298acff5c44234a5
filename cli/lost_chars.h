// The characters of the input that the target lacks, each distinct one with
// its count, for the warnings and --report.  Plain arrays from malloc: the
// program does without the C++ runtime library.
#ifndef ICVCONV_LOST_CHARS_H
#define ICVCONV_LOST_CHARS_H

#include <stddef.h>
#include <stdint.h>

namespace icvconv {

// Its code point when the input is UTF-8, else its bytes.
struct LostChar {
    uint32_t value;
    uint8_t length; // 0 for a code point, else the number of bytes in value
    uint64_t count;
};

// "U+20AC '€'" for a code point (the character itself only where it is
// safe to print), "bytes A1 A2" otherwise; into buf, which it returns.
constexpr size_t LOST_CHAR_TEXT = 48;
const char *describe_lost(const LostChar &c, char *buf);

class LostChars {
public:
    LostChars() = default;
    LostChars(const LostChars &) = delete;
    LostChars &operator=(const LostChars &) = delete;
    ~LostChars();

    // Counts one more of c (its count is ignored); false when out of memory.
    bool add(LostChar c);
    size_t distinct() const { return count_; }
    // The distinct characters, most frequent first, then in the order they
    // were first met; a malloc'd array of distinct() (the caller frees it),
    // or null.
    LostChar *by_frequency() const;

private:
    bool grow();

    LostChar *chars_ = nullptr; // in the order first met
    size_t count_ = 0, cap_ = 0;
    // Open addressing: index + 1 into chars_, 0 for an empty slot.
    size_t *slots_ = nullptr;
    size_t slot_count_ = 0;
};

} // namespace icvconv

#endif
