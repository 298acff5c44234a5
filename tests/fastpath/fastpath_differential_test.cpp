// The module's compile-time bound conversion (_icv_iconv, with its bulk fast
// path) against the engine's runtime-descriptor conversion (_generic_iconv)
// of the same module: on random inputs, flags, input chunks and output room,
// two identically opened converters must give identical results, errno,
// pointers, counts, output bytes (the whole buffer, so a write past the
// output is seen) and converter state, call after call, including the calls
// that resume after E2BIG, EINVAL and EILSEQ and the final reset.
//
// The module is loaded with dlopen, as the iconv framework loads it.  The
// suite runs once with the kernel this CPU picks and once with each kernel
// forced by ICV_KERNEL (see CMakeLists.txt).
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fastpath_inputs.h"

namespace {

using namespace fastpath_test;

// Differential::flags() draws each of these separately, so a flag missing from this list is not
// reached by the random tests.
constexpr uint32_t ALL_FLAGS[] = {BEHAV_SKIP_NUL,        BEHAV_ILLEGAL_SUBST, BEHAV_ILLEGAL_DISCARD,
                                  BEHAV_ILLEGAL_HEX,     BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_DISCARD,
                                  BEHAV_NONID_HEX,       BEHAV_NONID_UNHEX,   BEHAV_TRANSLIT};

// A transliteration function with each kind of result the engine's rules
// tell apart, chosen by the character: none; an empty one; ASCII (a NUL
// among it); characters GB2312 has; one with a unit it lacks (the whole
// result is abandoned); the most units a result may have, the last of them
// ASCII, Han or lacking; a length that is not whole units; one longer than
// the result's room.
int assorted_transliteration(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    static const std::vector<unsigned> results[] = {
        {},
        {'a', 'e'},
        {0x4E2D, 0x6587},
        {'x', 0x00E4},
        {'1', '2', '3', '4', '5', '6', '7', '8'},
        {'[', 0, ']'},
        {0x00E9},
        {0x4E2D, 0x14E2D}, // above the BMP, though its low bits are 中
        {'1', '2', '3', '4', '5', '6', '7', 0x4E2D},
        {'1', '2', '3', '4', '5', '6', '7', 0x00E4},
    };
    const unsigned pick = *ucs4 % 13;
    if (pick == 10)
        return 0;
    if (pick == 11 || pick == 12) {
        result[0] = 'z';
        *result_len = pick == 11 ? 6 : (GENERIC_TRANSLIT_MAX_UNITS + 1) * sizeof(unsigned);
        return 1;
    }
    const std::vector<unsigned> &r = results[pick];
    std::copy(r.begin(), r.end(), result);
    *result_len = r.size() * sizeof(unsigned);
    return 1;
}

// Everything a call can change, besides the bytes it writes.
struct Outcome {
    size_t result;
    int err;
    // Pointer movement is recorded apart from the remaining count, so a path that updates one and
    // not the other is caught.
    ptrdiff_t consumed;
    size_t inleft;
    ptrdiff_t written;
    size_t outleft;
    bool in_null;
    // Holds the room and the GUARD bytes after it, so unwritten and overwritten positions are
    // compared too.
    Bytes buffer;
    // converter state
    int32_t st_errno;
    uint32_t flags;
    size_t num_non_identical;
    int32_t via_iconvstr;
    uint32_t hex_buf[6]; // the pending marker characters; beyond hex_len unused
    size_t hex_len;
    unsigned char udata[8];

