// The kernel libraries of tests/gpu/fixtures that lack kernels, with the
// entry each must be refused for: the first kernel, in table order, that it
// lacks. A test gets their paths through kalv_use_partial_kernel_libraries.
#pragma once

namespace kalvtest {

struct PartialKernelLibrary {
  const char* path;
  const char* missing;
};

inline constexpr PartialKernelLibrary kPartialKernelLibraries[] = {
    {KALV_KERNELS_WITHOUT_PASS1, "KalvPass1Kernel"}, {KALV_KERNELS_WITHOUT_PASS2, "KalvPass2Kernel"},
    {KALV_KERNELS_WITHOUT_HALO, "KalvHaloKernel"},   {KALV_KERNELS_WITHOUT_PASS3, "KalvPass3Kernel"},
    {KALV_KERNELS_WITHOUT_EVERY, "KalvPass1Kernel"},
};

}  // namespace kalvtest
