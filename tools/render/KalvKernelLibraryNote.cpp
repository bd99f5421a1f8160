#include "KalvKernelLibraryNote.h"

#include <cstdlib>

std::string KalvUnusedKernelLibraryNote(const std::string& road, const std::string& runs) {
    const char* value = std::getenv("KALV_KERNEL_LIBRARY");
    if (value == nullptr || value[0] == '\0') return std::string();
    return "KALV_KERNEL_LIBRARY is not used with " + road + ", which runs " + runs + "; only the cpu back end loads it";
}
