// KALV_KERNEL_LIBRARY names another build of the C++ kernel library, which
// only the cpu back end of the pass runner loads. A road that runs other
// kernels (the OpenCL build, or the OpenFX bundle's own library) says so, so
// that nobody takes its picture for one of the named build's.
#pragma once

#include <string>

// The line to print for a road that does not use the variable, or an empty
// text when the variable is unset or empty. `road` names the road as the
// command line chose it ("--backend opencl"), `runs` what it runs instead.
std::string KalvUnusedKernelLibraryNote(const std::string& road, const std::string& runs);
