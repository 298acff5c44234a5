// Each kernel of the fast path on its own, every kernel of this build
// through the same cases (those this CPU cannot run are skipped): what a
// kernel converts must be a prefix of the input that the generic path
// converts to exactly the same bytes and count, with nothing written past
// it; and on plain text it must convert all but the last few bytes, so that
// a kernel (or its Han loop) that stops early fails here rather than only
// slowing the module down.  Also the choice of a kernel and ICV_KERNEL.
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fastpath_inputs.h"
#include "kernel_cases.h"
#include "encodings/gb2312_tables.h"
#include "kernels/utf8_to_gb2312.h"
#include "kernels/utf8_to_gb2312/bmp_cells.h"

namespace {

using namespace fastpath_test;
using icv::Utf8ToGb2312Kernel;

std::vector<const Utf8ToGb2312Kernel *> all_kernels()
{
    return kernels_of(icv::utf8_to_gb2312_kernels);
}

// The generic path of the module over in[0..n) with the default policy: its
// result, the input it left and its output, extended with FILL to `size`.
struct Reference {
    size_t result;
    size_t left;
    Bytes out;
};

Reference generic_reference(const unsigned char *in, size_t n, size_t size,
                            transliterate_fn_t transliterate = nullptr)
{
    const Module &m = module();
    converter_state *st =
        (converter_state *)m.open_attr(transliterate != nullptr ? BEHAV_TRANSLIT : 0, nullptr);
    if (transliterate != nullptr)
        st->transliterate_fn = transliterate;
    Bytes ref(4 * n + 16, FILL);
    char *ip = (char *)in, *op = (char *)ref.data();
    size_t il = n, ol = ref.size();
    Reference r;
    r.result = m.generic_iconv(st, &ip, &il, &op, &ol);
    m.close(st);
    r.left = il;
    r.out.assign(ref.begin(), ref.begin() + (long)(ref.size() - ol));
    r.out.resize(size, FILL);
    return r;
}

using KernelCase = fastpath_test::KernelCase<Utf8ToGb2312Kernel>;

// What one run of a kernel did.
struct KernelRun {
    size_t consumed, written, count;
    Bytes out; // the room given and GUARD bytes past it
};

class EachKernel : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override
    {
        if (!icv::kernels::this_cpu().has(GetParam().kernel->isa))
            GTEST_SKIP() << "this CPU cannot run the " << GetParam().kernel->name << " kernel";
    }

    KernelRun run(const Bytes &in, size_t room, bool with_replacement,
                  transliterate_fn_t transliterate = nullptr) const
    {
        const Utf8ToGb2312Kernel &k = *GetParam().kernel;
        KernelRun r{};
        r.out.assign(room + GUARD, FILL);
        const icv::NonIdenticalReplacement rep = {&r.count, '?', transliterate};
        const unsigned char *ip = in.data();
        size_t il = in.size(), ol = room;
        unsigned char *op = r.out.data();
        (GetParam().nul_is_plain ? k.run_nul_plain : k.run_nul_stops)(
            ip, il, op, ol, with_replacement ? &rep : nullptr);
        r.consumed = (size_t)(ip - in.data());
        r.written = (size_t)(op - r.out.data());
        EXPECT_EQ(r.consumed + il, in.size());
        EXPECT_EQ(r.written + ol, room);
        return r;
    }

    // The run converted its prefix as the generic path does.
    static void expect_as_generic(const Bytes &in, const KernelRun &r, const std::string &what,
                                  transliterate_fn_t transliterate = nullptr)
    {
        const Reference ref =
            generic_reference(in.data(), r.consumed, r.out.size(), transliterate);
        EXPECT_TRUE(ref.result == r.count && ref.left == 0 && r.out == ref.out)
            << what << ": consumed " << r.consumed << ", count " << r.count
            << "; generic result " << (long long)ref.result << ", left " << ref.left
            << "\ninput: " << hex(in.data(), in.size()) << "\nkernel:  "
            << hex(r.out.data(), r.out.size()) << "\ngeneric: "
            << hex(ref.out.data(), ref.out.size());
    }
};

