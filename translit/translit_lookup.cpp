/*
 * Finds a character's entry by binary search, or null.
 */
#include "translit_table.h"

#include <algorithm>

namespace cjkv_translit {

const translit_entry *find(std::uint32_t u)
{
    const std::span<const translit_entry> all = entries();
    // Entries must ascend by code.
    const auto it = std::ranges::lower_bound(all, u, {}, &translit_entry::code);
    // A miss can land on a larger code.
    if (it == all.end() || it->code != u)
        return nullptr;
    return &*it;
}

}  // namespace cjkv_translit
