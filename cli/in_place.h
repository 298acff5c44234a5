// --in-place and --check: each FILE converted on its own, into itself or
// nowhere, by one or more jobs.
#ifndef ICVCONV_IN_PLACE_H
#define ICVCONV_IN_PLACE_H

#include <stddef.h>

#include "icvframework.h"
#include "options.h"
#include "position.h"

namespace icvconv {

// What the run set up from the options, for every job.
struct EachFileSetup {
    const Options *o;
    icvf_t cd;       // the first job's converter, with its flags set
    int flags;       // those flags, for the converters of the other jobs
    InputKind kind;
    size_t out_buffer;
    bool watch;      // as Transcoder::Config::watch
    const char *from_name, *to_name;
};

// Converts each of files on its own: into itself with --in-place (a file
// that cannot be converted is left as it was), nowhere with --check.  The
// messages come out file by file in the order of files, whatever the
// number of jobs.  Returns the exit status.  Closes s.cd.
int run_each_file(const EachFileSetup &s, char **files, int count);

} // namespace icvconv

#endif
