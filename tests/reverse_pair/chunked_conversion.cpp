/*
 * Runs one input through a converter either in a single call with ample room or in random chunks
 * with random room, and records each run in the same form so that the two can be compared. Both
 * ways end with calls without input, whose output is appended to the rest. Each converter call is
 * noted in a trace that is printed with the run. The random sizes come from the caller's
 * generator, so its state decides how the input is cut.
 */
#include "chunked_conversion.h"

#include <cstdlib>
#include <sstream>

namespace icv_test {

namespace {

// A marker writes six bytes per input byte; UTF-8 output at most three per
// GB2312 byte.
size_t ample_room(const std::string &in) { return in.size() * 6 + 16; }

void note(std::ostringstream &trace, const std::string &what, const Outcome &o)
{
    trace << " [" << what << " -> ";
    PrintTo(o, &trace);
    trace << "]";
}

// The call without input with growing room until it succeeds.
void finish(Converter &cv, size_t room, ConversionRun &r, std::ostringstream &trace)
{
    for (;;) {
        errno = 0;
        const Outcome f = cv.flush(room);
        note(trace, "flush room " + std::to_string(room), f);
        r.out += f.out;
        // The limit ends the loop even if E2BIG persists: from 64 the room grows 129, 259, 519,
        // 1039, 2079, 4159, and a failure there is recorded.
        if (f.result != FAIL || f.err != E2BIG || room > 4096) {
            if (f.result == FAIL)
                r.flush_err = f.err;
            break;
        }
        room = room * 2 + 1;
    }
}

} // namespace

ConversionRun convert_whole(const Module &m, int flags, Entry entry, const std::string &in)
{
    ConversionRun r;
    std::ostringstream trace;
    Converter cv(m, flags, entry);
    const Outcome o = cv.convert(in, ample_room(in));
    note(trace, show(in), o);
    r.out = o.out;
    if (o.result == FAIL) {
        r.stop = o.err;
        r.unconsumed = in.substr(in.size() - o.in_left);
    } else {
        r.count = o.result;
    }
    finish(cv, 64, r, trace);
    r.trace = trace.str();
    return r;
}

ConversionRun convert_chunked(const Module &m, int flags, Entry entry, const std::string &in,
                    std::mt19937 &rng)
{
    ConversionRun r;
    std::ostringstream trace;
    Converter cv(m, flags, entry);
    std::uniform_int_distribution<size_t> chunk_size(0, 7), room_size(0, 12);
    std::string pending; // the start of a character cut by the last chunk
    size_t pos = 0;
    while (r.stop == 0 && pos < in.size()) {
        const size_t n = std::min(chunk_size(rng), in.size() - pos);
        // A cut character has to be presented again from its first byte, so the kept bytes go
        // before the new chunk.
        std::string buf = pending + in.substr(pos, n);
        pos += n;
        pending.clear();
        size_t room = room_size(rng);
        for (;;) {
            const Outcome o = cv.convert(buf, room);
            note(trace, show(buf) + " room " + std::to_string(room), o);
            r.out += o.out;
            // Drop only what was consumed: 3 bytes with 1 left erases 2, and a retry resumes at
            // the third.
            buf.erase(0, buf.size() - o.in_left);
            if (o.result != FAIL) {
                r.count += o.result;
                break;
            }
            if (o.err == E2BIG && room <= 4096) {
                // The added 1 lets a room of 0 grow.
                room = room * 2 + 1;
                continue;
            }
            if (o.err == EINVAL) {
                pending = buf;
                break;
            }
            r.stop = o.err;
            // Input not yet fed is included, so this matches the tail that one call would leave.
            r.unconsumed = buf + in.substr(pos);
            break;
        }
    }
    // No chunk is left to complete the character, which one call over the input reports as EINVAL.
    if (r.stop == 0 && !pending.empty()) {
        r.stop = EINVAL;
        r.unconsumed = pending;
    }
    finish(cv, room_size(rng) / 2, r, trace);
    r.trace = trace.str();
    return r;
}

unsigned property_cases(unsigned fallback)
{
    const char *env = getenv("ICV_PROPERTY_CASES");
    return env != nullptr && *env != '\0' ? (unsigned)strtoul(env, nullptr, 10) : fallback;
}

// The trace is left out, since the two ways make different calls by design.
bool same_run(const ConversionRun &a, const ConversionRun &b)
{
    return a.out == b.out && a.count == b.count && a.stop == b.stop && a.unconsumed == b.unconsumed &&
           a.flush_err == b.flush_err;
}

std::string describe(const ConversionRun &r)
{
    std::ostringstream s;
    s << "out \"" << show(r.out) << "\", count " << r.count << ", stop " << r.stop
      << ", unconsumed \"" << show(r.unconsumed) << "\", flush errno " << r.flush_err << "\n    calls:" << r.trace;
    return s.str();
}

} // namespace icv_test
