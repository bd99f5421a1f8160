// The GPU-device commands on macOS: a Metal context per host device, kept
// in a host handle as the device's GPU data, and the pass sequence run on
// the host's own command queue over GPU worlds. GPUDeviceSetup,
// GPUDeviceSetdown and SmartRenderGPU (KalvAeHandlers.h) are these in the
// macOS bundle. The bundle does not announce GPU rendering, so hosts send
// these commands only when asked to by a test.
#pragma once

#include "ae/gpu/GpuPassPlan.h"
#include "platform/aesdk/AeSdk.h"

// The plan's passes encoded on the host's queue, not waited for (the host
// orders its own work after them). 512 for a framework other than Metal or
// a failure to encode or commit.
PF_Err RunMetalPassSequence(PF_OutData* out_data, const PF_GPUDeviceInfo& info, A_long framework,
                            A_u_long device_index, const void* gpu_data, const GpuPassPlan& plan);

// "[Kalvotype][Metal] " and the formatted text (up to 2048 bytes) in the log.
void MetalLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
