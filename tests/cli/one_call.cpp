// The reference of the differential test of icvconv (differential_test.py):
// converts all of standard input with ONE call of a converter opened with
// the given BEHAV_* flags, then the call without input, and writes the
// output to standard output.  Whatever icvconv does in its buffers must come
// to what this single call makes of the whole input.
//
//   icv_one_call [--stop-at-lost] FROM TO FLAGS < input > output
//
// FLAGS is a number (the BEHAV_* bits).  Standard error gets one line that
// says how the call ended, and the exit status says the same:
//
//   done LENGTH COUNT ILLEGAL     0  all input converted
//   EILSEQ OFFSET COUNT ILLEGAL   1  illegal input at OFFSET
//   EINVAL OFFSET COUNT ILLEGAL   2  input ends inside a character at OFFSET
//   lost OFFSET LENGTH ILLEGAL    3  --stop-at-lost: the first character the
//                                    target lacks is at OFFSET, LENGTH bytes
//
// COUNT is the call's count of input bytes converted non-identically (also
// of a call that failed).  ILLEGAL is 1 when the input has illegal input at
// all, as the same flags without the illegal-input policy find it (an
// EILSEQ or EINVAL), else 0: what tells whether a discarding policy dropped
// anything.
//
// --stop-at-lost stands for a stop at the first character the target lacks,
// which the module has no flag for: the output is then what the call writes
// before that character, found as the end of the shortest prefix whose
// conversion counts a non-identical byte.  A stop at illegal input that
// comes first wins.  FLAGS must then not treat such characters (no
// BEHAV_NONID_* or BEHAV_TRANSLIT), so that the call writes "?" for them.
//
// Anything else (usage, a converter that does not open, a call that runs
// out of room) is exit status 4 with a message.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "icvframework.h"

namespace {

constexpr unsigned ILLEGAL_POLICY = BEHAV_ILLEGAL_SUBST | BEHAV_ILLEGAL_DISCARD | BEHAV_ILLEGAL_HEX;

[[noreturn]] void trouble(const char *what, const char *why)
{
    fprintf(stderr, "icv_one_call: %s: %s\n", what, why);
    exit(4);
}

struct Call {
    bool ok = false;
    int err = 0;          // errno of a failed call
    size_t consumed = 0;  // input bytes the call took
    size_t count = 0;     // non-identical bytes
    std::string out;      // the call's output and the flush's
};

// One converting call over [in, in + len) from the initial state, with room
// for any output, then the call without input.
Call convert(icvf_t cd, const char *in, size_t len)
{
    icvf_convert(cd, nullptr, nullptr, nullptr, nullptr);
    Call c;
    // At most 8 bytes per input byte (a transliteration), 6 for markers, and
    // pending marker characters.
    std::string room(16 * len + 64, '\0');
    char *ip = const_cast<char *>(in);
    size_t il = len;
    char *op = room.data();
    size_t ol = room.size();
    size_t r = icvf_convert(cd, &ip, &il, &op, &ol);
    c.err = errno;
    c.ok = r != (size_t)-1;
    c.consumed = (size_t)(ip - in);
    c.count = c.ok ? r : icvf_non_identical_count(cd);
    if (!c.ok && c.err == E2BIG)
        trouble("convert", "output room ran out");
    if (c.count == (size_t)-1)
        trouble("convert", "the module gives no count");
    if (icvf_convert(cd, nullptr, nullptr, &op, &ol) == (size_t)-1)
        trouble("flush", strerror(errno));
    c.out.assign(room.data(), (size_t)(op - room.data()));
    return c;
}

icvf_t open_converter(const char *from, const char *to, unsigned flags)
{
    icvf_t cd = icvf_open_flags(to, from, (int)flags);
    if (cd == ICVF_OPEN_FAILED)
        trouble("open", icvf_error());
    // The target's suffixes would add flags; these are exactly the flags
    // (the module's: the framework took its reference styles at open).
    int f = (int)flags & ~ICVF_REFERENCE_STYLES;
    icvf_control(cd, CTL_SET_BEHAVIOR, &f);
    return cd;
}

std::string read_all(int fd)
{
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            trouble("read", strerror(errno));
        if (n == 0)
            return data;
        data.append(buf, (size_t)n);
    }
}

void write_all(const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            trouble("write", strerror(errno));
        done += (size_t)n;
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool stop_at_lost = argc > 1 && strcmp(argv[1], "--stop-at-lost") == 0;
    if (stop_at_lost) {
        argv++;
        argc--;
    }
    if (argc != 4)
        trouble("usage", "icv_one_call [--stop-at-lost] FROM TO FLAGS < input");
    char *end;
    unsigned long flags = strtoul(argv[3], &end, 0);
    if (*end != '\0')
        trouble("usage", "FLAGS is a number");
    const std::string data = read_all(STDIN_FILENO);

    icvf_t cd = open_converter(argv[1], argv[2], (unsigned)flags);
    Call whole = convert(cd, data.data(), data.size());

    icvf_t bare = open_converter(argv[1], argv[2], (unsigned)flags & ~ILLEGAL_POLICY);
    Call without_policy = convert(bare, data.data(), data.size());
    icvf_close(bare);
    int illegal = without_policy.ok ? 0 : 1;

    if (stop_at_lost && whole.count > 0) {
        // Up to where the call failed, if it did: illegal input that comes
        // first stops before.
        size_t until = whole.ok ? data.size() : whole.consumed;
        // The count of a prefix grows with it; the shortest prefix that
        // counts anything ends with the first such character, and counts
        // its bytes.
        auto count = [&](size_t n) { return convert(cd, data.data(), n).count; };
        size_t lo = 0, hi = until;
        while (hi - lo > 1) {
            size_t mid = lo + (hi - lo) / 2;
            (count(mid) > 0 ? hi : lo) = mid;
        }
        size_t length = count(hi);
        // The output before it: where the output with "?" for it and the
        // output with NI-- markers for it part.  (The input cut before it
        // would not do: a sequence that the character makes illegal would
        // become one cut off by the end.)
        std::string with_replacement = convert(cd, data.data(), until).out;
        icvf_t hex = open_converter(argv[1], argv[2], (unsigned)flags | BEHAV_NONID_HEX);
        std::string with_marker = convert(hex, data.data(), until).out;
        icvf_close(hex);
        size_t k = 0;
        while (k < with_replacement.size() && k < with_marker.size() &&
               with_replacement[k] == with_marker[k])
            k++;
        if (k >= with_replacement.size() || with_replacement[k] != '?')
            trouble("lost", "no \"?\" where the character without equivalent is");
        write_all(with_replacement.substr(0, k));
        fprintf(stderr, "lost %zu %zu %d\n", hi - length, length, illegal);
        icvf_close(cd);
        return 3;
    }

    write_all(whole.out);
    icvf_close(cd);
    if (whole.ok) {
        fprintf(stderr, "done %zu %zu %d\n", whole.consumed, whole.count, illegal);
        return 0;
    }
    if (whole.err == EILSEQ || whole.err == EINVAL) {
        bool seq = whole.err == EILSEQ;
        fprintf(stderr, "%s %zu %zu %d\n", seq ? "EILSEQ" : "EINVAL", whole.consumed,
                whole.count, illegal);
        return seq ? 1 : 2;
    }
    trouble("convert", strerror(whole.err));
}
