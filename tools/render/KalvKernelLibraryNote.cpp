/*
 * Warns that KALV_KERNEL_LIBRARY is being ignored, naming the chosen option and what it runs
 * instead; the text is empty for the C++ back end or an unset variable.
 */
#include "KalvKernelLibraryNote.h"

#include <cstdlib>

std::string KalvUnusedKernelLibraryNote(KalvRenderBackend backend, KalvRenderVia via) {
    const char* value = std::getenv("KALV_KERNEL_LIBRARY");
    if (value == nullptr || value[0] == '\0') return std::string();
    std::string road, runs;
    // The OpenFX road is tested first, so it takes precedence whatever back end is also given.
    if (via == KalvRenderVia::Ofx) {
        road = "--via ofx";
        runs = "the kernel library in the OpenFX bundle";
    } else if (backend == KalvRenderBackend::OpenCL) {
        road = "--backend opencl";
        runs = "the OpenCL build of the kernels";
    } else {
        return std::string();
    }
    return "KALV_KERNEL_LIBRARY is not used with " + road + ", which runs " + runs;
}
