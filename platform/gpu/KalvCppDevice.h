// C++ back end: the kernel library's entries run as row bands on a thread pool,
// reading and writing host memory in place.
#pragma once

#include <memory>
#include <string>

#include "platform/gpu/KalvDevice.h"

// threadCount 0 = every hardware thread.
std::unique_ptr<KalvDevice> KalvCreateCppDevice(const std::string& libraryPath,
                                                unsigned threadCount, KalvStatus* status);
