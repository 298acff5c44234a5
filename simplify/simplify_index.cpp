// Lookup of a character in the simplification table.  Keys in the Basic
// Multilingual Plane, where nearly all of the text is, go through the
// generated two-stage table (a block index by the upper bits, blocks of 64
// key numbers); the few keys above it are found by bisection.

#include <algorithm>

#include "simplify_data.h"

namespace simplification {

std::span<const key_char> keys()
{
    return {kKeys, kKeyCount};
}

std::span<const phrase> phrases()
{
    return {kPhrases, kPhraseCount};
}

const key_char *find(char32_t c)
{
    if (c < 0x10000) {
        const std::uint16_t n = kBmpBlocks[kBmpBlockOf[c >> kBlockBits]][c & (kBlockSize - 1)];
        return n ? &kKeys[n - 1] : nullptr;
    }
    const auto above = keys().subspan(kBmpKeys);
    const auto it = std::ranges::lower_bound(above, c, {}, &key_char::code);
    return it != above.end() && it->code == c ? &*it : nullptr;
}

}  // namespace simplification
