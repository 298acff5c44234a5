// Each INTERNAL -> GB2312 kernel on its own, every kernel of this build
// (those this CPU cannot run are skipped), against a one-unit-at-a-time
// model built on the engine's own table (gb2312::ucs4_to_gb2312): a kernel
// must convert exactly the longest prefix of plain units (ASCII, or a BMP
// code point GB2312 has) whose output fits, write exactly those bytes and
// nothing past them.  So a kernel that stops early, converts what it should
// leave to the step, or writes past what it converts fails here.  Each
// kernel's run under //IGNORE against the same model dropping, while there
// is room, every unit it does not convert: a kernel that stops early there,
// drops a unit it should convert, drops one with no room left, miscounts or
// writes past fails the same checks.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/GB2312.h"
#include "kernels/internal_to_gb2312.h"

namespace {

using icv::InternalToGb2312Kernel;
using Bytes = std::vector<unsigned char>;

constexpr size_t GUARD = 40; // bytes past the room, which must stay as they were

// What the output buffer holds before a run: a different byte at each
// place, so that a kernel that moves or puts back what it found past its
// output in the wrong place is seen as well as one that overwrites it.
Bytes fill(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(0x5A ^ (i * 37));
    return b;
}

struct Outcome {
    size_t in_used;
    Bytes out;          // what was written, up to the end of the room and the guard
    size_t dropped = 0; // under //IGNORE: the units dropped and counted
};

enum class Mode { exact, ignoring };

bool is_tag(uint32_t u) { return u >= 0xE0000 && u <= 0xE007F; }

// The model: plain units one at a time while they fit; under //IGNORE any
// other whole unit dropped while there is room, counted unless it is a tag
// character.
Outcome model(const Bytes &in, size_t room, Mode mode)
{
    Outcome r{0, fill(room + GUARD)};
    size_t o = 0;
    while (in.size() - r.in_used >= 4) {
        uint32_t u;
        memcpy(&u, in.data() + r.in_used, 4);
        unsigned char mb[2];
        const size_t n = u > 0xFFFF ? 0 : icv::gb2312::ucs4_to_gb2312(u, mb);
        if (n == 0 && mode == Mode::ignoring && o < room) {
            r.dropped += !is_tag(u);
            r.in_used += 4;
            continue;
        }
        if (n == 0 || room - o < n)
            break;
        memcpy(r.out.data() + o, mb, n);
        o += n;
        r.in_used += 4;
    }
    return r;
}

Outcome run(const InternalToGb2312Kernel &k, const Bytes &in, size_t room,
            Mode mode = Mode::exact)
{
    Outcome r{0, fill(room + GUARD)};
    // The input in a buffer of its own size, so that a read past it is seen
    // by the sanitizers.
    std::vector<unsigned char> input(in);
    const unsigned char *ip = input.data();
    unsigned char *op = r.out.data();
    size_t inleft = input.size(), outleft = room;
    if (mode == Mode::ignoring)
        r.dropped = k.run_ignoring(ip, inleft, op, outleft);
    else
        k.run(ip, inleft, op, outleft);
    r.in_used = (size_t)(ip - input.data());
    EXPECT_EQ(inleft, input.size() - r.in_used);
    EXPECT_EQ(outleft, room - (size_t)(op - r.out.data()));
    return r;
}

Bytes units(const std::vector<uint32_t> &us)
{
    Bytes b(us.size() * 4);
    if (!us.empty())
        memcpy(b.data(), us.data(), b.size());
    return b;
}

// Units of the kinds that matter, at random, with runs of each kind.
std::vector<uint32_t> random_units(std::mt19937 &rng, size_t n)
{
    // Han, symbols and others GB2312 has, and BMP code points it lacks.
    static const uint32_t two_byte[] = {0x4E00, 0x4E2D, 0x6587, 0x3000, 0x3001, 0x00B7,
                                        0x2014, 0xFF01, 0x9F44, 0x0391, 0x0430};
    static const uint32_t lacking[] = {0x0080, 0x00A0, 0x00E9, 0x4E02, 0x9FFF, 0xE000,
                                       0xFFFF, 0xFFFE, 0xAC00, 0x20AC};
    static const uint32_t beyond[] = {0x10000, 0x1F600, 0x10FFFF, 0x110000, 0xE0041,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10041, 0x14E2D};
    static const uint32_t surrogates[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF};
    std::vector<uint32_t> out;
    while (out.size() < n) {
        const unsigned kind = rng() % 16, len = 1 + rng() % 40;
        for (unsigned i = 0; i < len && out.size() < n; i++) {
            if (kind < 7)
                out.push_back(rng() % 0x80); // NUL included
            else if (kind < 12)
                out.push_back(two_byte[rng() % std::size(two_byte)] + (kind == 11 ? rng() % 0x5000 : 0));
            else if (kind == 12)
                out.push_back(lacking[rng() % std::size(lacking)]);
            else if (kind == 13)
                out.push_back(beyond[rng() % std::size(beyond)]);
            else if (kind == 14)
                out.push_back(surrogates[rng() % std::size(surrogates)]);
            else
                out.push_back(rng()); // anything
            if (kind >= 12)
                break; // one at a time, between plain runs
        }
    }
    return out;
}

// A BMP code point GB2312 has, at random: Han mostly, symbols too.
uint32_t random_two_byte(std::mt19937 &rng)
{
    for (;;) {
        const uint32_t u = rng() % 4 == 0 ? 0x2000 + rng() % 0x1000 : 0x4E00 + rng() % 0x5200;
        unsigned char mb[2];
        if (icv::gb2312::ucs4_to_gb2312(u, mb) == 2)
            return u;
    }
}

std::string describe(const Bytes &in, size_t room)
{
    return "input of " + std::to_string(in.size()) + " bytes, room " + std::to_string(room);
}

class InternalKernel : public testing::TestWithParam<const InternalToGb2312Kernel *> {
protected:
    void SetUp() override
    {
        if (!icv::kernels::this_cpu().has(GetParam()->isa))
            GTEST_SKIP() << "this CPU does not run " << GetParam()->name;
    }

