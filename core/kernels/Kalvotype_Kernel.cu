// CUDA flavour of the kernel source: the kernels and their launchers.
#define KALV_FLAVOUR_CUDA 1
#include "core/kernels/Kalvotype_Kernel.h"
