// The choice of a kernel, for each direction's list: unique names with the
// scalar kernel last, the first kernel this CPU runs unless ICV_KERNEL names
// another, ICV_KERNEL=none a kernel outside the list that converts nothing,
// and the kernel chosen at load the one ICV_KERNEL names.  The suite runs
// under each ICV_KERNEL value too: the modules make their choice with the
// same code as this program's own copy checked here.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "kernel_cases.h"
#include "kernels/gb2312_to_utf8.h"
#include "kernels/utf8_to_gb2312.h"

namespace {

using fastpath_test::kernels_of;

struct Utf8ToGb2312 {
    using Kernel = icv::Utf8ToGb2312Kernel;
    static std::vector<const Kernel *> kernels() { return kernels_of(icv::utf8_to_gb2312_kernels()); }
    static const Kernel &choose(const char *forced) { return icv::choose_utf8_to_gb2312_kernel(forced); }
    static const Kernel *chosen_at_load() { return icv::utf8_to_gb2312_kernel; }
    static void run(const Kernel &k, const unsigned char *&p, size_t &inleft, unsigned char *&o,
                    size_t &outleft)
    {
        k.run_nul_plain(p, inleft, o, outleft, nullptr);
    }
};

struct Gb2312ToUtf8 {
    using Kernel = icv::Gb2312ToUtf8Kernel;
    static std::vector<const Kernel *> kernels() { return kernels_of(icv::gb2312_to_utf8_kernels()); }
    static const Kernel &choose(const char *forced) { return icv::choose_gb2312_to_utf8_kernel(forced); }
    static const Kernel *chosen_at_load() { return icv::gb2312_to_utf8_kernel; }
    static void run(const Kernel &k, const unsigned char *&p, size_t &inleft, unsigned char *&o,
                    size_t &outleft)
    {
        k.run_nul_plain(p, inleft, o, outleft);
    }
};

struct DirectionName {
    template <class T> static std::string GetName(int)
    {
        return std::is_same_v<T, Utf8ToGb2312> ? "Utf8ToGb2312" : "Gb2312ToUtf8";
    }
};

template <class Direction> class KernelDispatch : public testing::Test {};
using Directions = testing::Types<Utf8ToGb2312, Gb2312ToUtf8>;
TYPED_TEST_SUITE(KernelDispatch, Directions, DirectionName);

TYPED_TEST(KernelDispatch, NamesAreUniqueAndTheScalarKernelIsLast)
{
    const auto kernels = TypeParam::kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.back()->isa, icv::kernels::Isa::scalar);
    EXPECT_STREQ(kernels.back()->name, "scalar");
    for (size_t i = 0; i < kernels.size(); i++)
        for (size_t j = i + 1; j < kernels.size(); j++)
            EXPECT_STRNE(kernels[i]->name, kernels[j]->name);
}

TYPED_TEST(KernelDispatch, ChoosesTheFirstKernelThisCpuRunsUnlessOneIsForced)
{
    using Kernel = typename TypeParam::Kernel;
    const auto kernels = TypeParam::kernels();
    const Kernel *best = nullptr;
    for (const Kernel *k : kernels)
        if (best == nullptr && icv::kernels::cpu_has(k->isa))
            best = k;
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(&TypeParam::choose(nullptr), best);
    EXPECT_EQ(&TypeParam::choose("no-such-kernel"), best);
    EXPECT_EQ(&TypeParam::choose(""), best);
    for (const Kernel *k : kernels)
        EXPECT_EQ(&TypeParam::choose(k->name), icv::kernels::cpu_has(k->isa) ? k : best)
            << k->name;
}

// ICV_KERNEL=none: a kernel outside the list that converts nothing, so that
// the module's copy loaded with it runs every character through the step.
TYPED_TEST(KernelDispatch, NoneConvertsNothing)
{
    using Kernel = typename TypeParam::Kernel;
    const Kernel &none = TypeParam::choose("none");
    EXPECT_STREQ(none.name, "none");
    const auto kernels = TypeParam::kernels();
    for (const Kernel *k : kernels)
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
    EXPECT_EQ(chosen, &TypeParam::choose(forced));
    if (forced == nullptr || *forced == '\0')
        GTEST_SKIP() << "ICV_KERNEL is not set";
    if (strcmp(forced, "none") == 0) {
        EXPECT_STREQ(chosen->name, "none");
        return;
    }
    bool named = false;
    const auto kernels = TypeParam::kernels();
    for (const Kernel *k : kernels) {
        if (strcmp(k->name, forced) != 0)
            continue;
        named = true;
        if (!icv::kernels::cpu_has(k->isa))
            GTEST_SKIP() << "this CPU cannot run the " << forced << " kernel";
    }
    if (!named)
        GTEST_SKIP() << "this direction has no kernel named " << forced;
    EXPECT_STREQ(chosen->name, forced);
}

} // namespace
