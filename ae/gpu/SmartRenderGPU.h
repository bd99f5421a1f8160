// The GPU-device render's dispatch by framework.
#pragma once

#include "ae/gpu/GpuPassPlan.h"
#include "platform/aesdk/AeSdk.h"

PF_Err DispatchGpuPassPlan(PF_OutData* out_data, const PF_GPUDeviceInfo& info, A_long framework,
                           A_u_long deviceIndex, const void* gpuData, const GpuPassPlan& plan);

// CUDA: the status line names the device, then the CUDA pass sequence runs
// on the host's stream (the device information's command queue).
PF_Err DispatchCudaGpuPassPlan(const PF_GPUDeviceInfo& info, A_u_long deviceIndex, const GpuPassPlan& plan);