    bool operator==(const Outcome &o) const
    {
        // The bound on hex_len stands before the memcmp so that short-circuiting keeps the
        // comparison inside the six elements. Elements beyond hex_len may differ without counting
        // as a difference.
        return result == o.result && err == o.err && consumed == o.consumed &&
               inleft == o.inleft && written == o.written && outleft == o.outleft &&
               in_null == o.in_null && buffer == o.buffer && st_errno == o.st_errno &&
               flags == o.flags && num_non_identical == o.num_non_identical &&
               via_iconvstr == o.via_iconvstr && hex_len == o.hex_len && hex_len <= 6 &&
               memcmp(hex_buf, o.hex_buf, hex_len * sizeof hex_buf[0]) == 0 &&
               memcmp(udata, o.udata, sizeof udata) == 0;
    }
};

std::string describe(const Outcome &o)
{
    // The cast makes the failure value (size_t)-1 print as -1.
    std::string s = "result=" + std::to_string((long long)o.result) + " errno=" +
                    std::to_string(o.err) + " consumed=" + std::to_string(o.consumed) +
                    " inleft=" + std::to_string(o.inleft) + " written=" +
                    std::to_string(o.written) + " outleft=" + std::to_string(o.outleft) +
                    " st._errno=" + std::to_string(o.st_errno) +
                    " num_non_identical=" + std::to_string(o.num_non_identical) +
                    " hex_len=" + std::to_string(o.hex_len) + " flags=" + std::to_string(o.flags) +
                    " via_iconvstr=" + std::to_string(o.via_iconvstr) + " udata=" +
                    hex(o.udata, sizeof o.udata) + "\n    buffer: " +
                    hex(o.buffer.data(), o.buffer.size());
    return s;
}

void snapshot_state(const converter_state *st, Outcome &o)
{
    o.st_errno = st->_errno;
    o.flags = st->flags;
    o.num_non_identical = st->num_non_identical;
    o.via_iconvstr = st->via_iconvstr;
    // Copies all six elements whatever hex_len says; operator== later looks only at the used ones.
    memcpy(o.hex_buf, st->hex_buf, sizeof o.hex_buf);
    o.hex_len = st->hex_len;
    // Cleared first, so a converter without source-side data compares as zeros. Otherwise the
    // first eight bytes of that data are taken, which its block must have.
    memset(o.udata, 0, sizeof o.udata);
    if (st->from_enc_udata != nullptr)
        memcpy(o.udata, st->from_enc_udata, sizeof o.udata);
}


// Both paths belong to the same module: fast calls its iconv entry, generic its generic_iconv
// entry.
enum class Path { fast, generic };

// One call on one path.  in == nullptr is the reset call; out_room is the
// room given, and the buffer extends GUARD bytes past it.
Outcome call(Path path, converter_state *st, const unsigned char *in, size_t inlen,
             size_t out_room, bool null_outbuf)
{
    const Module &m = module();
    Outcome o{};
    // Filled with a known byte, so the comparison also covers what a call left untouched.
    o.buffer.assign(out_room + GUARD, FILL);
    // The iconv interface takes a non-const pointer; the cast is only for its signature.
    char *ip = (char *)in;
    size_t il = inlen;
    char *op = null_outbuf ? nullptr : (char *)o.buffer.data();
    size_t ol = out_room;
    // A value the calls are not expected to set. If it is still there afterwards, the call left
    // errno alone, and both paths must agree on that too.
    errno = 12345;
    // A reset passes null for both the pointer address and the count address, while the output
    // arguments remain valid addresses.
    char **ipp = in != nullptr ? &ip : nullptr;
    size_t *ilp = in != nullptr ? &il : nullptr;
    if (path == Path::fast)
        o.result = m.iconv(st, ipp, ilp, &op, &ol);
    else
        o.result = m.generic_iconv(st, ipp, ilp, &op, &ol);
    // Read before the snapshot work below, which might change errno.
    o.err = errno;
    // A call may set the input pointer itself to null. That is recorded as its own fact, because
    // subtracting from a null pointer would give a meaningless consumed count.
    o.in_null = in != nullptr && ip == nullptr;
    o.consumed = in != nullptr && ip != nullptr ? ip - (const char *)in : 0;
    o.inleft = il;
    // -1 marks a call without an output buffer, distinct from 0 bytes written into one.
    o.written = op != nullptr ? op - (char *)o.buffer.data() : -1;
    o.outleft = ol;
    snapshot_state(st, o);
    return o;
}

// How often the resumptions the test is about happened, over a whole run.
struct Coverage {
    long calls = 0, e2big = 0, einval = 0, eilseq = 0, resets = 0, nonzero_results = 0,
         long_outputs = 0, cases = 0, assorted_transliterations = 0;
};

class Differential {
public:
    Differential(uint32_t seed) : gen_(seed) {}

