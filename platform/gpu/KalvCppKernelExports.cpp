// The C entries of the kernel library Kalvotype_Kernel.metallib. The kernel
// source is built into the library once per instruction-set level (entries
// named <Kernel>_<level>, hidden); the level is picked once, when the library
// loads, from the CPU's features (KALV_KERNEL_ISA=baseline forces the
// baseline; the loader refuses any other value), and every exported entry
// forwards to that build.
#include <cstdint>
#include <cstdlib>

#include "platform/gpu/KalvKernelIsa.h"

#define KALV_EXPORT extern "C" __attribute__((visibility("default")))

#define KALV_DECLARE_LEVEL(Kernel, Level)                                                     \
  extern "C" void Kernel##_##Level(void* const* bindings, uint32_t gridWidth, uint32_t y0,    \
                                   uint32_t y1);                                              \
  extern "C" void Kernel##_Layout_##Level(uint32_t* bufferCount, uint32_t* valueBytes);

#if defined(KALV_CPP_WITH_X86_64_V3)
#define KALV_DECLARE_LEVELS(Kernel) KALV_DECLARE_LEVEL(Kernel, Baseline) KALV_DECLARE_LEVEL(Kernel, X86_64_V3)
#define KALV_CALL_LEVEL(Kernel, ...) \
  (g_isa == KalvKernelIsa::X86_64_V3 ? Kernel##_X86_64_V3(__VA_ARGS__) : Kernel##_Baseline(__VA_ARGS__))
#else
#define KALV_DECLARE_LEVELS(Kernel) KALV_DECLARE_LEVEL(Kernel, Baseline)
#define KALV_CALL_LEVEL(Kernel, ...) Kernel##_Baseline(__VA_ARGS__)
#endif

// Both builds hold the same records, so either answers the layout.
#define KALV_EXPORT_KERNEL(Kernel)                                                            \
  KALV_DECLARE_LEVELS(Kernel)                                                                 \
  KALV_EXPORT void Kernel(void* const* bindings, uint32_t gridWidth, uint32_t y0, uint32_t y1) { \
    KALV_CALL_LEVEL(Kernel, bindings, gridWidth, y0, y1);                                     \
  }                                                                                           \
  KALV_EXPORT void Kernel##_Layout(uint32_t* bufferCount, uint32_t* valueBytes) {             \
    Kernel##_Layout_Baseline(bufferCount, valueBytes);                                        \
  }

namespace {
// Decided while the library loads, before any entry can be called.
const KalvKernelIsa g_isa = KalvPickKernelIsa(KalvDetectCpuFeatures(), std::getenv("KALV_KERNEL_ISA"));
}  // namespace

KALV_EXPORT_KERNEL(KalvPass1Kernel)
KALV_EXPORT_KERNEL(KalvPass2Kernel)
KALV_EXPORT_KERNEL(KalvHaloKernel)
KALV_EXPORT_KERNEL(KalvPass3Kernel)
