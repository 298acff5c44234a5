// The module's compile-time bound conversion (_icv_iconv, with its bulk fast
// path) against the engine's runtime-descriptor conversion (_generic_iconv)
// of the same module: on random inputs, flags, input chunks and output room,
// two identically opened converters must give identical results, errno,
// pointers, counts, output bytes (the whole buffer, so a write past the
// output is seen) and converter state, call after call, including the calls
// that resume after E2BIG, EINVAL and EILSEQ and the final reset.
//
// The module is loaded with dlopen, as the iconv framework loads it.  The
// fast path's kernels are also compiled into this test (with their tables)
// and run one by one, so that the ones this CPU does not pick for the module
// are checked too.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "scalar_kernels.h"
#include "utf8_to_gb2312_fast_path.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Module {
    void *(*open_attr)(int, void *);
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *);
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int);
    void (*close)(void *);
    size_t (*generic)(converter_state *, char **, size_t *, char **, size_t *);
};

converter_state *keeper;

const Module &module()
{
    static const Module m = [] {
        void *so = dlopen(ICV_FASTPATH_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            abort();
        }
        auto sym = [so](const char *name) {
            void *p = dlsym(so, name);
            if (p == nullptr) {
                ADD_FAILURE() << "dlsym " << name;
                abort();
            }
            return p;
        };
        Module r;
        r.open_attr = (void *(*)(int, void *))sym("_icv_open_attr");
        r.iconv = (size_t(*)(void *, char **, size_t *, char **, size_t *))sym("_icv_iconv");
        r.iconvstr = (size_t(*)(const char *, size_t *, char *, size_t *, int))sym("_icv_iconvstr");
        r.close = (void (*)(void *))sym("_icv_close");
        r.generic = (size_t(*)(converter_state *, char **, size_t *, char **, size_t *))sym(
            "_generic_iconv");
        // One converter stays open for the whole run, so that the
        // transliteration library it loads is not unloaded and loaded again
        // by every converter the tests open and close.
        keeper = (converter_state *)r.open_attr(0, nullptr);
        return r;
    }();
    return m;
}

constexpr uint32_t ALL_FLAGS[] = {BEHAV_SKIP_NUL,        BEHAV_ILLEGAL_SUBST, BEHAV_ILLEGAL_DISCARD,
                                  BEHAV_ILLEGAL_HEX,     BEHAV_ILLEGAL_UNHEX, BEHAV_NONID_DISCARD,
                                  BEHAV_NONID_HEX,       BEHAV_NONID_UNHEX,   BEHAV_TRANSLIT};

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
        s += ' ';
    }
    return s;
}

// Encodes v in n bytes of UTF-8 form (n = 1 only for v < 0x80); a longer n
// than needed gives an overlong form.
void put_utf8(Bytes &out, uint32_t v, int n)
{
    static const unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (n == 1) {
        out.push_back((unsigned char)v);
        return;
    }
    out.push_back((unsigned char)(lead[n] | (v >> (6 * (n - 1)))));
    for (int i = n - 2; i >= 0; i--)
        out.push_back((unsigned char)(0x80 | ((v >> (6 * i)) & 0x3F)));
}

int utf8_len(uint32_t v)
{
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
}

// The BMP characters the module maps to GB2312 and some it does not, found
// through the generic path (the reference), once.
struct Repertoire {
    std::vector<uint32_t> mapped2, mapped3, unmapped2, unmapped3;
};

const Repertoire &repertoire()
{
    static const Repertoire r = [] {
        Repertoire rep;
        const Module &m = module();
        converter_state *st = (converter_state *)m.open_attr(0, nullptr);
        for (uint32_t u = 0x80; u < 0x10000; u++) {
            if (u >= 0xD800 && u < 0xE000)
                continue;
            Bytes in;
            put_utf8(in, u, utf8_len(u));
            unsigned char out[8];
            char *ip = (char *)in.data(), *op = (char *)out;
            size_t il = in.size(), ol = sizeof out;
            const size_t ret = m.generic(st, &ip, &il, &op, &ol);
            const bool mapped = ret == 0 && sizeof out - ol == 2;
            auto &list = mapped ? (u < 0x800 ? rep.mapped2 : rep.mapped3)
                                : (u < 0x800 ? rep.unmapped2 : rep.unmapped3);
            list.push_back(u);
            m.generic(st, nullptr, nullptr, nullptr, nullptr);
        }
        m.close(st);
        return rep;
    }();
    return r;
}