    size_t room(size_t remaining)
    {
        // Three of the drawn values choose a tight or arbitrary room, to provoke E2BIG at many
        // positions. The others give plenty: with 10 bytes remaining, 4 * 10 + 64 = 104.
        switch (gen_.below(8)) {
        case 0:
            return gen_.below(4);
        case 1:
            return 1 + gen_.below(16);
        case 2:
            return gen_.below(2 * remaining + 8);
        default:
            return 4 * remaining + 64;
        }
    }

    uint32_t flags()
    {
        uint32_t f = 0;
        // One percentage, a multiple of 15, is drawn for the whole set and applied to each flag,
        // so some sets come out sparse and others dense.
        const int percent = (int)gen_.below(4) * 15;
        for (uint32_t bit : ALL_FLAGS)
            if (gen_.chance(percent))
                f |= bit;
        return f;
    }

    // A stream of calls through both paths, as a caller drives iconv.
    void stream(Coverage &cov)
    {
        const Module &m = module();
        const Bytes in = gen_.input();
        uint32_t f = flags();
        const bool one_shot_rule = gen_.chance(15);
        const bool assorted = gen_.chance(40);
        if (assorted && gen_.chance(60))
            f = (f | BEHAV_TRANSLIT) & ~(BEHAV_NONID_DISCARD | BEHAV_NONID_HEX);
        converter_state *a = (converter_state *)m.open_attr((int)f, nullptr);
        converter_state *b = (converter_state *)m.open_attr((int)f, nullptr);
        ASSERT_NE(a, (void *)-1);
        ASSERT_NE(b, (void *)-1);
        // The one-shot NUL and incomplete-input rules, on a stream.
        a->via_iconvstr = b->via_iconvstr = one_shot_rule;
        if (assorted)
            a->transliterate_fn = b->transliterate_fn = assorted_transliteration;

        std::string trace = "flags=0x" + to_hex(f) + " via_iconvstr=" +
                            std::to_string(one_shot_rule) +
                            (assorted ? " assorted transliteration" : "") + "\ninput (" +
                            std::to_string(in.size()) + "): " + hex(in.data(), in.size()) + "\n";
        size_t pos = 0, window_end = pos;
        bool done = false;
        for (int calls = 0; !done && calls < 2000; calls++) {
            if (window_end <= pos || gen_.chance(30))
                window_end = pos + (gen_.chance(50) ? in.size() - pos
                                                    : 1 + gen_.below(in.size() - pos));
            if (window_end > in.size())
                window_end = in.size();
            const bool reset = pos >= in.size();
            const size_t r = room(window_end - pos);
            const bool null_outbuf = reset && gen_.chance(10);
            if (gen_.chance(3)) {
                // Flags changed between calls, on both converters alike.
                a->flags = b->flags = flags();
                trace += "  set flags 0x" + to_hex(a->flags) + "\n";
            }
            const unsigned char *p = reset ? nullptr : in.data() + pos;
            const Outcome fa = call(Path::fast, a, p, window_end - pos, r, null_outbuf);
            const Outcome fb = call(Path::generic, b, p, window_end - pos, r, null_outbuf);
            trace += "  call at " + std::to_string(pos) + (reset ? " (reset)" : "") +
                     " window " + std::to_string(window_end - pos) + " room " +
                     std::to_string(r) + ": " + describe(fa) + "\n";
            cov.calls++;
            if (!(fa == fb)) {
                ADD_FAILURE() << trace << "  generic: " << describe(fb);
                break;
            }
            if (fa.written > 16)
                cov.long_outputs++;
            if (reset) {
                cov.resets++;
                if (fa.result == (size_t)-1 && fa.err == E2BIG)
                    continue;
                done = true;
                continue;
            }
            pos += (size_t)fa.consumed;
            if (fa.result != (size_t)-1) {
                if (fa.result > 0)
                    cov.nonzero_results++;
                if (fa.result > 0 && assorted && (fa.flags & BEHAV_TRANSLIT) &&
                    !(fa.flags & (BEHAV_NONID_DISCARD | BEHAV_NONID_HEX)))
                    cov.assorted_transliterations++;
                continue;
            }
            switch (fa.err) {
            case E2BIG:
                cov.e2big++;
                break;
            case EINVAL:
                cov.einval++;
                if (window_end < in.size())
                    window_end += 1 + gen_.below(in.size() - window_end);
                else
                    pos = in.size(); // a caller at the end of its data resets
                break;
            case EILSEQ:
                cov.eilseq++;
                pos++; // skip the byte, as a caller that drops bad input does
                break;
            default:
                ADD_FAILURE() << trace << "unexpected errno " << fa.err;
                done = true;
            }
        }
        m.close(a);
        m.close(b);
        cov.cases++;
    }

