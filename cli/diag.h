// Messages on standard error, prefixed with the program's name.
#ifndef ICVCONV_DIAG_H
#define ICVCONV_DIAG_H

#include <string>

namespace icvconv {

__attribute__((format(printf, 1, 2))) void error(const char *fmt, ...);
// Printed unless -s was given.
__attribute__((format(printf, 1, 2))) void warning(const char *fmt, ...);
extern bool quiet_warnings;

// A file name as messages show it: control characters (C0, DEL and C1)
// and the backslash escaped, so that a name cannot move the cursor, clear
// the screen or forge a line of its own.
std::string shown_name(const char *name);

} // namespace icvconv

#endif