// Random inputs built from pieces; the weights of a profile make inputs that
// are mostly Han, mostly ASCII, full of markers or full of broken sequences.
class InputGenerator {
public:
    explicit InputGenerator(uint32_t seed) : rng_(seed) {}

    std::mt19937 &rng() { return rng_; }
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return (int)below(100) < percent; }

    Bytes input()
    {
        const Repertoire &rep = repertoire();
        static const int profiles[][12] = {
            // ascii nul han 2byte unm3 unm2 astral overlong surrog invalid trunc marker
            {30, 1, 40, 4, 6, 2, 2, 2, 1, 3, 3, 6},
            {10, 0, 80, 2, 4, 0, 1, 0, 0, 1, 1, 1},
            {70, 2, 10, 2, 3, 2, 1, 1, 0, 2, 2, 5},
            {20, 3, 20, 3, 5, 3, 3, 8, 4, 12, 12, 7},
            {15, 2, 15, 2, 8, 2, 2, 2, 1, 6, 6, 40},
        };
        const int *w = profiles[below(sizeof profiles / sizeof profiles[0])];
        int total = 0;
        for (int i = 0; i < 12; i++)
            total += w[i];

        Bytes in;
        if (chance(50))
            ascii(in, below(64)); // moves everything after it against the SIMD blocks
        const size_t pieces = 1 + below(chance(20) ? 120 : 30);
        for (size_t k = 0; k < pieces; k++) {
            int pick = (int)below((size_t)total), kind = 0;
            while (pick >= w[kind])
                pick -= w[kind++];
            switch (kind) {
            case 0:
                ascii(in, 1 + below(chance(20) ? 80 : 12));
                break;
            case 1:
                in.push_back(0);
                break;
            case 2:
                for (size_t n = 1 + below(20); n > 0; n--)
                    put_utf8(in, rep.mapped3[below(rep.mapped3.size())], 3);
                break;
            case 3:
                put_utf8(in, rep.mapped2[below(rep.mapped2.size())], 2);
                break;
            case 4:
                put_utf8(in, rep.unmapped3[below(rep.unmapped3.size())], 3);
                break;
            case 5:
                put_utf8(in, rep.unmapped2[below(rep.unmapped2.size())], 2);
                break;
            case 6: {
                // Four-byte characters, and five- and six-byte forms beyond U+10FFFF.
                const uint32_t v = chance(70) ? 0x10000 + (uint32_t)below(0x100000)
                                              : 0x110000 + (uint32_t)below(0x7FEEFFFF);
                put_utf8(in, v, utf8_len(v));
                break;
            }
            case 7: {
                // Overlong forms: of ASCII and NUL, and of mapped characters.
                uint32_t v;
                const size_t which = below(3);
                if (which == 0)
                    v = (uint32_t)below(0x80);
                else if (which == 1)
                    v = rep.mapped2[below(rep.mapped2.size())];
                else
                    v = rep.mapped3[below(rep.mapped3.size())];
                put_utf8(in, v, utf8_len(v) + 1 + (int)below(6 - (size_t)utf8_len(v)));
                break;
            }
            case 8:
                put_utf8(in, 0xD800 + (uint32_t)below(0x800), 3);
                break;
            case 9: {
                static const unsigned char bad[] = {0x80, 0x9F, 0xA1, 0xBF, 0xC0, 0xC1, 0xFE, 0xFF};
                in.push_back(bad[below(sizeof bad)]);
                break;
            }
            case 10: {
                // A sequence cut short, followed by whatever comes next.
                Bytes seq;
                const uint32_t v = chance(60) ? rep.mapped3[below(rep.mapped3.size())]
                                              : 0x10000 + (uint32_t)below(0x100000);
                put_utf8(seq, v, utf8_len(v));
                in.insert(in.end(), seq.begin(), seq.begin() + 1 + (long)below(seq.size() - 1));
                break;
            }
            case 11:
                marker(in);
                break;
            }
        }
        return in;
    }

