// The built GB2312%UTF-8.so, loaded through the harness of tests/module.
#ifndef ICV_TEST_REVERSE_MODULE_H
#define ICV_TEST_REVERSE_MODULE_H

#include <gtest/gtest.h>

#include "module_harness.h"

namespace icv_test {

inline const Module &reverse_module() { return load_module(ICV_TEST_REVERSE_MODULE_PATH); }

class ReverseModuleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m.error, "") << m.path; }
    const Module &m = reverse_module();
};

// A table of conversion rows over both converting entry points.
class ReverseConversion : public testing::TestWithParam<ConversionParam> {};

} // namespace icv_test

#endif
