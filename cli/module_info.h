// What icvconv says about its modules and itself: -l, -V, the state of the
// transliteration library, and what to use instead of a name no module
// converts.
#ifndef ICVCONV_MODULE_INFO_H
#define ICVCONV_MODULE_INFO_H

#include <stddef.h>

#include "options.h"

namespace icvconv {

// The program runs with more privileges than its caller's: nothing the
// caller chooses may pick the code it loads.
bool privileged();

// Whether the transliteration library at the configured path loads, in
// words for --version and the warning (into buf); true if it does.
bool translit_library_state(char *buf, size_t size);

int print_version();
int list_modules(const Options &o);

// In place of "no module converts ...", for names of encodings that
// GB2312 is a part of: what to do instead.  False for other names.
bool explain_superset(const Options &o);

} // namespace icvconv

#endif
