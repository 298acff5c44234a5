// The library's one exported function, with the call contract the conversion
// engine relies on: one UCS-4 character in, at most 8 whole UCS-4 units out,
// the length in bytes; 0 when there is no answer.

#include "translit_table.h"

#include <cstddef>

static_assert(sizeof(unsigned) == 4, "UCS-4 units are 32-bit unsigned");

extern "C" __attribute__((visibility("default"))) int
transliterate(unsigned *result, std::size_t *result_len, const unsigned *ucs4)
{
    // The engine always passes valid pointers; a null one gets "no answer"
    // rather than a crash inside a module that cannot report anything else.
    if (result == nullptr || result_len == nullptr || ucs4 == nullptr)
        return 0;

    const cjkv_translit::translit_entry *e = cjkv_translit::find(*ucs4);
    if (e == nullptr)
        return 0;

    const auto units = cjkv_translit::answer(*e);
    for (std::size_t i = 0; i < units.size(); ++i)
        result[i] = units[i];
    *result_len = units.size() * sizeof(unsigned);
    return 1;
}