    // _icv_iconvstr of the module against _icv_iconvstr of its copy without
    // the fast path: the same entry point, so nothing of it is restated here.
    void one_shot(Coverage &cov)
    {
        const Module &fast = module(), &stepwise = module_without_fast_path();
        const Bytes in = gen_.input();
        const int f = (int)flags();
        const size_t r = room(in.size());

        // Separate buffers with the same filling, so equal contents mean that both wrote the same
        // bytes at the same places.
        Bytes out_a(r + GUARD, FILL), out_b(r + GUARD, FILL);
        // The lengths go in as sizes and come back as what remains, so each side needs its own
        // copies.
        size_t inlen_a = in.size(), outlen_a = r, inlen_b = in.size(), outlen_b = r;
        errno = 12345;
        const size_t ret_a =
            fast.iconvstr((const char *)in.data(), &inlen_a, (char *)out_a.data(), &outlen_a, f);
        const int err_a = errno;
        // Set again, so that an errno left by the first call cannot pass for a result of the
        // second.
        errno = 12345;
        const size_t ret_b = stepwise.iconvstr((const char *)in.data(), &inlen_b,
                                               (char *)out_b.data(), &outlen_b, f);
        const int err_b = errno;

        cov.calls++;
        cov.cases++;
        // Only the fast module's result is counted; the comparison below makes it stand for both.
        if (ret_a == (size_t)-1 && err_a == E2BIG)
            cov.e2big++;
        if (ret_a == (size_t)-1 && err_a == EINVAL)
            cov.einval++;
        if (ret_a == (size_t)-1 && err_a == EILSEQ)
            cov.eilseq++;
        if (ret_a != (size_t)-1 && ret_a > 0)
            cov.nonzero_results++;
        // outlen comes back as the unused room, so the difference is the number of bytes written.
        if (r - outlen_a > 16)
            cov.long_outputs++;
        // The buffers are compared whole, guard bytes included, and not just up to the reported
        // length.
        EXPECT_TRUE(ret_a == ret_b && err_a == err_b && inlen_a == inlen_b &&
                    outlen_a == outlen_b && out_a == out_b)
            << "flags=0x" << to_hex((uint32_t)f) << " room " << r << "\ninput (" << in.size()
            << "): " << hex(in.data(), in.size()) << "\n_icv_iconvstr: result "
            << (long long)ret_a << " errno " << err_a << " inlen " << inlen_a << " outlen "
            << outlen_a << "\n  " << hex(out_a.data(), out_a.size()) << "\nwithout:       result "
            << (long long)ret_b << " errno " << err_b << " inlen " << inlen_b << " outlen "
            << outlen_b << "\n  " << hex(out_b.data(), out_b.size());
    }

private:
    static std::string to_hex(uint32_t v)
    {
        char buf[16];
        snprintf(buf, sizeof buf, "%X", v);
        return buf;
    }