    // Both runs of the kernel, each against the model.
    void expect_as_model(const Bytes &in, size_t room)
    {
        for (const Mode mode : {Mode::exact, Mode::ignoring}) {
            const char *const how = mode == Mode::exact ? "" : ", under //IGNORE";
            const Outcome want = model(in, room, mode);
            const Outcome got = run(*GetParam(), in, room, mode);
            ASSERT_EQ(got.in_used, want.in_used) << describe(in, room) << how;
            ASSERT_EQ(got.out, want.out)
                << describe(in, room) << how << ", first differing byte at "
                << (size_t)(std::mismatch(got.out.begin(), got.out.end(), want.out.begin()).first -
                            got.out.begin());
            ASSERT_EQ(got.dropped, want.dropped) << describe(in, room) << how;
        }
    }
};

std::vector<const InternalToGb2312Kernel *> real_kernels()
{
    return {icv::internal_to_gb2312_kernels.begin(), icv::internal_to_gb2312_kernels.end()};
}

// Plain text converts whole: a kernel that leaves anything of it to the
// step, or stops in front of a group it could convert, fails here.
TEST_P(InternalKernel, ConvertsPlainTextWhole)
{
    std::mt19937 rng(7);
    const struct {
        const char *name;
        unsigned ascii_per_16; // of sixteen units, how many are ASCII
    } mixes[] = {{"ascii", 16}, {"han", 0}, {"mostly ascii", 13}, {"half", 8}, {"mostly han", 3}};
    for (const auto &mix : mixes) {
        std::vector<uint32_t> us;
        for (int i = 0; i < 4000; i++)
            us.push_back(rng() % 16 < mix.ascii_per_16 ? rng() % 0x80 : random_two_byte(rng));
        const Bytes in = units(us);
        const Outcome got = run(*GetParam(), in, in.size());
        EXPECT_EQ(got.in_used, in.size()) << mix.name;
        expect_as_model(in, in.size());
    }
}

// The bulk loop alone, with room for all: it converts plain text to within
// bulk_leaves units of its end, and under //IGNORE it drops what the run
// drops there too, writing what the model writes for what it took.  A loop
// that stops early, whose units the run then converts one at a time with
// the same result, fails here.
TEST_P(InternalKernel, BulkLoopLeavesAtMostItsTail)
{
    const InternalToGb2312Kernel &k = *GetParam();
    std::mt19937 rng(17);
    for (const Mode mode : {Mode::exact, Mode::ignoring}) {
        const char *const how = mode == Mode::exact ? "" : ", under //IGNORE";
        for (size_t n = 0; n <= 300 && !HasFailure(); n++) {
            std::vector<uint32_t> us;
            if (mode == Mode::ignoring) {
                us = random_units(rng, n);
            } else {
                const unsigned ascii_per_16 = (unsigned)(n % 5) * 4; // 0, 4, ... 16
                while (us.size() < n)
                    us.push_back(rng() % 16 < ascii_per_16 ? rng() % 0x80 : random_two_byte(rng));
            }
            const Bytes in = units(us);
            const size_t room = 2 * n + 64;
            Outcome got{0, fill(room + GUARD)};
            std::vector<unsigned char> input(in);
            const unsigned char *p = input.data();
            unsigned char *o = got.out.data();
            (mode == Mode::exact ? k.bulk : k.bulk_ignoring)(p, input.data() + input.size(), o,
                                                             got.out.data() + room, got.dropped);
            got.in_used = (size_t)(p - input.data());
            ASSERT_GE(got.in_used / 4 + k.bulk_leaves, n) << describe(in, room) << how;
            const Outcome want =
                model(Bytes(in.begin(), in.begin() + (long)got.in_used), room, mode);
            ASSERT_EQ(want.in_used, got.in_used) << describe(in, room) << how;
            ASSERT_EQ(got.out, want.out) << describe(in, room) << how;
            ASSERT_EQ(got.dropped, want.dropped) << describe(in, room) << how;
        }
    }
}

// Random units of every kind, the input cut at every length.
TEST_P(InternalKernel, CutAtEveryLength)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 20; round++) {
        const Bytes all = units(random_units(rng, 200));
        for (size_t n = 0; n <= all.size(); n++)
            expect_as_model(Bytes(all.begin(), all.begin() + (long)n), 2 * all.size());
    }
}

