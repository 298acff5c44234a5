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
    // Open addressing for characters given by their bytes: index + 1 into
    // chars_, 0 for an empty slot.
    size_t *slots_ = nullptr;
    size_t slot_count_ = 0;
    // Code points, which a text may have thousands of, each by its index
    // + 1 into chars_: a table made when first needed, of which only the
    // pages of the code points met cost memory.
    uint32_t *code_points_ = nullptr;
};

// What converting each character of a UTF-8 input alone made of it: the
// number of its bytes without equivalent in the target.  The module's
// answer for a character does not depend on the text around it, so each
// distinct one needs converting once.  A table indexed by code point, made
// when first needed; a sequence that is not the shortest form of a code
// point is not remembered.  (No character of a GB2312 input lacks an
// equivalent in UTF-8: that input needs no such table.)
class CharVerdicts {
public:
    CharVerdicts() = default;
    CharVerdicts(const CharVerdicts &) = delete;
    CharVerdicts &operator=(const CharVerdicts &) = delete;
    ~CharVerdicts();

    // The answer remembered for the len bytes at p into *lost; false if
    // there is none.
    bool find(const char *p, size_t len, size_t *lost) const;
    // Remembers lost (at most len) for the character; ignored where it has
    // no place or memory is short.
    void remember(const char *p, size_t len, size_t lost);

private:
    // 0 for unknown, else the number of lost bytes + 1.
    uint8_t *table_ = nullptr;
};

} // namespace icvconv

#endif
