// The pass sequence on the host's OpenCL queue with the device's kernels:
// arguments set right before each enqueue, a flush at the end, no wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ae/gpu/GpuDeviceData.h"
#include "ae/gpu/GpuPassPlan.h"

struct OpenCLDispatch {
  const KalvotypeKernelParams_t* params;
  OpenCLGpuData* gpuData;
  cl_command_queue queue;
  cl_mem input, pass1, pass2, haloH, haloV, output;
  int32_t inputPitch, outputPitch, pass1Pitch, pass2Pitch, haloHPitch, haloVPitch;
  int32_t width, height;
  bool halo;
  size_t localSize[2];   // 16 x 16
  size_t globalSize[2];  // width and height rounded up to multiples of 16
};

// gpuData is the device's handle from set-up.
PF_Err DispatchOpenCL(const PF_GPUDeviceInfo& info, const void* gpuData, const GpuPassPlan& plan);
PF_Err RunOpenCLPassSequence(const OpenCLDispatch& dispatch, cl_int* firstError);

// One 4-byte (or 16-byte) argument at index; the index advances only when
// the argument was set.
bool SetOpenCLScalarArg(cl_kernel kernel, cl_uint* index, size_t bytes, const void* value, cl_int* firstError,
                        PF_Err* result);
bool EnqueueOpenCLKernel(const OpenCLDispatch& dispatch, cl_kernel kernel, const char* step, cl_int* firstError,
                         PF_Err* result);
