// C++ flavour of the kernel source, built into the shared object
// Kalvotype_Kernel.metallib once per instruction-set level: KALV_CPP_ISA
// names the level (the baseline unless a level's own file sets it), its
// entries are <Kernel>_<level> and platform/gpu/KalvCppKernelExports.cpp
// exports the C entries. With KALV_CPP_EXPORT_ENTRIES (the tests' plain
// reference build) the entries are exported under their own names.
#define KALV_FLAVOUR_CPP 1
#if !defined(KALV_CPP_EXPORT_ENTRIES)
#define KALV_CPP_LEVEL_ENTRIES 1
#endif
#if !defined(KALV_CPP_ISA)
#define KALV_CPP_ISA Baseline
#endif
#include "core/kernels/Kalvotype_Kernel.h"
