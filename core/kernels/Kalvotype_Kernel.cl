// OpenCL wrapper of the kernel source; preprocessed into one text at build time.
#define KALV_FLAVOUR_OPENCL 1
#include "core/kernels/Kalvotype_Kernel.h"
