// Metal wrapper of the kernel source; the Metal text is generated from it.
#define KALV_FLAVOUR_METAL 1
#include "core/kernels/Kalvotype_Kernel.h"
