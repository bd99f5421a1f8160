// The shipping binding: the CUDA runtime and the launchers compiled by nvcc.
#include "ae/gpu/KalvCudaSeam.h"

const KalvCudaSeam& KalvCuda() {
  static const KalvCudaSeam seam = {
      ::cudaGetDevice,   ::cudaSetDevice,         ::cudaMalloc,
      ::cudaFree,        ::cudaMemcpy,            ::cudaStreamSynchronize,
      ::cudaGetErrorString,
      ::LaunchCudaPass1, ::LaunchCudaPass2,       ::LaunchCudaHalo,
      ::LaunchCudaPass3,
      ::cudaGetDeviceProperties,
  };
  return seam;
}
