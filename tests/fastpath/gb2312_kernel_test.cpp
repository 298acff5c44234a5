// Each GB2312 -> UTF-8 kernel of the fast path on its own, every kernel of
// this build through the same cases (those this CPU cannot run are
// skipped): what a kernel converts must be a prefix of the input that the
// reverse module's generic path converts to exactly the same bytes, with
// nothing written past it; on plain text its run must convert everything and
// its bulk and Han loops all but the last 15 bytes, so that a kernel (or one
// of its loops) that stops early fails here rather than only slowing the
// module down.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_cases.h"
#include "kernels/gb2312_to_utf8.h"
#include "module_harness.h"

namespace {

using icv::Gb2312ToUtf8Kernel;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char FILL = 0xEE; // never a byte of UTF-8 output here
constexpr size_t GUARD = 32;         // bytes past the room, which must stay FILL

const icv_test::Module &reverse_module()
{
    const icv_test::Module &m = icv_test::load_module(ICV_TEST_REVERSE_MODULE_PATH);
    EXPECT_EQ(m.error, "");
    return m;
}

std::vector<const Gb2312ToUtf8Kernel *> all_kernels()
{
    return fastpath_test::kernels_of(icv::gb2312_to_utf8_kernels);
}

std::string hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

// The module's generic path over in[0..n) with no flags: its result, the
// input it left and its output, extended with FILL to `size`.
struct Reference {
    size_t result;
    size_t left;
    size_t written;
    Bytes out;
};

Reference generic_reference(const unsigned char *in, size_t n, size_t size)
{
    const icv_test::Module &m = reverse_module();
    void *cd = m.open();
    Bytes ref(2 * n + 16, FILL);
    char *ip = (char *)in, *op = (char *)ref.data();
    size_t il = n, ol = ref.size();
    Reference r;
    r.result = m.generic_iconv(cd, &ip, &il, &op, &ol);
    m.close(cd);
    r.left = il;
    r.written = ref.size() - ol;
    r.out.assign(ref.begin(), ref.begin() + (long)(ref.size() - ol));
    r.out.resize(size, FILL);
    return r;
}

// The two-byte codes, sorted by what the generic path makes of them.
struct Repertoire {
    std::vector<Bytes> to_two_bytes, to_three_bytes, without_character;
};

const Repertoire &repertoire()
{
    static const Repertoire r = [] {
        Repertoire rep;
        for (unsigned b0 = 0xA1; b0 <= 0xF7; b0++) {
            for (unsigned b1 = 0xA1; b1 <= 0xFE; b1++) {
                const unsigned char code[2] = {(unsigned char)b0, (unsigned char)b1};
                const Reference ref = generic_reference(code, 2, 0);
                auto &list = ref.left != 0      ? rep.without_character
                             : ref.written == 2 ? rep.to_two_bytes
                                                : rep.to_three_bytes;
                list.push_back({code[0], code[1]});
            }
        }
        return rep;
    }();
    return r;
}

// Random inputs from the pieces that feed or stop a kernel.
class InputGenerator {
public:
    explicit InputGenerator(unsigned seed) : rng_(seed) {}
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return (int)below(100) < percent; }

    Bytes input()
    {
        const Repertoire &rep = repertoire();
        Bytes in;
        const size_t pieces = below(48);
        for (size_t k = 0; k < pieces; k++) {
            const size_t kind = below(100);
            const Bytes piece = kind < 45 ? pick(rep.to_three_bytes)
                                : kind < 55 ? pick(rep.to_two_bytes)
                                : kind < 75 ? Bytes{(unsigned char)(0x20 + below(0x5F))}
                                : kind < 79 ? Bytes{0}
                                : kind < 85 ? pick(rep.without_character)
                                : kind < 90 ? Bytes{(unsigned char)(0x80 + below(0x21))} // 80..A0
                                : kind < 94 ? Bytes{(unsigned char)(0xF8 + below(8))}    // F8..FF
                                            : Bytes{(unsigned char)(0xA1 + below(0x57)),
                                                    (unsigned char)(chance(50) ? 0x41 : 0xFF)};
            in.insert(in.end(), piece.begin(), piece.end());
        }
        if (chance(10))
            in.push_back((unsigned char)(0xA1 + below(0x57))); // a first byte at the end
        return in;
    }

    const Bytes &pick(const std::vector<Bytes> &from) { return from[below(from.size())]; }

private:
    std::mt19937 rng_;
};

using KernelCase = fastpath_test::KernelCase<Gb2312ToUtf8Kernel>;