private:
    void ascii(Bytes &in, size_t n)
    {
        static const char chars[] = "abcdefABCDEF0123456789 xyz-IL-NI\n\t.,;";
        for (size_t i = 0; i < n; i++)
            in.push_back(chance(85) ? (unsigned char)chars[below(sizeof chars - 1)]
                                    : (unsigned char)(1 + below(0x7F)));
    }

    // "IL--" / "NI--" markers with hex digit pairs: the bytes of a real
    // character, random digits, cut short, in either case, or broken.
    void marker(Bytes &in)
    {
        static const char *const prefixes[] = {"IL--", "NI--", "IL--", "NI--", "IL-", "NI", "il--"};
        const char *prefix = prefixes[below(sizeof prefixes / sizeof prefixes[0])];
        in.insert(in.end(), prefix, prefix + strlen(prefix));
        Bytes payload;
        const Repertoire &rep = repertoire();
        switch (below(4)) {
        case 0:
            put_utf8(payload, rep.mapped3[below(rep.mapped3.size())], 3);
            break;
        case 1:
            put_utf8(payload, rep.unmapped3[below(rep.unmapped3.size())], 3);
            break;
        case 2:
            payload.push_back((unsigned char)(0x80 + below(0x80)));
            break;
        default:
            for (size_t n = below(7); n > 0; n--)
                payload.push_back((unsigned char)below(256));
            break;
        }
        const bool lower = chance(30);
        const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
        size_t cut = payload.size() * 2;
        if (chance(15))
            cut = below(cut + 1);
        for (size_t i = 0; i < cut; i++) {
            const unsigned b = payload[i / 2];
            in.push_back((unsigned char)digits[i % 2 ? b & 15 : b >> 4]);
        }
        if (chance(10))
            in.push_back((unsigned char)"G-zI\xE4"[below(5)]);
    }

    std::mt19937 rng_;
};

// Everything a call can change, besides the bytes it writes.
struct Outcome {
    size_t result;
    int err;
    ptrdiff_t consumed;
    size_t inleft;
    ptrdiff_t written;
    size_t outleft;
    bool in_null;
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
    memcpy(o.hex_buf, st->hex_buf, sizeof o.hex_buf);
    o.hex_len = st->hex_len;
    memset(o.udata, 0, sizeof o.udata);
    if (st->from_enc_udata != nullptr)
        memcpy(o.udata, st->from_enc_udata, sizeof o.udata);
}

constexpr size_t GUARD = 24;
constexpr unsigned char FILL = 0xE7;

enum class Path { fast, generic };

// One call on one path.  in == nullptr is the reset call; out_room is the
// room given, and the buffer extends GUARD bytes past it.
Outcome call(Path path, converter_state *st, const unsigned char *in, size_t inlen,
             size_t out_room, bool null_outbuf)
{
    const Module &m = module();
    Outcome o{};
    o.buffer.assign(out_room + GUARD, FILL);
    char *ip = (char *)in;
    size_t il = inlen;
    char *op = null_outbuf ? nullptr : (char *)o.buffer.data();
    size_t ol = out_room;
    errno = 12345;
    char **ipp = in != nullptr ? &ip : nullptr;
    size_t *ilp = in != nullptr ? &il : nullptr;
    if (path == Path::fast)
        o.result = m.iconv(st, ipp, ilp, &op, &ol);
    else
        o.result = m.generic(st, ipp, ilp, &op, &ol);
    o.err = errno;
    o.in_null = in != nullptr && ip == nullptr;
    o.consumed = in != nullptr && ip != nullptr ? ip - (const char *)in : 0;
    o.inleft = il;
    o.written = op != nullptr ? op - (char *)o.buffer.data() : -1;
    o.outleft = ol;
    snapshot_state(st, o);
    return o;
}

// How often the resumptions the test is about happened, over a whole run.
struct Coverage {
    long calls = 0, e2big = 0, einval = 0, eilseq = 0, resets = 0, nonzero_results = 0,
         long_outputs = 0, cases = 0;
};

class Differential {
public:
    Differential(uint32_t seed) : gen_(seed) {}