// Output room from nothing up: the kernel stops in front of the first
// character whose bytes do not fit and writes nothing past the room.
TEST_P(InternalKernel, EveryOutputRoom)
{
    std::mt19937 rng(13);
    std::vector<Bytes> inputs = {units(std::vector<uint32_t>(100, 0x41)),
                                 units(std::vector<uint32_t>(100, 0x4E2D))};
    for (int round = 0; round < 20; round++)
        inputs.push_back(units(random_units(rng, 160)));
    for (const Bytes &in : inputs)
        for (size_t room = 0; room <= 2 * in.size() / 4 + 2; room++)
            expect_as_model(in, room);
}

// One unit it must leave to the step at every position of a plain run, for
// every kind of such unit.
TEST_P(InternalKernel, StopsInFrontOfEachUnitItLeaves)
{
    const uint32_t leaves[] = {0x80,   0xA0,    0xD800,   0xDFFF,     0xFFFF,
                               0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF, 0x14E00};
    for (const uint32_t bad : leaves) {
        for (const uint32_t fill : {0x41u, 0x4E2Du}) {
            for (size_t at = 0; at < 70; at++) {
                std::vector<uint32_t> us(80, fill);
                us[at] = bad;
                const Bytes in = units(us);
                expect_as_model(in, 2 * us.size());
                const Outcome got = run(*GetParam(), in, 2 * us.size());
                EXPECT_EQ(got.in_used, 4 * at) << std::hex << bad << " at " << std::dec << at;
                // Under //IGNORE it is dropped and the rest converted.
                const Outcome all = run(*GetParam(), in, 2 * us.size(), Mode::ignoring);
                EXPECT_EQ(all.in_used, in.size()) << std::hex << bad << " at " << std::dec << at;
                EXPECT_EQ(all.dropped, 1u) << std::hex << bad << " at " << std::dec << at;
            }
        }
    }
}

// Under //IGNORE: units to drop in runs and one by one, at every position
// of a plain run, with the room ending in front of, on and after them: a
// dropped unit takes no room, but is not dropped when no room is left.
TEST_P(InternalKernel, DropsNextToEveryCut)
{
    const uint32_t drops[] = {0x20AC, 0xD800, 0x1F600, 0xE0041, 0x110000, 0xFFFFFFFF};
    for (const uint32_t fill : {0x41u, 0x4E2Du}) {
        const size_t width = fill < 0x80 ? 1 : 2;
        for (size_t at = 0; at < 60; at++) {
            for (size_t run_len : {1u, 3u, 9u, 40u}) {
                std::vector<uint32_t> us(80, fill);
                for (size_t i = at; i < at + run_len && i < us.size(); i++)
                    us[i] = drops[(at + i) % std::size(drops)];
                const Bytes in = units(us);
                for (size_t room = at * width - (at > 0 ? width : 0);
                     room <= at * width + 2 * width + 1; room++)
                    expect_as_model(in, room);
                expect_as_model(in, 2 * us.size());
            }
        }
    }
    // Tag characters are dropped without being counted.
    const Bytes tags = units({0x41, 0xE0000, 0xE007F, 0xE0020, 0x4E2D, 0xE0080});
    const Outcome got = run(*GetParam(), tags, 16, Mode::ignoring);
    EXPECT_EQ(got.in_used, tags.size());
    EXPECT_EQ(got.dropped, 1u); // U+E0080 only
}