// What one run of a kernel's function did.
struct KernelRun {
    size_t consumed, written;
    Bytes out; // the room given and GUARD bytes past it
};

using Loop = void (*)(const unsigned char *&, const unsigned char *, unsigned char *&,
                      const unsigned char *);

KernelRun run_loop(Loop loop, const Bytes &in, size_t room)
{
    KernelRun r{};
    r.out.assign(room + GUARD, FILL);
    const unsigned char *p = in.data();
    unsigned char *o = r.out.data();
    loop(p, in.data() + in.size(), o, r.out.data() + room);
    r.consumed = (size_t)(p - in.data());
    r.written = (size_t)(o - r.out.data());
    EXPECT_LE(r.consumed, in.size());
    EXPECT_LE(r.written, room);
    return r;
}

class EachGb2312Kernel : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override
    {
        if (!icv::kernels::this_cpu().has(GetParam().kernel->isa))
            GTEST_SKIP() << "this CPU cannot run the " << GetParam().kernel->name << " kernel";
    }

    KernelRun run(const Bytes &in, size_t room) const
    {
        const Gb2312ToUtf8Kernel &k = *GetParam().kernel;
        KernelRun r{};
        r.out.assign(room + GUARD, FILL);
        const unsigned char *ip = in.data();
        size_t il = in.size(), ol = room;
        unsigned char *op = r.out.data();
        (GetParam().nul_is_plain ? k.run_nul_plain : k.run_nul_stops)(ip, il, op, ol);
        r.consumed = (size_t)(ip - in.data());
        r.written = (size_t)(op - r.out.data());
        EXPECT_EQ(r.consumed + il, in.size());
        EXPECT_EQ(r.written + ol, room);
        return r;
    }

    Loop bulk() const
    {
        const Gb2312ToUtf8Kernel &k = *GetParam().kernel;
        return GetParam().nul_is_plain ? k.bulk_nul_plain : k.bulk_nul_stops;
    }

    // The run converted its prefix as the generic path does, and wrote
    // nothing else.
    static void expect_as_generic(const Bytes &in, const KernelRun &r, const std::string &what)
    {
        const Reference ref = generic_reference(in.data(), r.consumed, r.out.size());
        EXPECT_TRUE(ref.result == 0 && ref.left == 0 && r.out == ref.out)
            << what << ": consumed " << r.consumed << "; generic result "
            << (long long)ref.result << ", left " << ref.left << "\ninput: " << hex(in)
            << "\nkernel:  " << hex(r.out) << "\ngeneric: " << hex(ref.out);
    }
};

TEST_P(EachGb2312Kernel, ConvertsAPrefixAsTheGenericPathDoes)
{
    InputGenerator gen(7);
    long converted_bytes = 0;
    for (int n = 0; n < 3000 && !HasFailure(); n++) {
        const Bytes in = gen.input();
        const size_t room = gen.chance(30) ? gen.below(40) : 2 * in.size() + 32;
        const KernelRun r = run(in, room);
        expect_as_generic(in, r, "room " + std::to_string(room));
        if (!GetParam().nul_is_plain && r.consumed > 0) {
            EXPECT_EQ(memchr(in.data(), 0, r.consumed), nullptr);
        }
        converted_bytes += (long)r.consumed;
    }
    printf("%ld input bytes converted\n", converted_bytes);
}

// Plain text of each kind the kernels have a loop for, as a sequence of
// characters.
struct PlainText {
    const char *name;
    std::vector<Bytes> chars;
};