TEST_P(EachKernel, ConvertsAPrefixAsTheGenericPathDoes)
{
    InputGenerator gen(7);
    long converted_bytes = 0, replaced = 0;
    for (int n = 0; n < 3000 && !HasFailure(); n++) {
        const Bytes in = gen.input();
        const bool with_replacement = gen.chance(50);
        const size_t room = gen.chance(30) ? gen.below(24) : 4 * in.size() + 16;
        const KernelRun r = run(in, room, with_replacement);
        expect_as_generic(in, r, std::string(with_replacement ? "replacing" : "not replacing") +
                                     ", room " + std::to_string(room));
        if (!GetParam().nul_is_plain) {
            EXPECT_EQ(memchr(in.data(), 0, r.consumed), nullptr);
        }
        if (!with_replacement) {
            EXPECT_EQ(r.count, 0u);
        }
        converted_bytes += (long)r.consumed;
        replaced += (long)r.count;
    }
    printf("%ld input bytes converted, %ld counted as replaced\n", converted_bytes, replaced);
    EXPECT_GT(replaced, 300);
}

// Illegal input that looks like characters the kernels convert: an overlong
// three-byte form of a character GB2312 has indexes that character's cell.
// At every place in and after its groups of Han characters and in its tail,
// the kernel must stop in front of it.
TEST_P(EachKernel, StopsInFrontOfOverlongForms)
{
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
                    for (bool with_replacement : {false, true}) {
                        const KernelRun r = run(in, 4 * in.size() + 16, with_replacement);
                        ASSERT_LE(r.consumed, at)
                            << (with_replacement ? "replacing: " : "") << before << " before, "
                            << after << " after, " << ascii
                            << " ASCII\ninput: " << hex(in.data(), in.size());
                    }
                }
            }
        }
    }
}

// Plain text of each kind the kernels have a loop for, as a sequence of
// characters: cut after any of them, the kernel must leave at most 15
// bytes of at least 16, and so must its bulk loop on text of ASCII and
// three-byte characters alone.
struct PlainText {
    const char *name;
    std::vector<Bytes> chars;
    bool with_replacement;
    bool ascii_and_han_only;
};