    // Input, flags, windows and rooms all come from this one generator, so a seed reproduces its
    // case completely. Adding, removing or reordering a draw changes the cases behind the existing
    // seeds.
    InputGenerator gen_;
};

void report(const char *what, const Coverage &c)
{
    printf("%s: %ld cases, %ld calls: %ld E2BIG, %ld EINVAL, %ld EILSEQ, %ld resets, "
           "%ld with non-identical count (%ld through the assorted transliteration), "
           "%ld writing > 16 bytes\n",
           what, c.cases, c.calls, c.e2big, c.einval, c.eilseq, c.resets, c.nonzero_results,
           c.assorted_transliterations, c.long_outputs);
}

TEST(FastPathDifferential, StreamsAgreeCallByCall)
{
    Coverage cov;
    for (uint32_t seed = 1; seed <= 4000 && !HasFailure(); seed++)
        Differential(seed).stream(cov);
    report("streams", cov);
    printf("transliteration library %s\n", keeper->translit_lib ? "loaded" : "absent");
    if (HasFailure())
        return;
    // A generator that stopped producing these would leave resumption untested.
    EXPECT_GT(cov.e2big, 1000);
    EXPECT_GT(cov.einval, 200);
    EXPECT_GT(cov.eilseq, 1000);
    EXPECT_GT(cov.nonzero_results, 500);
    EXPECT_GT(cov.assorted_transliterations, 300);
}

TEST(FastPathDifferential, OneShotAgreesWithTheModuleWithoutFastPath)
{
    Coverage cov;
    // These seeds do not overlap those of the stream test.
    for (uint32_t seed = 100001; seed <= 106000 && !HasFailure(); seed++)
        Differential(seed).one_shot(cov);
    report("one-shot", cov);
    if (HasFailure())
        return;
    // Lower minimums than for streams: a case here is a single call, with no resumption to add
    // further errors.
    EXPECT_GT(cov.e2big, 300);
    EXPECT_GT(cov.einval, 20);
    EXPECT_GT(cov.eilseq, 300);
}

// Every ASCII prefix length against every 16-byte block boundary, each tail
// that stops the fast path, and every output room up to the whole output.
TEST(FastPathDifferential, AsciiPrefixesAndEveryOutputRoom)
{
    const Module &m = module();
    const Repertoire &rep = repertoire();
    Bytes han, two_byte, unmapped, astral;
    // Characters are picked by position from the repertoire lists, with the length of their UTF-8
    // form as the last argument. The lists must be long enough for these indexes; unmapped3 needs
    // more than 5000 entries.
    put_utf8(han, rep.mapped3[100], 3);
    put_utf8(two_byte, rep.mapped2[3], 2);
    put_utf8(unmapped, rep.unmapped3[5000], 3);
    put_utf8(astral, 0x1F600, 4);
    // Each tail starts with something other than a plain ASCII run or leads into a marker, so it
    // forces a decision right after the prefix.
    const struct {
        const char *name;
        Bytes tail;
    } tails[] = {
        {"han", han},
        {"two-byte", two_byte},
        {"nul", {0x00, 0x41}},
        {"unmapped", unmapped},
        {"astral", astral},
        {"lone continuation", {0x80, 0x41}},
        {"truncated at end", {han[0], han[1]}},
        {"truncated before ascii", {han[0], 0x41}},
        {"overlong nul", {0xC0, 0x80}},
        {"overlong ascii", {0xE0, 0x81, 0x81}},
        {"surrogate", {0xED, 0xA0, 0x80}},
        {"marker", {'I', 'L', '-', '-', 'E', '4'}},
        // Illegal input: overlong forms (of a character GB2312 has, of "/",
        // of a Han character in four bytes) and sequences broken by the byte
        // after them, which is read again.
        {"overlong mapped", {0xE0, 0x82, 0xA4}},
        {"overlong slash", {0xE0, 0x80, 0xAF}},
        {"overlong han in four bytes", {0xF0, 0x84, 0xB8, 0xAD}},
        {"lone lead before line feed", {0xE4, 0x0A}},
        {"lone lead before han", {0xE4, han[0], han[1], han[2]}},
        {"broken after two bytes", {han[0], han[1], 0x41}},
        {"broken six-byte", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x41}},
    };
    long compared = 0;
    for (const auto &t : tails) {
        // Lengths 0 to 40 put the tail before, on and after the boundaries at 16 and 32. With
        // prefix 15, for example, the tail's first byte is the last one of the first block.
        for (size_t prefix = 0; prefix <= 40; prefix++) {
            Bytes in(prefix, 'a');
            // The tail and a Han character come three times, so that conversion also has to go on
            // after the tail and meet it again at other offsets. Prefix 16 with the two-byte "nul"
            // tail gives 16 + 3 * (2 + 3) = 31 bytes.
            for (int rep_tail = 0; rep_tail < 3; rep_tail++) {
                in.insert(in.end(), t.tail.begin(), t.tail.end());
                in.insert(in.end(), han.begin(), han.end());
            }
            for (uint32_t f : {0u, BEHAV_ILLEGAL_HEX | BEHAV_NONID_HEX | BEHAV_SKIP_NUL,
                               BEHAV_ILLEGAL_UNHEX, BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD,
                               BEHAV_ILLEGAL_SUBST}) {
                for (int one_shot_rule = 0; one_shot_rule < 2; one_shot_rule++) {
                    converter_state *a = (converter_state *)m.open_attr((int)f, nullptr);
                    converter_state *b = (converter_state *)m.open_attr((int)f, nullptr);
                    a->via_iconvstr = b->via_iconvstr = one_shot_rule;
                    // A first run with ample room measures how much this input yields under these
                    // flags. It leaves b in a used state, which the reset in the loop below
                    // clears.
                    const size_t full =
                        (size_t)call(Path::generic, b, in.data(), in.size(), 8 * in.size(), false)
                            .written;
                    // Goes one past the full length, so the exact fit and one spare byte are both
                    // tried, besides every room that is too small.
                    for (size_t r = 0; r <= full + 1; r++) {
                        // The converters are reused for all rooms, so both are put back to the
                        // initial state first. Without an output buffer this writes nothing, and
                        // the same entry is used for both so that they start alike.
                        for (converter_state *st : {a, b})
                            m.generic_iconv(st, nullptr, nullptr, nullptr, nullptr);
                        const Outcome fa = call(Path::fast, a, in.data(), in.size(), r, false);
                        const Outcome fb = call(Path::generic, b, in.data(), in.size(), r, false);
                        compared++;
                        // ASSERT leaves the test at the first difference, which keeps one fault
                        // from being reported for each of the many rooms and prefixes.
                        ASSERT_TRUE(fa == fb)
                            << t.name << ", prefix " << prefix << ", flags 0x" << std::hex << f
                            << std::dec << ", via_iconvstr " << one_shot_rule << ", room " << r
                            << "\ninput: " << hex(in.data(), in.size()) << "\nfast:    "
                            << describe(fa) << "\ngeneric: " << describe(fb);
                    }
                    m.close(a);
                    m.close(b);
                }
            }
        }
    }
    printf("alignment: %ld conversions compared\n", compared);
}

