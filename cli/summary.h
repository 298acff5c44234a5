// What icvconv says at the end of a run: the warnings about what was lost
// and the --report.
#ifndef ICVCONV_SUMMARY_H
#define ICVCONV_SUMMARY_H

#include "options.h"
#include "output.h"
#include "totals.h"

namespace icvconv {

void print_report(const Options &o, const Totals &t, const Output &out, int files,
                  const char *from, const char *to);
// The warnings (unless -s) about characters lost and illegal input.
void warn_lost(const Options &o, const Totals &t, const char *to);
void warn_illegal(const Options &o, const Totals &t, const char *to);

} // namespace icvconv

#endif
