// What the fast path's tests share: the module as the iconv framework loads
// it, the characters it maps (found through its generic path), and random
// inputs built from the pieces that stop or feed the fast path.
#ifndef FASTPATH_INPUTS_H
#define FASTPATH_INPUTS_H

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "module_harness.h"

namespace fastpath_test {

using Bytes = std::vector<unsigned char>;

using icv_test::Module;

inline converter_state *keeper;

inline const Module &loaded_or_abort(const char *path)
{
    const Module &m = icv_test::load_module(path);
    if (!m.error.empty()) {
        ADD_FAILURE() << path << ": " << m.error;
        abort();
    }
    return m;
}

inline const Module &module()
{
    static const Module &m = [] {
        const Module &r = loaded_or_abort(ICV_FASTPATH_MODULE_PATH);
        // One converter stays open for the whole run, so that the
        // transliteration library it loads is not unloaded and loaded again
        // by every converter the tests open and close.
        keeper = (converter_state *)r.open_attr(0, nullptr);
        return std::cref(r);
    }();
    return m;
}

// A second instance of a module (by default UTF-8%GB2312.so), loaded from a
// copy with ICV_KERNEL=none: the same code without the fast path, every
// character through the step.
inline const Module &module_without_fast_path(const char *path = ICV_FASTPATH_MODULE_PATH)
{
    static std::map<std::string, const Module *> loaded;
    const Module *&m = loaded[path];
    if (m != nullptr)
        return *m;
    std::string dir_template = ICV_FASTPATH_SCRATCH_DIR "/without_fast_path.XXXXXX";
    char *dir = dir_template.data();
    if (mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        abort();
    }
    const char *name = strrchr(path, '/');
    const std::string copy = std::string(dir) + "/" + (name != nullptr ? name + 1 : path);
    std::ifstream from(path, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << from.rdbuf();
    const char *before = getenv("ICV_KERNEL");
    const std::string saved = before != nullptr ? before : "";
    setenv("ICV_KERNEL", "none", 1);
    m = &loaded_or_abort(copy.c_str());
    if (before != nullptr)
        setenv("ICV_KERNEL", saved.c_str(), 1);
    else
        unsetenv("ICV_KERNEL");
    unlink(copy.c_str());
    rmdir(dir);
    return *m;
}

inline std::string hex(const unsigned char *p, size_t n)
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
inline void put_utf8(Bytes &out, uint32_t v, int n)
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

inline int utf8_len(uint32_t v)
{
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
}

// v in its shortest UTF-8 form.
inline Bytes utf8_of(uint32_t v)
{
    Bytes b;
    put_utf8(b, v, utf8_len(v));
    return b;
}

// The BMP characters the module maps to GB2312 and some it does not, found
// through the generic path (the reference), once.
struct Repertoire {
    std::vector<uint32_t> mapped2, mapped3, unmapped2, unmapped3;
};

inline const Repertoire &repertoire()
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
            const size_t ret = m.generic_iconv(st, &ip, &il, &op, &ol);
            const bool mapped = ret == 0 && sizeof out - ol == 2;
            auto &list = mapped ? (u < 0x800 ? rep.mapped2 : rep.mapped3)
                                : (u < 0x800 ? rep.unmapped2 : rep.unmapped3);
            list.push_back(u);
            m.generic_iconv(st, nullptr, nullptr, nullptr, nullptr);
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

// Output buffers extend GUARD bytes past the room a call is given, filled
// with FILL, so that a write past the room is seen.
constexpr size_t GUARD = 24;
constexpr unsigned char FILL = 0xE7;

} // namespace fastpath_test

#endif
