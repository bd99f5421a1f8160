// KALV_KERNEL_LIBRARY names another build of the C++ kernel library, which
// the cpu back end of the pass runner loads. A road that runs other kernels
// (the OpenCL build, or the OpenFX bundle's own library) says so, so that
// nobody takes its picture for one of the named build's.
#pragma once

#include <string>

#include "KalvRenderOptions.h"

// The line to print for the road the command line chose, or an empty text
// when that road loads the variable's library or the variable is unset or
// empty.
std::string KalvUnusedKernelLibraryNote(KalvRenderBackend backend, KalvRenderVia via);
