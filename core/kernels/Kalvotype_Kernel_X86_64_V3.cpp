// The C++ flavour of the kernel source built for x86-64-v3 (compiled with
// -march=x86-64-v3; contraction stays off, so the results are the
// baseline's bits). Its entries are <Kernel>_X86_64_V3.
#define KALV_CPP_ISA X86_64_V3
#include "core/kernels/Kalvotype_Kernel.cpp"
