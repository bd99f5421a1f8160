// C++ flavour of the kernel source: built into the shared object
// Kalvotype_Kernel.metallib, which exports one C entry per kernel.
#define KALV_FLAVOUR_CPP 1
#define KALV_CPP_EXPORT_ENTRIES 1
#include "core/kernels/Kalvotype_Kernel.h"
