// The test build's binding: the fake CUDA device (platform/cuda).
#include "ae/gpu/KalvCudaSeam.h"
#include "platform/cuda/KalvFakeCuda.h"

#include <cstdio>

namespace {
// The fake device's name; fails as the device query fails.
cudaError_t FakeDeviceProperties(cudaDeviceProp* properties, int device) {
  int current = -1;
  const cudaError_t err = KalvFakeCuda::GetDevice(&current);
  if (err != cudaSuccess) return err;
  if (properties == nullptr || device != current) return cudaErrorInvalidValue;
  *properties = cudaDeviceProp{};
  std::snprintf(properties->name, sizeof properties->name, "Kalvotype fake CUDA device %d", device);
  return cudaSuccess;
}
}  // namespace

const KalvCudaSeam& KalvCuda() {
  static const KalvCudaSeam seam = {
      KalvFakeCuda::GetDevice,   KalvFakeCuda::SetDevice,   KalvFakeCuda::Malloc,
      KalvFakeCuda::Free,        KalvFakeCuda::Memcpy,      KalvFakeCuda::StreamSynchronize,
      KalvFakeCuda::GetErrorString,
      KalvFakeCuda::LaunchPass1, KalvFakeCuda::LaunchPass2, KalvFakeCuda::LaunchHalo,
      KalvFakeCuda::LaunchPass3,
      FakeDeviceProperties,
  };
  return seam;
}
