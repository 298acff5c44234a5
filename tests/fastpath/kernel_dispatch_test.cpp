// The choice of a kernel, for each direction's registry: unique names, each
// its instruction set's, with the scalar kernel last; the first kernel the
// CPU runs unless ICV_KERNEL names another; what a value of ICV_KERNEL
// chooses on CPUs that lack instruction sets, and the one line that says so
// where the choice is not the kernel named; ICV_KERNEL=none a kernel outside
// the list that converts nothing; and the kernel chosen at load the one
// ICV_KERNEL names.  The suite runs under each ICV_KERNEL value too: the
// modules make their choice with the same code as this program's own copy
// checked here.  A module loaded under an ICV_KERNEL value that names no
// kernel says so once on standard error, however many converters it opens.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_cases.h"
#include "kernels/gb2312_to_utf8.h"
#include "kernels/utf8_to_gb2312.h"

namespace {

using fastpath_test::kernels_of;
using icv::kernels::CpuIsas;
using icv::kernels::Isa;

struct Utf8ToGb2312 {
    using Kernel = icv::Utf8ToGb2312Kernel;
    static constexpr const char *name = "Utf8ToGb2312";
    static constexpr const char *direction = "UTF-8 to GB2312";
    static constexpr const char *module = ICV_FASTPATH_MODULE_PATH;
    static const icv::kernels::KernelRegistry<Kernel> &registry()
    {
        return icv::utf8_to_gb2312_kernels;
    }
    static const Kernel *chosen_at_load() { return icv::utf8_to_gb2312_kernel; }
    static void run(const Kernel &k, const unsigned char *&p, size_t &inleft, unsigned char *&o,
                    size_t &outleft)
    {
        k.run_nul_plain(p, inleft, o, outleft, nullptr);
    }
};

struct Gb2312ToUtf8 {
    using Kernel = icv::Gb2312ToUtf8Kernel;
    static constexpr const char *name = "Gb2312ToUtf8";
    static constexpr const char *direction = "GB2312 to UTF-8";
    static constexpr const char *module = ICV_TEST_REVERSE_MODULE_PATH;
    static const icv::kernels::KernelRegistry<Kernel> &registry()
    {
        return icv::gb2312_to_utf8_kernels;
    }
    static const Kernel *chosen_at_load() { return icv::gb2312_to_utf8_kernel; }
    static void run(const Kernel &k, const unsigned char *&p, size_t &inleft, unsigned char *&o,
                    size_t &outleft)
    {
        k.run_nul_plain(p, inleft, o, outleft);
    }
};

struct DirectionName {
    template <class T> static std::string GetName(int) { return T::name; }
};

template <class Direction> class KernelDispatch : public testing::Test {
protected:
    using Kernel = typename Direction::Kernel;

    static const Kernel &choose(const char *forced, CpuIsas cpu = icv::kernels::this_cpu())
    {
        return *Direction::registry().choose(forced, cpu).kernel;
    }
};
using Directions = testing::Types<Utf8ToGb2312, Gb2312ToUtf8>;
TYPED_TEST_SUITE(KernelDispatch, Directions, DirectionName);

TYPED_TEST(KernelDispatch, NamesAreUniqueAndTheScalarKernelIsLast)
{
    const auto kernels = kernels_of(TypeParam::registry());
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.back()->isa, Isa::scalar);
    EXPECT_STREQ(kernels.back()->name, "scalar");
    for (size_t i = 0; i < kernels.size(); i++) {
        EXPECT_STREQ(kernels[i]->name, icv::kernels::isa_name(kernels[i]->isa));
        for (size_t j = i + 1; j < kernels.size(); j++)
            EXPECT_STRNE(kernels[i]->name, kernels[j]->name);
    }
}

