// The GPU-device render on CUDA: the host's stream, the CUDA pass sequence,
// no synchronisation (the host owns the stream).
#include <cstdio>

#include "ae/KalvRenderStatus.h"
#include "ae/gpu/CudaPassSequence.h"
#include "ae/gpu/KalvCudaSeam.h"
#include "ae/gpu/SmartRenderGPU.h"

PF_Err DispatchCudaGpuPassPlan(const PF_GPUDeviceInfo& info, A_u_long deviceIndex, const GpuPassPlan& plan) {
  char detail[256 + 1] = {};
  int device = -1;
  cudaDeviceProp properties{};
  if (KalvCuda().cudaGetDevice(&device) == cudaSuccess &&
      KalvCuda().cudaGetDeviceProperties(&properties, device) == cudaSuccess) {
    std::snprintf(detail, sizeof detail, "%s", properties.name);
  } else {
    std::snprintf(detail, sizeof detail, "device #%lu", static_cast<unsigned long>(deviceIndex));
  }
  SetRenderStatusText("CUDA", detail);
  return RunCudaPassSequence(plan, static_cast<cudaStream_t>(info.command_queuePV));
}
