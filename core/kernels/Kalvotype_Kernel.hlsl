// HLSL wrapper of the kernel source; one shader text per kernel is generated from it.
#define KALV_FLAVOUR_HLSL 1
#include "core/kernels/Kalvotype_Kernel.h"