std::vector<PlainText> plain_texts()
{
    const Repertoire &rep = repertoire();
    std::mt19937 rng(11);
    auto pick = [&rng](const std::vector<Bytes> &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    auto ascii = [](const char *s) {
        std::vector<Bytes> chars;
        for (; *s != '\0'; s++)
            chars.push_back({(unsigned char)*s});
        return chars;
    };
    std::vector<PlainText> texts;
    PlainText a = {"ASCII", {}};
    for (int k = 0; k < 3; k++)
        for (Bytes &c : ascii("The 300 Tang poems, [33m\x1b[m\tline 1\n"))
            a.chars.push_back(c);
    texts.push_back(a);

    PlainText han = {"Han", {}};
    for (int k = 0; k < 60; k++)
        han.chars.push_back(pick(rep.to_three_bytes));
    texts.push_back(han);

    // Lines of 12-15 characters between colour codes and line breaks, with
    // and without characters whose UTF-8 form has two bytes (Greek,
    // Cyrillic, Latin-1 signs).
    for (bool two_byte : {false, true}) {
        PlainText mixed = {two_byte ? "mixed, with two-byte UTF-8" : "mixed", {}};
        for (int line = 0; line < 6; line++) {
            for (Bytes &c : ascii("\x1b[32m"))
                mixed.chars.push_back(c);
            for (int k = 0; k < 12 + line % 4; k++)
                mixed.chars.push_back(
                    pick(two_byte && k % 3 == 1 ? rep.to_two_bytes : rep.to_three_bytes));
            for (Bytes &c : ascii("\x1b[m\n"))
                mixed.chars.push_back(c);
        }
        texts.push_back(mixed);
    }
    return texts;
}

// Cut after any character: the run converts it all (its last bytes one by
// one), the bulk loop all but at most 15 bytes of at least 16.
TEST_P(EachGb2312Kernel, ConvertsPlainTextWhole)
{
    for (const PlainText &t : plain_texts()) {
        for (size_t skip = 0; skip < 3; skip++) {
            Bytes in;
            for (size_t c = skip; c < t.chars.size() && !HasFailure(); c++) {
                in.insert(in.end(), t.chars[c].begin(), t.chars[c].end());
                const KernelRun r = run(in, 2 * in.size() + 32);
                EXPECT_EQ(r.consumed, in.size()) << t.name << ": " << in.size() << " bytes";
                expect_as_generic(in, r, t.name);
                if (in.size() < 16)
                    continue;
                const KernelRun b = run_loop(bulk(), in, 2 * in.size() + 32);
                EXPECT_GE(b.consumed + 15, in.size())
                    << t.name << ": " << in.size() << " bytes\ninput: " << hex(in);
                expect_as_generic(in, b, std::string(t.name) + ", bulk loop");
            }
        }
    }
}

// The Han loop alone, which the bulk loop enters at every byte with bit 7
// set.
TEST_P(EachGb2312Kernel, HanLoopConvertsAllButAtMost15Bytes)
{
    const Repertoire &rep = repertoire();
    const Gb2312ToUtf8Kernel &k = *GetParam().kernel;
    for (size_t chars = 8; chars <= 40; chars++) {
        for (bool with_two_byte : {false, true}) {
            Bytes in;
            for (size_t c = 0; c < chars; c++) {
                const std::vector<Bytes> &from =
                    with_two_byte && c % 4 == 2 ? rep.to_two_bytes : rep.to_three_bytes;
                const Bytes &code = from[(c * 389 + chars) % from.size()];
                in.insert(in.end(), code.begin(), code.end());
            }
            const KernelRun r = run_loop(k.han_groups, in, 2 * in.size() + 32);
            EXPECT_GE(r.consumed + 15, in.size()) << chars << " characters";
            EXPECT_EQ(r.consumed % 2, 0u);
            expect_as_generic(in, r, std::to_string(chars) + " characters");
        }
    }
}

// It stops exactly in front of a character it does not convert, having
// written the ones before it, wherever in a group that character falls.
TEST_P(EachGb2312Kernel, HanLoopStopsInFrontOfWhatItDoesNotConvert)
{
    const Repertoire &rep = repertoire();
    const Gb2312ToUtf8Kernel &k = *GetParam().kernel;
    const Bytes stops[] = {rep.without_character[100], {'\n'}, {0xFF}, {0xD6, 0x41},
                           {0xA0, 0xA1}, {0xF8, 0xA1}};
    for (const Bytes &stop : stops) {
        for (size_t before = 0; before <= 24; before++) {
            Bytes in;
            for (size_t c = 0; c < before; c++) {
                const Bytes &code = rep.to_three_bytes[c * 97 % rep.to_three_bytes.size()];
                in.insert(in.end(), code.begin(), code.end());
            }
            in.insert(in.end(), stop.begin(), stop.end());
            for (size_t c = 0; c < 12; c++) {
                const Bytes &code = rep.to_three_bytes[c * 31 % rep.to_three_bytes.size()];
                in.insert(in.end(), code.begin(), code.end());
            }
            const KernelRun r = run_loop(k.han_groups, in, 2 * in.size() + 32);
            EXPECT_EQ(r.consumed, 2 * before) << before << " characters before " << hex(stop);
            expect_as_generic(in, r, std::to_string(before) + " characters before " + hex(stop));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gb2312Kernels, EachGb2312Kernel,
                         testing::ValuesIn(fastpath_test::kernel_cases(all_kernels())),
                         fastpath_test::case_name<Gb2312ToUtf8Kernel>);

} // namespace
