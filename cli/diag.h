// Messages on standard error, prefixed with the program's name.
#ifndef ICVCONV_DIAG_H
#define ICVCONV_DIAG_H

namespace icvconv {

__attribute__((format(printf, 1, 2))) void error(const char *fmt, ...);
// Printed unless -s was given.
__attribute__((format(printf, 1, 2))) void warning(const char *fmt, ...);
extern bool quiet_warnings;

} // namespace icvconv

#endif