TYPED_TEST(KernelDispatch, ChoosesTheFirstKernelThisCpuRunsUnlessOneIsForced)
{
    using Kernel = typename TypeParam::Kernel;
    const CpuIsas cpu = icv::kernels::this_cpu();
    const auto kernels = kernels_of(TypeParam::registry());
    const Kernel *best = nullptr;
    for (const Kernel *k : kernels)
        if (best == nullptr && cpu.has(k->isa))
            best = k;
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(&this->choose(nullptr), best);
    EXPECT_EQ(&this->choose("no-such-kernel"), best);
    EXPECT_EQ(&this->choose(""), best);
    for (const Kernel *k : kernels)
        EXPECT_EQ(&this->choose(k->name), cpu.has(k->isa) ? k : best) << k->name;
}

// What each value of ICV_KERNEL chooses on a CPU that runs `cpu`, and the
// note that comes with it (empty: none).
struct ChoiceCase {
    const char *forced;
    CpuIsas cpu;
    const char *utf8_to_gb2312; // the kernel chosen, per direction
    const char *gb2312_to_utf8;
    bool noted;
};

constexpr CpuIsas SCALAR_ONLY{};
constexpr CpuIsas SSE2 = SCALAR_ONLY.with(Isa::sse2);
constexpr CpuIsas SSSE3 = SSE2.with(Isa::ssse3);
constexpr CpuIsas AVX2 = SSSE3.with(Isa::avx2);
constexpr CpuIsas AVX512 = AVX2.with(Isa::avx512);

TYPED_TEST(KernelDispatch, ForcedKernelsOnCpusThatLackInstructionSets)
{
    const bool utf8_to_gb2312 = std::is_same_v<TypeParam, Utf8ToGb2312>;
    static const ChoiceCase cases[] = {
        {nullptr, SCALAR_ONLY, "scalar", "scalar", false},
        {"scalar", AVX2, "scalar", "scalar", false},
        {"none", SCALAR_ONLY, "none", "none", false},
        {"bogus", SCALAR_ONLY, "scalar", "scalar", true},
        {"sse2", SCALAR_ONLY, "scalar", "scalar", true},
        {"avx2", SCALAR_ONLY, "scalar", "scalar", true},
        {"avx512", SCALAR_ONLY, "scalar", "scalar", true},
#if defined(__x86_64__) || defined(__i386__)
        {nullptr, SSE2, "sse2", "sse2", false},
        {nullptr, SSSE3, "ssse3", "sse2", false},
        {nullptr, AVX2, "avx2", "sse2", false},
        {"sse2", AVX2, "sse2", "sse2", false},
        // No GB2312 -> UTF-8 kernel for SSSE3 or AVX2: its best for an
        // earlier set, with nothing to say.
        {"ssse3", AVX2, "ssse3", "sse2", false},
        {"avx2", AVX2, "avx2", "sse2", false},
        {"avx2", SSE2, "sse2", "sse2", true},
        {"avx2", SSSE3, "ssse3", "sse2", true},
        {"ssse3", SSE2, "sse2", "sse2", true},
        {"bogus", AVX2, "avx2", "sse2", true},
        {"AVX2", AVX2, "avx2", "sse2", true},
        {"avx2 ", AVX2, "avx2", "sse2", true},
        // Neither direction has a kernel for AVX-512: on a CPU that runs it,
        // their best for AVX2 and earlier; on one that does not, a note.
        {nullptr, AVX512, "avx2", "sse2", false},
        {"avx512", AVX512, "avx2", "sse2", false},
        {"avx2", AVX512, "avx2", "sse2", false},
        {"ssse3", AVX512, "ssse3", "sse2", false},
        {"avx512", AVX2, "avx2", "sse2", true},
        {"avx512", SSE2, "sse2", "sse2", true},
        {"AVX512", AVX512, "avx2", "sse2", true},
#endif
    };
    for (const ChoiceCase &c : cases) {
        const std::string forced = c.forced != nullptr ? c.forced : "(unset)";
        const auto choice = TypeParam::registry().choose(c.forced, c.cpu);
        const char *expected = utf8_to_gb2312 ? c.utf8_to_gb2312 : c.gb2312_to_utf8;
        EXPECT_STREQ(choice.kernel->name, expected) << forced;
        std::string note;
        if (c.noted) {
            bool is_isa = false;
            for (Isa isa : {Isa::scalar, Isa::sse2, Isa::ssse3, Isa::avx2, Isa::avx512})
                is_isa |= strcmp(c.forced, icv::kernels::isa_name(isa)) == 0;
            note = "icv: ICV_KERNEL=" + forced +
                   (is_isa ? ": this CPU cannot run " + forced
                           : " names no kernel (known: avx512, avx2, ssse3, sse2, scalar, none)") +
                   "; " + TypeParam::direction + " uses " + expected;
        }
        EXPECT_EQ(choice.note, note) << forced;
    }
}

