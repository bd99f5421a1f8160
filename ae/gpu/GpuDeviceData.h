// What GPU device set-up keeps per device (gpu_data), and reaching a host
// handle's memory.
#pragma once

#include <cstdint>

#include "ae/gpu/OpenCLCalls.h"
#include "platform/aesdk/AeSdk.h"

struct OpenCLGpuData {
  cl_kernel pass1Kernel;
  cl_kernel pass2Kernel;
  cl_kernel haloKernel;
  cl_kernel pass3Kernel;
  int32_t isIntel;  // 1 when the vendor name contains "intel" in any case
};

// A host handle points at its block's address (null when it has no memory).
inline void* HandleMemory(const void* handle) {
  return handle != nullptr ? *static_cast<void* const*>(handle) : nullptr;
}

// Sets the display-error flag, writes "Not able to acquire AEFX Suite." into
// the host's error text and throws host error 13.
[[noreturn]] void ThrowAefxSuiteMissing(PF_InData* in_data, PF_OutData* out_data);
