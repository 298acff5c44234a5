// A converter driven as a caller of iconv drives it: the input in chunks,
// output room chosen per call and grown when a call ends with E2BIG, the
// unconsumed start of a character cut by a chunk put in front of the next
// chunk, and the call without input at the end.  The same input converted in
// one call with ample room is the reference.
#ifndef ICV_TEST_CHUNKED_CONVERSION_H
#define ICV_TEST_CHUNKED_CONVERSION_H

#include <random>
#include <string>

#include "module_harness.h"

namespace icv_test {

struct ConversionRun {
    std::string out;        // everything written, the call without input included
    size_t count = 0;       // sum of the results of the calls that succeeded
    int stop = 0;           // EILSEQ or EINVAL when the input was not used up
    std::string unconsumed; // the input left at the stop
    int flush_err = 0;      // errno of a call without input that failed
    std::string trace;      // the calls, for messages
};

// One call with room for anything the input can become, then the call
// without input.
ConversionRun convert_whole(const Module &m, int flags, Entry entry, const std::string &in);

// Chunks of 0 to 7 bytes and 0 to 12 bytes of room, drawn from rng.
ConversionRun convert_chunked(const Module &m, int flags, Entry entry, const std::string &in,
                    std::mt19937 &rng);

// The number of random cases a property test runs: ICV_PROPERTY_CASES when
// set, for long runs, otherwise the given number.
unsigned property_cases(unsigned fallback);

// Whether two runs tell the same story.
bool same_run(const ConversionRun &a, const ConversionRun &b);
std::string describe(const ConversionRun &r);

} // namespace icv_test

#endif
