// A test suite run once for each kernel this machine has, held to it through CapKernel: derive the
// suite's fixture from EachKernel and instantiate it with ORLAVANE_ON_EACH_KERNEL.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "conversion/kernel_registry.h"

namespace orlavane_test {

class EachKernel : public ::testing::TestWithParam<conversion::detail::Kernel> {
  private:
    conversion::detail::KernelCap cap_{GetParam()};
};

inline std::string KernelTestName(const ::testing::TestParamInfo<conversion::detail::Kernel>& info) {
    return conversion::detail::KernelName(info.param);
}

}  // namespace orlavane_test

namespace conversion::detail {
inline void PrintTo(Kernel kernel, std::ostream* os) {
    *os << KernelName(kernel);
}
}  // namespace conversion::detail

#define ORLAVANE_ON_EACH_KERNEL(Suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(Kernels, Suite, ::testing::ValuesIn(conversion::detail::AvailableKernels()), \
                             orlavane_test::KernelTestName)