std::vector<PlainText> plain_texts()
{
    const Repertoire &rep = repertoire();
    std::mt19937 rng(11);
    auto pick = [&rng](const std::vector<uint32_t> &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    auto utf8 = [](uint32_t u) {
        Bytes b;
        put_utf8(b, u, utf8_len(u));
        return b;
    };
    auto ascii = [](const char *s) {
        std::vector<Bytes> chars;
        for (; *s != '\0'; s++)
            chars.push_back({(unsigned char)*s});
        return chars;
    };
    std::vector<PlainText> texts;
    PlainText a = {"ASCII", {}, false, true};
    for (int k = 0; k < 3; k++)
        for (Bytes &c : ascii("The 300 Tang poems, [33m\x1b[m\tline 1\n"))
            a.chars.push_back(c);
    texts.push_back(a);

    PlainText han = {"Han", {}, false, true};
    for (int k = 0; k < 60; k++)
        han.chars.push_back(utf8(pick(rep.mapped3)));
    texts.push_back(han);

    // Lines of 12-15 Han characters between colour codes and line breaks,
    // and the same with some two-byte characters GB2312 has.
    for (bool two_byte : {false, true}) {
        PlainText mixed = {two_byte ? "mixed, with two-byte characters" : "mixed", {}, false,
                           !two_byte};
        for (int line = 0; line < 6; line++) {
            for (Bytes &c : ascii("\x1b[32m"))
                mixed.chars.push_back(c);
            for (int k = 0; k < 12 + line % 4; k++)
                mixed.chars.push_back(
                    utf8(pick(two_byte && k % 5 == 4 ? rep.mapped2 : rep.mapped3)));
            for (Bytes &c : ascii("\x1b[m\n"))
                mixed.chars.push_back(c);
        }
        texts.push_back(mixed);
    }

    // Characters GB2312 lacks among Han, under the default policy.
    PlainText unmapped = {"Han with characters GB2312 lacks, replacing", {}, true, false};
    for (int k = 0; k < 60; k++)
        unmapped.chars.push_back(utf8(k % 7 == 3   ? pick(rep.unmapped3)
                                      : k % 11 == 5 ? pick(rep.unmapped2)
                                      : k % 13 == 6 ? 0x10000 + (uint32_t)(rng() % 0x100000)
                                                    : pick(rep.mapped3)));
    texts.push_back(unmapped);
    return texts;
}

TEST_P(EachKernel, ConvertsAllButAtMost15BytesOfPlainText)
{
    for (const PlainText &t : plain_texts()) {
        for (size_t skip = 0; skip < 3; skip++) {
            Bytes in;
            for (size_t c = skip; c < t.chars.size() && !HasFailure(); c++) {
                in.insert(in.end(), t.chars[c].begin(), t.chars[c].end());
                if (in.size() < 16)
                    continue;
                const KernelRun r = run(in, 2 * in.size() + 16, t.with_replacement);
                EXPECT_GE(r.consumed + 15, in.size())
                    << t.name << ": " << in.size() << " bytes\ninput: " << hex(in.data(), in.size());
                expect_as_generic(in, r, t.name);
            }
        }
    }
}

// A transliteration for every third character, longer than the character
// (as the references written for the framework are), one of two Han
// characters, and none.
int growing_transliteration(unsigned *result, size_t *result_len, const unsigned *ucs4)
{
    switch (*ucs4 % 3) {
    case 0: {
        const char text[] = "&#xabcd;";
        for (size_t i = 0; i < 8; i++)
            result[i] = (unsigned char)text[i];
        *result_len = 8 * sizeof(unsigned);
        return 1;
    }
    case 1:
        result[0] = 0x4E2D;
        result[1] = 0x6587;
        *result_len = 2 * sizeof(unsigned);
        return 1;
    default:
        return 0;
    }
}

// Characters GB2312 lacks, dense among Han and ASCII, transliterated by the
// kernel as the step would: cut after any character and with any room from
// none to all it needs, the kernel converts a prefix exactly as the generic
// path does, writes nothing past it, and with room for all converts all but
// the last 15 bytes.
TEST_P(EachKernel, TransliteratesAsTheGenericPathDoes)
{
    const Repertoire &rep = repertoire();
    std::mt19937 rng(5);
    auto pick = [&rng](const std::vector<uint32_t> &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    // The second half: a character GB2312 lacks every other one, most with
    // the long transliteration, so the output outgrows the input.
    auto lacking = [&](bool long_one) {
        for (;;) {
            const uint32_t u = pick(rng() % 3 == 0 ? rep.unmapped2 : rep.unmapped3);
            if (!long_one || u % 3 == 0)
                return u;
        }
    };
    std::vector<Bytes> chars;
    for (int k = 0; k < 320; k++) {
        const uint32_t u = k >= 160 && k % 2 == 1 ? lacking(k % 7 != 0)
                           : k % 4 == 1           ? lacking(false)
                           : k % 17 == 3          ? 0x10000 + (uint32_t)(rng() % 0xFFFF0)
                           : k % 5 == 2           ? (uint32_t)'a' + (uint32_t)(k % 26)
                                                  : pick(rep.mapped3);
        Bytes b;
        put_utf8(b, u, utf8_len(u));
        chars.push_back(b);
    }
    Bytes in;
    for (const Bytes &c : chars) {
        in.insert(in.end(), c.begin(), c.end());
        if (in.size() < 16 || HasFailure())
            continue;
        const KernelRun r = run(in, 8 * in.size(), true, growing_transliteration);
        EXPECT_GE(r.consumed + 15, in.size()) << in.size() << " bytes\ninput: "
                                               << hex(in.data(), in.size());
        expect_as_generic(in, r, "room for all", growing_transliteration);
    }
    const size_t needed = run(in, 8 * in.size(), true, growing_transliteration).written;
    EXPECT_GT(needed, run(in, 8 * in.size(), true).written + 100)
        << "the transliterations should be longer than the replacements";
    for (size_t room = 0; room <= needed + 16 && !HasFailure(); room++) {
        const KernelRun r = run(in, room, true, growing_transliteration);
        expect_as_generic(in, r, "room " + std::to_string(room), growing_transliteration);
    }
}

// The bulk loop alone, which the run enters first.
TEST_P(EachKernel, BulkLoopConvertsAllButAtMost15BytesOfAsciiAndHan)
{
    const Utf8ToGb2312Kernel &k = *GetParam().kernel;
    const icv::Utf8ToGb2312Bulk bulk = GetParam().nul_is_plain ? k.bulk_nul_plain : k.bulk_nul_stops;
    for (const PlainText &t : plain_texts()) {
        if (!t.ascii_and_han_only)
            continue;
        Bytes in;
        for (size_t c = 0; c < t.chars.size() && !HasFailure(); c++) {
            in.insert(in.end(), t.chars[c].begin(), t.chars[c].end());
            if (in.size() < 16)
                continue;
            Bytes out(2 * in.size() + GUARD, FILL);
            const unsigned char *p = in.data();
            unsigned char *o = out.data();
            bulk(p, in.data() + in.size(), o, out.data() + 2 * in.size());
            const size_t consumed = (size_t)(p - in.data());
            EXPECT_GE(consumed + 15, in.size()) << t.name << ": " << in.size() << " bytes";
            const Reference ref = generic_reference(in.data(), consumed, out.size());
            EXPECT_TRUE(ref.left == 0 && ref.result == 0 && out == ref.out)
                << t.name << ": " << in.size() << " bytes\ninput: " << hex(in.data(), in.size());
        }
    }
}

// The Han loop alone, which the bulk loop enters at every three-byte
// character.
TEST_P(EachKernel, HanLoopConvertsAllButAtMost15Bytes)
{
    const Repertoire &rep = repertoire();
    const Utf8ToGb2312Kernel &k = *GetParam().kernel;
    for (size_t chars = 6; chars <= 40; chars++) {
        Bytes in;
        for (size_t c = 0; c < chars; c++)
            put_utf8(in, rep.mapped3[(c * 389 + chars) % rep.mapped3.size()], 3);
        Bytes out(2 * in.size() + GUARD, FILL);
        const unsigned char *p = in.data();
        unsigned char *o = out.data();
        k.han_groups(p, in.data() + in.size(), o, out.data() + 2 * in.size());
        const size_t consumed = (size_t)(p - in.data());
        EXPECT_GE(consumed + 15, in.size()) << chars << " characters";
        EXPECT_EQ(consumed % 3, 0u);
        EXPECT_EQ((size_t)(o - out.data()), consumed / 3 * 2);
        const Reference ref = generic_reference(in.data(), consumed, out.size());
        EXPECT_TRUE(ref.left == 0 && out == ref.out) << chars << " characters";
    }
}

// It stops exactly in front of a character without a cell, having written
// the ones before it, wherever in a group that character falls.
TEST_P(EachKernel, HanLoopStopsInFrontOfACharacterGb2312Lacks)
{
    const Repertoire &rep = repertoire();
    const Utf8ToGb2312Kernel &k = *GetParam().kernel;
    Bytes lacking, two_byte;
    put_utf8(lacking, rep.unmapped3[77], 3);
    put_utf8(two_byte, rep.mapped2[5], 2);
    for (const Bytes &stop : {lacking, two_byte, Bytes{'\n'}}) {
        for (size_t before = 0; before <= 24; before++) {
            Bytes in;
            for (size_t c = 0; c < before; c++)
                put_utf8(in, rep.mapped3[c * 97 % rep.mapped3.size()], 3);
            in.insert(in.end(), stop.begin(), stop.end());
            for (size_t c = 0; c < 12; c++)
                put_utf8(in, rep.mapped3[c * 31 % rep.mapped3.size()], 3);
            Bytes out(2 * in.size() + GUARD, FILL);
            const unsigned char *p = in.data();
            unsigned char *o = out.data();
            k.han_groups(p, in.data() + in.size(), o, out.data() + 2 * in.size());
            EXPECT_EQ((size_t)(p - in.data()), 3 * before)
                << before << " characters before " << hex(stop.data(), stop.size());
            const Reference ref = generic_reference(in.data(), 3 * before, out.size());
            EXPECT_TRUE(ref.left == 0 && out == ref.out) << before << " characters";
        }
    }
}

// The kernels that have windows of their own (which take NUL as plain text).
class KernelWindows : public EachKernel {
protected:
    // The windows over all of `in`, with the 64 bytes of room past its
    // length that they need, and GUARD bytes past that.
    KernelRun windows(const Bytes &in, bool with_replacement) const
    {
        KernelRun r{};
        const size_t room = 2 * in.size() + 64;
        r.out.assign(room + GUARD, FILL);
        const icv::NonIdenticalReplacement rep = {&r.count, '?'};
        const unsigned char *p = in.data();
        unsigned char *o = r.out.data();
        GetParam().kernel->windows(p, in.data() + in.size(), o, r.out.data() + room,
                                   with_replacement ? &rep : nullptr);
        r.consumed = (size_t)(p - in.data());
        r.written = (size_t)(o - r.out.data());
        return r;
    }
};

std::vector<KernelCase> windows_cases()
{
    std::vector<KernelCase> cases;
    for (const Utf8ToGb2312Kernel *k : all_kernels())
        if (k->windows != nullptr)
            cases.push_back({k, true});
    return cases;
}

// Text for the windows: runs of 0..5 ASCII characters and 1..5 three-byte
// characters; with `lacking`, every third Han run starts with one that
// GB2312 lacks, so no window holds more than two.
Bytes short_runs(size_t chars, bool lacking, unsigned seed)
{
    const Repertoire &rep = repertoire();
    std::mt19937 rng(seed);
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    Bytes in;
    for (size_t c = 0, run = 0; c < chars; run++) {
        for (size_t k = below(6); k > 0; k--, c++)
            in.push_back((unsigned char)"ab \n.,[m1:"[below(11)]);
        for (size_t k = 1 + below(5); k > 0; k--, c++) {
            const bool lacks = lacking && run % 3 == 0 && k == 1;
            put_utf8(in, lacks ? rep.unmapped3[below(rep.unmapped3.size())]
                               : rep.mapped3[below(rep.mapped3.size())],
                     3);
        }
    }
    return in;
}

// The windows alone, on text whose runs of ASCII and Han are a few
// characters long (with characters GB2312 lacks under the default policy,
// and without), and on Han alone: they convert all but the last 31 bytes as
// the generic path does, with nothing written past their output (64 bytes
// of room past the input's length, which they need).  So
// windows that stop early, or that leave characters GB2312 lacks to the
// rest of the run, fail here.
TEST_P(KernelWindows, ConvertShortRunsWhole)
{
    const Repertoire &rep = repertoire();
    Bytes han;
    for (size_t c = 0; c < 50; c++)
        put_utf8(han, rep.mapped3[c * 131 % rep.mapped3.size()], 3);
    const struct {
        const char *name;
        Bytes text;
        bool with_replacement;
    } texts[] = {{"short runs", short_runs(120, false, 3), false},
                 {"short runs, replacing", short_runs(120, false, 4), true},
                 {"short runs with characters GB2312 lacks, replacing", short_runs(120, true, 5),
                  true},
                 {"Han", han, false}};
    for (const auto &t : texts) {
        for (size_t n = 32; n <= t.text.size() && !HasFailure(); n++) {
            if ((t.text[n - 1] & 0xC0) == 0x80 && n < t.text.size() &&
                (t.text[n] & 0xC0) == 0x80)
                continue; // not at the end of a character
            const Bytes in(t.text.begin(), t.text.begin() + (long)n);
            const KernelRun r = windows(in, t.with_replacement);
            EXPECT_GE(r.consumed + 31, n) << t.name << ": " << n << " bytes\ninput: " << hex(in.data(), n);
            const Reference ref = generic_reference(in.data(), r.consumed, r.out.size());
            EXPECT_TRUE(ref.left == 0 && ref.result == r.count && r.out == ref.out)
                << t.name << ": " << n << " bytes, consumed " << r.consumed << ", count " << r.count
                << "\ninput: " << hex(in.data(), n) << "\nwindows: " << hex(r.out.data(), r.out.size())
                << "\ngeneric: " << hex(ref.out.data(), ref.out.size());
        }
    }
}

// Anywhere in such text, the windows stop exactly in front of what they
// leave to the rest of the run, having converted everything before it.
TEST_P(KernelWindows, StopInFrontOfWhatTheyLeave)
{
    const Repertoire &rep = repertoire();
    const struct {
        const char *name;
        Bytes stop;
        bool with_replacement;
    } stops[] = {{"a two-byte character", utf8_of(rep.mapped2[3]), true},
                 {"a character GB2312 lacks, not replacing", utf8_of(rep.unmapped3[41]), false},
                 {"a four-byte character", utf8_of(0x20021), true},
                 {"an overlong form", {0xE0, 0x9F, 0xBF}, true},
                 {"a stray continuation byte", {0x80}, true},
                 {"a broken three-byte character", {0xE4, 0xB8, 'a'}, true}};
    const Bytes text = short_runs(60, false, 9);
    for (const auto &s : stops) {
        for (size_t at = 0; at < 40 && !HasFailure(); at++) {
            if ((text[at] & 0xC0) == 0x80)
                continue;
            Bytes in(text.begin(), text.begin() + (long)at);
            in.insert(in.end(), s.stop.begin(), s.stop.end());
            in.insert(in.end(), text.begin() + (long)at, text.end());
            const KernelRun r = windows(in, s.with_replacement);
            EXPECT_EQ(r.consumed, at) << s.name << " at " << at << "\ninput: "
                                      << hex(in.data(), in.size());
            const Reference ref = generic_reference(in.data(), at, r.out.size());
            EXPECT_TRUE(ref.left == 0 && r.count == 0 && r.out == ref.out)
                << s.name << " at " << at << "\ninput: " << hex(in.data(), in.size());
        }
    }
}

// ASCII is part of the windows: they go on through runs of it shorter than
// 32 bytes between three-byte characters, converting all but the last 31
// bytes, and stop only in front of 32 bytes of ASCII, which the ASCII loop
// copies faster.  So windows that stopped at ASCII fail here.
TEST_P(KernelWindows, GoOnThroughAsciiShorterThan32Bytes)
{
    const Repertoire &rep = repertoire();
    const auto han = [&rep](Bytes &in, size_t chars) {
        for (size_t c = 0; c < chars; c++)
            put_utf8(in, rep.mapped3[(in.size() * 7 + c * 131) % rep.mapped3.size()], 3);
    };
    const std::string line = "0123456789 abcdefghijklmnopqrstuvwxyz, ABCDEFGHIJKLMNOPQRSTUVWXYZ;\n"
                             "0123456789 abcdefghijklmnopqrstuvwxyz.";
    for (size_t run : {1, 6, 11, 12, 13, 16, 20, 24, 25, 31, 32, 40, 64, 80}) {
        ASSERT_LE(run, line.size());
        for (size_t before : {0, 1, 2, 5}) {
            Bytes in;
            han(in, before);
            size_t run_start = 0;
            for (int k = 0; k < 4; k++) {
                han(in, 4);
                if (k == 0)
                    run_start = in.size();
                in.insert(in.end(), line.begin(), line.begin() + (long)run);
            }
            const size_t run_end = run_start + run;
            han(in, 12);
            const KernelRun r = windows(in, false);
            const bool all_but_31 = r.consumed + 31 >= in.size();
            bool before_32_ascii = r.consumed + 32 <= in.size();
            for (size_t i = r.consumed; before_32_ascii && i < r.consumed + 32; i++)
                before_32_ascii = in[i] < 0x80;
            // A step takes at most 28 bytes: they cannot step over 60 bytes
            // of ASCII without landing in front of 32 of them.
            if (run < 32)
                EXPECT_TRUE(all_but_31) << run << " bytes of ASCII, " << before << " before: consumed "
                                        << r.consumed << " of " << in.size();
            else if (run < 60)
                EXPECT_TRUE(all_but_31 || before_32_ascii)
                    << run << " bytes of ASCII, " << before << " before: consumed " << r.consumed;
            else
                EXPECT_TRUE(before_32_ascii && r.consumed >= run_start && r.consumed + 32 <= run_end)
                    << run << " bytes of ASCII from " << run_start << ", " << before
                    << " before: consumed " << r.consumed;
            const Reference ref = generic_reference(in.data(), r.consumed, r.out.size());
            EXPECT_TRUE(ref.left == 0 && ref.result == 0 && r.out == ref.out)
                << run << " bytes of ASCII, " << before << " before";
        }
    }
}

// The kernels' flat cells and the engine's two-level index are written by
// the generator separately: every BMP code point must have the same cell in
// both, or a kernel would convert a character otherwise than the step.
TEST(FlatCells, EveryCodePointHasTheIndexsCell)
{
    using icv::kernels::utf8_to_gb2312::bmp_cells;
    for (unsigned u = 0; u <= 0xFFFF; u++) {
        const unsigned char *cell = ucs4_gb2312_cell(u);
        ASSERT_TRUE(bmp_cells[u][0] == cell[0] && bmp_cells[u][1] == cell[1])
            << "U+" << std::hex << u << ": flat " << (unsigned)bmp_cells[u][0] << " "
            << (unsigned)bmp_cells[u][1] << ", index " << (unsigned)cell[0] << " "
            << (unsigned)cell[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EachKernel, testing::ValuesIn(kernel_cases(all_kernels())),
                         case_name<Utf8ToGb2312Kernel>);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelWindows);
INSTANTIATE_TEST_SUITE_P(Kernels, KernelWindows, testing::ValuesIn(windows_cases()),
                         case_name<Utf8ToGb2312Kernel>);

} // namespace
