// The two exported converting routines, _icv_iconv and _generic_iconv: on a
// converter of the module they must behave the same, so tests run through
// both.
#ifndef ICV_TEST_ENTRY_H
#define ICV_TEST_ENTRY_H

#include <ostream>

namespace icv_test {

enum class Entry { icv_iconv, generic_iconv };

inline const char *entry_name(Entry e)
{
    return e == Entry::icv_iconv ? "icv_iconv" : "generic_iconv";
}
inline void PrintTo(Entry e, std::ostream *os) { *os << entry_name(e); }
inline constexpr Entry ALL_ENTRIES[] = {Entry::icv_iconv, Entry::generic_iconv};

} // namespace icv_test

#endif
