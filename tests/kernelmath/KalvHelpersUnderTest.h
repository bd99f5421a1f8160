// The shared kernel helpers as the C++ build of the kernel source compiles
// them (namespace KalvKernel).
#pragma once
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

using namespace KalvKernel;