// ICV_KERNEL=none: a kernel outside the list that converts nothing, so that
// the module's copy loaded with it runs every character through the step.
TYPED_TEST(KernelDispatch, NoneConvertsNothing)
{
    using Kernel = typename TypeParam::Kernel;
    const Kernel &none = this->choose("none");
    EXPECT_STREQ(none.name, "none");
    EXPECT_EQ(&none, TypeParam::registry().none);
    for (const Kernel *k : kernels_of(TypeParam::registry()))
        EXPECT_NE(k, &none);
    const std::vector<unsigned char> in(64, 'a');
    std::vector<unsigned char> out(64);
    const unsigned char *p = in.data();
    unsigned char *o = out.data();
    size_t inleft = in.size(), outleft = out.size();
    TypeParam::run(none, p, inleft, o, outleft);
    EXPECT_EQ(p, in.data());
    EXPECT_EQ(inleft, in.size());
    EXPECT_EQ(outleft, out.size());
}

TYPED_TEST(KernelDispatch, TheKernelChosenAtLoadIsTheOneIcvKernelNames)
{
    using Kernel = typename TypeParam::Kernel;
    const char *forced = getenv("ICV_KERNEL");
    const Kernel *chosen = TypeParam::chosen_at_load();
    EXPECT_EQ(chosen, &this->choose(forced));
    if (forced == nullptr || *forced == '\0')
        GTEST_SKIP() << "ICV_KERNEL is not set";
    if (strcmp(forced, "none") == 0) {
        EXPECT_STREQ(chosen->name, "none");
        return;
    }
    bool named = false;
    for (const Kernel *k : kernels_of(TypeParam::registry())) {
        if (strcmp(k->name, forced) != 0)
            continue;
        named = true;
        if (!icv::kernels::this_cpu().has(k->isa))
            GTEST_SKIP() << "this CPU cannot run the " << forced << " kernel";
    }
    if (!named)
        GTEST_SKIP() << "this direction has no kernel named " << forced;
    EXPECT_STREQ(chosen->name, forced);
}

// What the module writes on standard error while it is loaded and opens,
// uses and closes `converters` converters, with ICV_KERNEL set to `forced`
// (nullptr: unset).
std::string module_stderr(const char *module, const char *forced, int converters)
{
    std::string command = forced != nullptr ? std::string("ICV_KERNEL='") + forced + "' "
                                            : std::string("env -u ICV_KERNEL ");
    command += std::string("'") + ICV_FASTPATH_NOTE_PROBE + "' '" + module + "' " +
               std::to_string(converters) + " 2>&1 >/dev/null";
    FILE *f = popen(command.c_str(), "r");
    if (f == nullptr)
        return "(popen failed)";
    std::string text;
    char buf[256];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    const int status = pclose(f);
    EXPECT_EQ(status, 0) << command << ": " << text;
    return text;
}

TYPED_TEST(KernelDispatch, TheModuleSaysOnceThatIcvKernelNamesNoKernel)
{
    const std::string best = this->choose(nullptr).name;
    for (int converters : {1, 4}) {
        EXPECT_EQ(module_stderr(TypeParam::module, "bogus", converters),
                  std::string("icv: ICV_KERNEL=bogus names no kernel (known: avx512, avx2, ssse3, "
                              "sse2, scalar, none); ") +
                      TypeParam::direction + " uses " + best + "\n")
            << converters << " converters";
    }
    // A value it knows, and none at all, are taken without a word.
    EXPECT_EQ(module_stderr(TypeParam::module, "scalar", 4), "");
    EXPECT_EQ(module_stderr(TypeParam::module, nullptr, 4), "");
}

} // namespace