// Under //IGNORE, stretches where units to drop come often (every third
// unit, every eighth, every twentieth), among ASCII and Han, between clean
// stretches longer than sixteen groups: with the output room ending
// anywhere, the fast path switches between its plain and dropping loops
// and must leave nothing changed past its output.
TEST_P(InternalKernel, StretchesOfUnitsToDrop)
{
    std::mt19937 rng(19);
    const uint32_t drops[] = {0x20AC, 0x570B, 0xE0041, 0x1F600, 0xD800, 0x110000};
    for (const unsigned every : {3u, 8u, 20u}) {
        std::vector<uint32_t> us;
        for (int stretch = 0; stretch < 4; stretch++) {
            for (int i = 0; i < 150; i++)
                us.push_back(rng() % every == 0 ? drops[rng() % std::size(drops)]
                             : rng() % 2 ? 0x20 + rng() % 0x5F
                                         : random_two_byte(rng));
            for (int i = 0; i < 8 * 20; i++)
                us.push_back(rng() % 3 ? random_two_byte(rng) : 0x20 + rng() % 0x5F);
        }
        const Bytes in = units(us);
        for (size_t room = 0; room <= 2 * us.size(); room += 1 + rng() % 5)
            expect_as_model(in, room);
    }
}

// Long random inputs, where the bulk loops run many groups in a row.
TEST_P(InternalKernel, LongRandomInputs)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 50; round++) {
        std::vector<uint32_t> us = random_units(rng, 3000);
        // Mostly plain: the units it leaves are rare, so that runs are long.
        for (uint32_t &u : us)
            if (rng() % 8 != 0 && (u > 0xFFFF || u >= 0x80)) {
                unsigned char mb[2];
                if (u > 0xFFFF || icv::gb2312::ucs4_to_gb2312(u, mb) == 0)
                    u = random_two_byte(rng);
            }
        const Bytes in = units(us);
        expect_as_model(in, 2 * us.size());
        expect_as_model(in, rng() % (2 * us.size()));
    }
}

// The choice among this direction's kernels: one per instruction set from
// SSE2 up to AVX-512 but SSSE3, named after it, the scalar one last; an
// instruction set it has no kernel for, or a CPU without it, takes the best
// kernel for an earlier set; a set the CPU lacks is noted.
TEST(InternalKernelChoice, EachInstructionSetTakesItsKernelOrTheBestBefore)
{
    using icv::kernels::CpuIsas;
    using icv::kernels::Isa;
    const auto &registry = icv::internal_to_gb2312_kernels;
    const std::vector<const InternalToGb2312Kernel *> kernels = real_kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_STREQ(kernels.back()->name, "scalar");
    for (const InternalToGb2312Kernel *k : kernels)
        EXPECT_STREQ(k->name, icv::kernels::isa_name(k->isa));
    constexpr CpuIsas SCALAR_ONLY{};
    constexpr CpuIsas AVX2 = SCALAR_ONLY.with(Isa::sse2).with(Isa::ssse3).with(Isa::avx2);
    constexpr CpuIsas AVX512 = AVX2.with(Isa::avx512);
    const struct {
        const char *forced;
        CpuIsas cpu;
        const char *chosen;
        const char *note; // "" for none
    } cases[] = {
        {nullptr, SCALAR_ONLY, "scalar", ""},
        {"avx512", SCALAR_ONLY, "scalar",
         "icv: ICV_KERNEL=avx512: this CPU cannot run avx512; INTERNAL to GB2312 uses scalar"},
#if defined(__x86_64__) || defined(__i386__)
        {nullptr, AVX2, "avx2", ""},
        {nullptr, AVX512, "avx512", ""},
        {"avx512", AVX512, "avx512", ""},
        {"avx2", AVX512, "avx2", ""},
        {"ssse3", AVX512, "sse2", ""},
        {"sse2", AVX512, "sse2", ""},
        {"avx512", AVX2, "avx2",
         "icv: ICV_KERNEL=avx512: this CPU cannot run avx512; INTERNAL to GB2312 uses avx2"},
#endif
    };
    for (const auto &c : cases) {
        const auto choice = registry.choose(c.forced, c.cpu);
        const char *forced = c.forced != nullptr ? c.forced : "(unset)";
        EXPECT_STREQ(choice.kernel->name, c.chosen) << forced;
        EXPECT_STREQ(choice.note, c.note) << forced;
    }
    // On this CPU: the first kernel of the list it runs, and at load the one
    // ICV_KERNEL names.
    const CpuIsas cpu = icv::kernels::this_cpu();
    const InternalToGb2312Kernel *best = nullptr;
    for (const InternalToGb2312Kernel *k : kernels)
        if (best == nullptr && cpu.has(k->isa))
            best = k;
    EXPECT_EQ(registry.choose(nullptr, cpu).kernel, best);
    EXPECT_EQ(icv::internal_to_gb2312_kernel,
              registry.choose(icv::kernels::forced_kernel_name(), cpu).kernel);
}

INSTANTIATE_TEST_SUITE_P(All, InternalKernel, testing::ValuesIn(real_kernels()),
                         [](const testing::TestParamInfo<const InternalToGb2312Kernel *> &info) {
                             return std::string(info.param->name);
                         });

} // namespace
