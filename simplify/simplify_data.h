// The data of the simplification table, which tools/gen_simplify_data.py
// generates into simplify_data.cpp from OpenCC's TSCharacters and
// TSPhrases; this header is written by hand.

#ifndef ICV_SIMPLIFY_DATA_H
#define ICV_SIMPLIFY_DATA_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "simplify_table.h"

namespace simplification {

// Every character that has a simplified form or begins phrases, ascending
// by code point: those of the Basic Multilingual Plane first, kBmpKeys of
// them.
extern const key_char kKeys[];
extern const std::size_t kKeyCount, kBmpKeys;

// The phrases, grouped by their first character, longest first.
extern const phrase kPhrases[];
extern const std::size_t kPhraseCount;

// The keys of the BMP by code point: kBmpBlockOf[c >> kBlockBits] is the
// block of c, kBmpBlocks[block][c & (kBlockSize - 1)] its key number (its
// position in kKeys plus 1), 0 where c is no key.  Block 0 holds none.
inline constexpr unsigned kBlockBits = 6;
inline constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
extern const std::uint16_t kBmpBlockOf[0x10000 >> kBlockBits];
extern const std::uint16_t kBmpBlocks[][kBlockSize];

// What the generated table checks of itself at compile time: keys strictly
// ascending, each key's phrases inside the phrases, phrases of two bytes or
// more and at most kMaxPhraseBytes, and 16-bit key numbers.
constexpr bool valid_table(std::span<const key_char> keys, std::span<const phrase> phrases)
{
    if (keys.size() >= 0xFFFF)
        return false;
    for (std::size_t i = 0; i < keys.size(); i++) {
        const key_char &k = keys[i];
        if (i > 0 && keys[i - 1].code >= k.code)
            return false;
        if (k.phrase_first + k.phrase_count > phrases.size())
            return false;
    }
    for (const phrase &p : phrases)
        if (p.traditional.size() > kMaxPhraseBytes || p.traditional.size() < 2)
            return false;
    return true;
}

}  // namespace simplification

#endif
