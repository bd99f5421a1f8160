// The test build's binding: the fake CUDA device (platform/cuda).
#include "ae/gpu/KalvCudaSeam.h"
#include "platform/cuda/KalvFakeCuda.h"

const KalvCudaSeam& KalvCuda() {
  static const KalvCudaSeam seam = {
      KalvFakeCuda::GetDevice,   KalvFakeCuda::SetDevice,   KalvFakeCuda::Malloc,
      KalvFakeCuda::Free,        KalvFakeCuda::Memcpy,      KalvFakeCuda::StreamSynchronize,
      KalvFakeCuda::GetErrorString,
      KalvFakeCuda::LaunchPass1, KalvFakeCuda::LaunchPass2, KalvFakeCuda::LaunchHalo,
      KalvFakeCuda::LaunchPass3,
  };
  return seam;
}