// The same dirty inputs through the module's converter with its fast path
// and through the generic loop, under each illegal-input flag and the
// restoring ones: identical results, output and state.
TEST(FastPathDifferential, DirtyInputAgreesUnderEveryIllegalInputFlag)
{
    const Module &m = module();
    const Repertoire &rep = repertoire();
    Bytes han, mapped_overlong;
    put_utf8(han, rep.mapped3[300], 3);
    // A character that needs two bytes, written in three: overlong and thus illegal, although the
    // character itself has an equivalent.
    put_utf8(mapped_overlong, rep.mapped2[10], 3);
    // Repeats the same three-byte character n times; 7 of them make 21 bytes, longer than one
    // 16-byte block.
    auto run_of_han = [&](size_t n) {
        Bytes b;
        for (size_t i = 0; i < n; i++)
            b.insert(b.end(), han.begin(), han.end());
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes &p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // Most of these put the broken sequence between runs of good characters, so the conversion has
    // to stop in the middle of a run and take up the next one correctly. Others have several
    // broken sequences in a row, or one directly before a line feed or a quote.
    const Bytes inputs[] = {
        {'a', 0xE0, 0x80, 0xAF, 'b'},
        {0xE0, 0x80, 0xAE, 0xE0, 0x80, 0xAE, 0xE0, 0x80, 0xAF, 0xF0, 0x80, 0x80, 0xBC},
        {'a', 'b', 0xE4, '\n', 'c', 'd', '\n'},
        cat({{'x', 0xE4}, han, {'y'}}),
        cat({run_of_han(7), mapped_overlong, run_of_han(9)}),
        cat({run_of_han(5), {0xE4, 0x41}, run_of_han(6), {0xF0, 0x84, 0xB8, 0xAD}, run_of_han(6)}),
        cat({Bytes(20, 'a'), {0xE4, 0xB8, 0x41}, Bytes(20, 'b'), {0xFC, 0x84, 0x80, 0x80, 0x80, 0x41}}),
        cat({{'<', 'a', ' ', 't', '=', '"', 0xE4, '"', '>'}, run_of_han(6)}),
    };
    const uint32_t flag_sets[] = {0,
                                  BEHAV_ILLEGAL_DISCARD,
                                  BEHAV_ILLEGAL_SUBST,
                                  BEHAV_ILLEGAL_HEX,
                                  BEHAV_ILLEGAL_UNHEX,
                                  BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX | BEHAV_ILLEGAL_HEX,
                                  BEHAV_ILLEGAL_SUBST | BEHAV_NONID_HEX,
                                  BEHAV_ILLEGAL_DISCARD | BEHAV_TRANSLIT};
    long compared = 0;
    for (const Bytes &in : inputs) {
        for (uint32_t f : flag_sets) {
            // The small rooms stop the call within the first few characters. 6 holds exactly one
            // marker such as IL--E4, and 7 leaves one byte more.
            for (size_t r : {(size_t)0, (size_t)1, (size_t)2, (size_t)6, (size_t)7, in.size(),
                             8 * in.size()}) {
                // New converters for each combination, so no reset is needed between them.
                converter_state *a = (converter_state *)m.open_attr((int)f, nullptr);
                converter_state *b = (converter_state *)m.open_attr((int)f, nullptr);
                const Outcome fa = call(Path::fast, a, in.data(), in.size(), r, false);
                const Outcome fb = call(Path::generic, b, in.data(), in.size(), r, false);
                compared++;
                // EXPECT and not ASSERT: the remaining flags and rooms still run, which shows
                // which combinations differ.
                EXPECT_TRUE(fa == fb) << "flags 0x" << std::hex << f << std::dec << ", room " << r
                                      << "\ninput: " << hex(in.data(), in.size())
                                      << "\nfast:    " << describe(fa)
                                      << "\ngeneric: " << describe(fb);
                m.close(a);
                m.close(b);
            }
        }
    }
    // Pending marker characters met by a call without a restoring flag.
    const unsigned char start[] = {'a', 'b', 'I', 'L', '-'};
    for (uint32_t f : flag_sets) {
        // These flags would go on reading the pending characters as a marker; the case wanted here
        // is a call that no longer does.
        if (f & (BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX))
            continue;
        // Around the three pending characters: none fits, two of them, exactly all, and room for
        // more after them.
        for (size_t r : {(size_t)0, (size_t)2, (size_t)3, (size_t)40}) {
            // Opened with a restoring flag, so that the "IL-" at the end of start is held back as
            // the possible beginning of a marker.
            converter_state *a = (converter_state *)m.open_attr(BEHAV_ILLEGAL_UNHEX, nullptr);
            converter_state *b = (converter_state *)m.open_attr(BEHAV_ILLEGAL_UNHEX, nullptr);
            const Outcome pa = call(Path::fast, a, start, sizeof start, 10, false);
            const Outcome pb = call(Path::generic, b, start, sizeof start, 10, false);
            // The second call is worth comparing only if both converters enter it in the same
            // state, with three characters pending.
            ASSERT_TRUE(pa == pb) << describe(pa) << "\n" << describe(pb);
            ASSERT_EQ(pa.hex_len, 3u);
            // Takes away the restoring flag while the characters are pending, by writing to the
            // state directly and without a reset.
            a->flags = b->flags = f;
            // Six Han characters are 18 bytes, then comes a lead byte broken by "c", then another
            // run, so the call has to deal with the pending text, good runs and illegal input
            // together.
            const Bytes next = cat({run_of_han(6), {0xE4, 'c'}, run_of_han(6)});
            const Outcome fa = call(Path::fast, a, next.data(), next.size(), r, false);
            const Outcome fb = call(Path::generic, b, next.data(), next.size(), r, false);
            compared++;
            EXPECT_TRUE(fa == fb) << "pending, then flags 0x" << std::hex << f << std::dec
                                  << ", room " << r << "\nfast:    " << describe(fa)
                                  << "\ngeneric: " << describe(fb);
            m.close(a);
            m.close(b);
        }
    }
    printf("dirty input: %ld conversions compared\n", compared);
}

} // namespace
