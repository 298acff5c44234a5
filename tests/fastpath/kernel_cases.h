// What the kernel tests of both directions share: the kernels of a
// direction's registry, and the cases each runs through (every kernel with each
// NUL rule).
#ifndef FASTPATH_KERNEL_CASES_H
#define FASTPATH_KERNEL_CASES_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/kernel_registry.h"

namespace fastpath_test {

// The kernels of a direction's registry, such as icv::utf8_to_gb2312_kernels.
template <class Kernel>
std::vector<const Kernel *> kernels_of(const icv::kernels::KernelRegistry<Kernel> &registry)
{
    return std::vector<const Kernel *>(registry.begin(), registry.end());
}

template <class Kernel>
struct KernelCase {
    const Kernel *kernel;
    bool nul_is_plain;
};

template <class Kernel>
std::string case_name(const testing::TestParamInfo<KernelCase<Kernel>> &info)
{
    return std::string(info.param.kernel->name) +
           (info.param.nul_is_plain ? "_NulIsPlain" : "_NulStops");
}

template <class Kernel>
std::vector<KernelCase<Kernel>> kernel_cases(const std::vector<const Kernel *> &kernels)
{
    std::vector<KernelCase<Kernel>> cases;
    for (const Kernel *k : kernels)
        for (bool nul_is_plain : {true, false})
            cases.push_back({k, nul_is_plain});
    return cases;
}

} // namespace fastpath_test

#endif
