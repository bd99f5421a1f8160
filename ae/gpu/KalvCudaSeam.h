// The one table of CUDA calls the staged renderer and the CUDA pass sequence
// make. The shipping plug-in binds it to the CUDA runtime and the compiled
// launchers (KalvCudaSeamRuntime.cpp); the test build binds it to the fake
// device of platform/cuda (KalvCudaSeamFake.cpp). Exactly one binding is
// linked into a build, so the shipping binary never contains the fake.
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/KalvCudaLaunchers.h"

struct KalvCudaSeam {
  cudaError_t (*cudaGetDevice)(int* device);
  cudaError_t (*cudaSetDevice)(int device);
  cudaError_t (*cudaMalloc)(void** pointer, size_t bytes);
  cudaError_t (*cudaFree)(void* pointer);
  cudaError_t (*cudaMemcpy)(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind);
  cudaError_t (*cudaStreamSynchronize)(cudaStream_t stream);
  const char* (*cudaGetErrorString)(cudaError_t error);
  cudaError_t (*LaunchCudaPass1)(const KalvCudaPass1Buffers&, unsigned int width,
                                 unsigned int height, const KalvPass1Args*, cudaStream_t);
  cudaError_t (*LaunchCudaPass2)(const KalvCudaPass2Buffers&, unsigned int width,
                                 unsigned int height, const KalvPass2Args*, cudaStream_t);
  cudaError_t (*LaunchCudaHalo)(const KalvCudaHaloBuffers&, unsigned int width,
                                unsigned int height, const KalvHaloKernelValues*, cudaStream_t);
  cudaError_t (*LaunchCudaPass3)(const KalvCudaPass3Buffers&, unsigned int width,
                                 unsigned int height, const KalvPass3Args*, cudaStream_t);
  // The GPU-device render names the current device in its status line.
  cudaError_t (*cudaGetDeviceProperties)(cudaDeviceProp* properties, int device);
};

// The binding linked into this build.
const KalvCudaSeam& KalvCuda();
