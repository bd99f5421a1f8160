// The proof-coordinate header is shared by host code and the kernel source:
// it must compile as plain host C++ and give the same shift as the kernel
// build, whichever of the two a translation unit includes first.
#include "core/KalvotypeProofCoords.h"

#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include "core/KalvotypeProofCoords.h"  // a second include changes nothing

#include <gtest/gtest.h>

namespace {

TEST(KalvProofCoords, HostAndKernelCopiesAgree)
{
    struct Case {
        float base, height, crumpling, expected;
    };
    const Case cases[] = {
        {0.3f, 0.5f, 1.0f, 0.3f}, {0.3f, 1.0f, 1.0f, 0.31f}, {0.3f, 0.0f, 1.0f, 0.29f},
        {0.7f, 0.9f, 0.0f, 0.7f}, {0.5f, 0.75f, 0.5f, 0.5025f}, {-0.2f, 0.25f, 2.0f, -0.21f},
    };
    for (const auto& c : cases) {
        const float host = ::KalvApplyProofCrumpleCoordinate(c.base, c.height, c.crumpling);
        const float kernel = KalvKernel::KalvApplyProofCrumpleCoordinate(c.base, c.height, c.crumpling);
        EXPECT_FLOAT_EQ(host, c.expected);
        EXPECT_EQ(host, kernel);
    }
}

}  // namespace