    size_t room(size_t remaining)
    {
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
        const uint32_t f = flags();
        const bool one_shot_rule = gen_.chance(15);
        converter_state *a = (converter_state *)m.open_attr((int)f, nullptr);
        converter_state *b = (converter_state *)m.open_attr((int)f, nullptr);
        ASSERT_NE(a, (void *)-1);
        ASSERT_NE(b, (void *)-1);
        // The one-shot NUL and incomplete-input rules, on a stream.
        a->via_iconvstr = b->via_iconvstr = one_shot_rule;

        std::string trace = "flags=0x" + to_hex(f) + " via_iconvstr=" +
                            std::to_string(one_shot_rule) + "\ninput (" +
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

    // _icv_iconvstr against the same one-shot run through the generic path:
    // a converter with the call's two flags and the one-shot rules, one
    // conversion and then the reset that writes what is owed.
    void one_shot(Coverage &cov)
    {
        const Module &m = module();
        const Bytes in = gen_.input();
        const int f = (int)flags();
        const size_t r = room(in.size());

        Bytes out_a(r + GUARD, FILL), out_b(r + GUARD, FILL);
        size_t inlen_a = in.size(), outlen_a = r;
        errno = 12345;
        const size_t ret_a =
            m.iconvstr((const char *)in.data(), &inlen_a, (char *)out_a.data(), &outlen_a, f);
        const int err_a = errno;

        converter_state *st = (converter_state *)m.open_attr(
            f & (int)(BEHAV_SKIP_NUL | BEHAV_ILLEGAL_SUBST), nullptr);
        ASSERT_NE(st, (void *)-1);
        st->via_iconvstr = 1;
        char *ip = (char *)in.data(), *op = (char *)out_b.data();
        size_t inlen_b = in.size(), outlen_b = r;
        errno = 12345;
        size_t ret_b = m.generic(st, &ip, &inlen_b, &op, &outlen_b);
        const int conv_errno = st->_errno;
        if (conv_errno == 0) {
            if (m.generic(st, nullptr, &inlen_b, &op, &outlen_b) == (size_t)-1)
                ret_b = (size_t)-1;
        } else if (conv_errno == EILSEQ || conv_errno == EINVAL) {
            m.generic(st, nullptr, &inlen_b, &op, &outlen_b);
            errno = conv_errno;
        }
        const int err_b = errno;
        m.close(st);

        cov.calls++;
        cov.cases++;
        if (ret_a == (size_t)-1 && err_a == E2BIG)
            cov.e2big++;
        if (ret_a == (size_t)-1 && err_a == EINVAL)
            cov.einval++;
        if (ret_a == (size_t)-1 && err_a == EILSEQ)
            cov.eilseq++;
        if (ret_a != (size_t)-1 && ret_a > 0)
            cov.nonzero_results++;
        if (r - outlen_a > 16)
            cov.long_outputs++;
        EXPECT_TRUE(ret_a == ret_b && err_a == err_b && inlen_a == inlen_b &&
                    outlen_a == outlen_b && out_a == out_b)
            << "flags=0x" << to_hex((uint32_t)f) << " room " << r << "\ninput (" << in.size()
            << "): " << hex(in.data(), in.size()) << "\n_icv_iconvstr: result "
            << (long long)ret_a << " errno " << err_a << " inlen " << inlen_a << " outlen "
            << outlen_a << "\n  " << hex(out_a.data(), out_a.size()) << "\ngeneric:       result "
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

    InputGenerator gen_;
};

void report(const char *what, const Coverage &c)
{
    printf("%s: %ld cases, %ld calls: %ld E2BIG, %ld EINVAL, %ld EILSEQ, %ld resets, "
           "%ld with non-identical count, %ld writing > 16 bytes\n",
           what, c.cases, c.calls, c.e2big, c.einval, c.eilseq, c.resets, c.nonzero_results,
           c.long_outputs);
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
}

TEST(FastPathDifferential, OneShotAgreesWithGenericOneShot)
{
    Coverage cov;
    for (uint32_t seed = 100001; seed <= 106000 && !HasFailure(); seed++)
        Differential(seed).one_shot(cov);
    report("one-shot", cov);
    if (HasFailure())
        return;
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
    put_utf8(han, rep.mapped3[100], 3);
    put_utf8(two_byte, rep.mapped2[3], 2);
    put_utf8(unmapped, rep.unmapped3[5000], 3);
    put_utf8(astral, 0x1F600, 4);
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
        for (size_t prefix = 0; prefix <= 40; prefix++) {
            Bytes in(prefix, 'a');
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
                    const size_t full =
                        (size_t)call(Path::generic, b, in.data(), in.size(), 8 * in.size(), false)
                            .written;
                    for (size_t r = 0; r <= full + 1; r++) {
                        for (converter_state *st : {a, b})
                            m.generic(st, nullptr, nullptr, nullptr, nullptr);
                        const Outcome fa = call(Path::fast, a, in.data(), in.size(), r, false);
                        const Outcome fb = call(Path::generic, b, in.data(), in.size(), r, false);
                        compared++;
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

// Each kernel on its own (the SSE2 and SSSE3 ones of this build and the
// scalar one of a build without SSE2): what it converts must be a prefix of
// the input that the generic path converts to exactly the same bytes and
// count, and it must write nothing past that.
using RunFn = void (*)(const unsigned char *&, size_t &, unsigned char *&, size_t &,
                       const icv::NonIdenticalReplacement *);

TEST(FastPathKernels, EachConvertsAPrefixAsTheGenericPathDoes)
{
    struct Kernel {
        const char *name;
        RunFn run;
        ScalarRunFn scalar;
        bool nul_is_plain;
    };
    std::vector<Kernel> kernels = {
        {"portable", icv::utf8_to_gb2312_run_portable<true>, nullptr, true},
        {"portable, NUL stops", icv::utf8_to_gb2312_run_portable<false>, nullptr, false},
        {"scalar", nullptr, scalar_kernel(true), true},
        {"scalar, NUL stops", nullptr, scalar_kernel(false), false},
    };
#if ICV_FAST_PATH_SSSE3
#if ICV_FAST_PATH_DISPATCH
    if (icv::cpu_has_ssse3())
#endif
    {
        kernels.push_back({"ssse3", icv::utf8_to_gb2312_run_ssse3<true>, nullptr, true});
        kernels.push_back({"ssse3, NUL stops", icv::utf8_to_gb2312_run_ssse3<false>, nullptr, false});
    }
#endif
    const Module &m = module();
    long converted_bytes = 0, replaced = 0;
    for (const Kernel &k : kernels) {
        InputGenerator gen(7);
        for (int n = 0; n < 3000; n++) {
            const Bytes in = gen.input();
            const bool with_replacement = gen.chance(50);
            const size_t room = gen.chance(30) ? gen.below(24) : 4 * in.size() + 16;
            Bytes out(room + GUARD, FILL);
            size_t count = 0;
            const icv::NonIdenticalReplacement rep = {&count, '?'};
            const unsigned char *ip = in.data();
            size_t il = in.size(), ol = room;
            unsigned char *op = out.data();
            if (k.run != nullptr)
                k.run(ip, il, op, ol, with_replacement ? &rep : nullptr);
            else
                k.scalar(ip, il, op, ol, with_replacement ? &count : nullptr, '?');
            const size_t consumed = (size_t)(ip - in.data()), written = (size_t)(op - out.data());
            ASSERT_EQ(consumed + il, in.size());
            ASSERT_EQ(written + ol, room);

            // The generic path over the consumed prefix, with the default policy.
            converter_state *st = (converter_state *)m.open_attr(0, nullptr);
            Bytes ref(4 * consumed + 16, FILL);
            char *rip = (char *)in.data(), *rop = (char *)ref.data();
            size_t ril = consumed, rol = ref.size();
            const size_t result = m.generic(st, &rip, &ril, &rop, &rol);
            m.close(st);
            Bytes expected(ref.begin(), ref.begin() + (long)(ref.size() - rol));
            expected.resize(room + GUARD, FILL);
            ASSERT_TRUE(result == count && ril == 0 && out == expected)
                << k.name << (with_replacement ? ", replacing" : "") << ", room " << room
                << ": consumed " << consumed << ", count " << count << "; generic result "
                << (long long)result << ", left " << ril << "\ninput: " << hex(in.data(), in.size())
                << "\nkernel:  " << hex(out.data(), out.size())
                << "\ngeneric: " << hex(expected.data(), expected.size());
            if (!k.nul_is_plain) {
                ASSERT_EQ(memchr(in.data(), 0, consumed), nullptr) << k.name;
            }
            if (!with_replacement) {
                ASSERT_EQ(count, 0u);
            }
            converted_bytes += (long)consumed;
            replaced += (long)count;
        }
    }
    printf("kernels: %zu run, %ld input bytes converted, %ld counted as replaced\n",
           kernels.size(), converted_bytes, replaced);
    EXPECT_GT(replaced, 1000);
}

// Illegal input that looks like characters the kernels convert: an overlong
// three-byte form of a character GB2312 has indexes that character's cell.
// Each kernel, at every place in and after its groups of Han characters and
// in its tail, must stop in front of it.
TEST(FastPathKernels, StopInFrontOfOverlongForms)
{
    struct Kernel {
        const char *name;
        RunFn run;
        ScalarRunFn scalar;
    };
    std::vector<Kernel> kernels = {
        {"portable", icv::utf8_to_gb2312_run_portable<true>, nullptr},
        {"scalar", nullptr, scalar_kernel(true)},
    };
#if ICV_FAST_PATH_SSSE3
#if ICV_FAST_PATH_DISPATCH
    if (icv::cpu_has_ssse3())
#endif
        kernels.push_back({"ssse3", icv::utf8_to_gb2312_run_ssse3<true>, nullptr});
#endif
    const Repertoire &rep = repertoire();
    std::vector<Bytes> overlongs;
    for (size_t i = 0; i < rep.mapped2.size(); i += rep.mapped2.size() / 8) {
        Bytes b;
        put_utf8(b, rep.mapped2[i], 3);
        overlongs.push_back(b);
    }
    overlongs.push_back({0xE0, 0x80, 0x80});
    overlongs.push_back({0xE0, 0x80, 0xAF});
    Bytes han;
    put_utf8(han, rep.mapped3[200], 3);

    long checked = 0;
    for (const Kernel &k : kernels) {
        for (const Bytes &bad : overlongs) {
            for (size_t before = 0; before <= 12; before++) {
                for (size_t after : {0, 1, 4, 8}) {
                    for (size_t ascii : {0, 1, 5, 13, 20}) {
                        Bytes in;
                        for (size_t i = 0; i < before; i++)
                            in.insert(in.end(), han.begin(), han.end());
                        const size_t at = in.size();
                        in.insert(in.end(), bad.begin(), bad.end());
                        for (size_t i = 0; i < after; i++)
                            in.insert(in.end(), han.begin(), han.end());
                        in.insert(in.end(), ascii, 'a');
                        for (int with_replacement = 0; with_replacement < 2; with_replacement++) {
                            size_t count = 0;
                            const icv::NonIdenticalReplacement r = {&count, '?'};
                            Bytes out(4 * in.size() + 16, FILL);
                            const unsigned char *ip = in.data();
                            size_t il = in.size(), ol = out.size();
                            unsigned char *op = out.data();
                            if (k.run != nullptr)
                                k.run(ip, il, op, ol, with_replacement ? &r : nullptr);
                            else
                                k.scalar(ip, il, op, ol, with_replacement ? &count : nullptr, '?');
                            ASSERT_LE((size_t)(ip - in.data()), at)
                                << k.name << (with_replacement ? ", replacing" : "") << ": "
                                << before << " before, " << after << " after, " << ascii
                                << " ASCII\ninput: " << hex(in.data(), in.size());
                            checked++;
                        }
                    }
                }
            }
        }
    }
    printf("overlong forms: %ld kernel runs checked\n", checked);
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
    put_utf8(mapped_overlong, rep.mapped2[10], 3);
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
            for (size_t r : {(size_t)0, (size_t)1, (size_t)2, (size_t)6, (size_t)7, in.size(),
                             8 * in.size()}) {
                converter_state *a = (converter_state *)m.open_attr((int)f, nullptr);
                converter_state *b = (converter_state *)m.open_attr((int)f, nullptr);
                const Outcome fa = call(Path::fast, a, in.data(), in.size(), r, false);
                const Outcome fb = call(Path::generic, b, in.data(), in.size(), r, false);
                compared++;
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
        if (f & (BEHAV_ILLEGAL_UNHEX | BEHAV_NONID_UNHEX))
            continue;
        for (size_t r : {(size_t)0, (size_t)2, (size_t)3, (size_t)40}) {
            converter_state *a = (converter_state *)m.open_attr(BEHAV_ILLEGAL_UNHEX, nullptr);
            converter_state *b = (converter_state *)m.open_attr(BEHAV_ILLEGAL_UNHEX, nullptr);
            const Outcome pa = call(Path::fast, a, start, sizeof start, 10, false);
            const Outcome pb = call(Path::generic, b, start, sizeof start, 10, false);
            ASSERT_TRUE(pa == pb) << describe(pa) << "\n" << describe(pb);
            ASSERT_EQ(pa.hex_len, 3u);
            a->flags = b->flags = f;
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
