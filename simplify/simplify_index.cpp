// Lookup of a character in the simplification table.  Keys in the Basic
// Multilingual Plane, where nearly all of the text is, go through a two-stage
// table built at compile time (a block index by the upper bits, blocks of 64
// key numbers); the few keys above it are found by bisection.

#include <algorithm>
#include <array>

#include "simplify_data.h"

namespace simplification {
namespace {

constexpr unsigned kBlockBits = 6;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
constexpr std::size_t kBmpBlocks = 0x10000 >> kBlockBits;

constexpr std::size_t bmp_key_count()
{
    return static_cast<std::size_t>(
        std::ranges::count_if(kKeys, [](const key_char &k) { return k.code < 0x10000; }));
}

constexpr std::size_t used_blocks()
{
    std::size_t n = 0;
    std::size_t last = kBmpBlocks;
    for (const key_char &k : kKeys)
        if (k.code < 0x10000 && (k.code >> kBlockBits) != last) {
            last = k.code >> kBlockBits;
            n++;
        }
    return n;
}

struct bmp_index {
    // Block 0 is empty; a key number is its position in kKeys plus 1.
    std::array<std::uint16_t, kBmpBlocks> block_of{};
    std::array<std::array<std::uint16_t, kBlockSize>, used_blocks() + 1> blocks{};
};

constexpr bmp_index build_bmp_index()
{
    bmp_index index;
    std::size_t next = 1;
    const std::size_t count = bmp_key_count();
    for (std::size_t i = 0; i < count; i++) {
        const std::size_t hi = kKeys[i].code >> kBlockBits;
        if (index.block_of[hi] == 0)
            index.block_of[hi] = static_cast<std::uint16_t>(next++);
        index.blocks[index.block_of[hi]][kKeys[i].code & (kBlockSize - 1)] =
            static_cast<std::uint16_t>(i + 1);
    }
    return index;
}

constexpr bool valid_table()
{
    for (std::size_t i = 0; i < std::size(kKeys); i++) {
        const key_char &k = kKeys[i];
        if (i > 0 && kKeys[i - 1].code >= k.code)
            return false;
        if (k.phrase_first + k.phrase_count > std::size(kPhrases))
            return false;
    }
    for (const phrase &p : kPhrases)
        if (p.traditional.size() > kMaxPhraseBytes || p.traditional.size() < 2)
            return false;
    return true;
}

static_assert(valid_table(), "keys strictly ascending, phrase ranges inside kPhrases, "
                             "phrases of at most kMaxPhraseBytes");
static_assert(std::size(kKeys) < 0xFFFF, "key numbers are 16-bit");

constexpr bmp_index kBmpIndex = build_bmp_index();
constexpr std::size_t kBmpKeys = bmp_key_count();

}  // namespace

std::span<const key_char> keys()
{
    return kKeys;
}

std::span<const phrase> phrases()
{
    return kPhrases;
}

const key_char *find(char32_t c)
{
    if (c < 0x10000) {
        const std::uint16_t n = kBmpIndex.blocks[kBmpIndex.block_of[c >> kBlockBits]]
                                                [c & (kBlockSize - 1)];
        return n ? &kKeys[n - 1] : nullptr;
    }
    const auto above = std::span(kKeys).subspan(kBmpKeys);
    const auto it = std::ranges::lower_bound(above, c, {}, &key_char::code);
    return it != above.end() && it->code == c ? &*it : nullptr;
}

}  // namespace simplification
