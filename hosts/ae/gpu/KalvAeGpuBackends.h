// The stand-in host's GPU devices, one per framework: what a device
// information record says, and the device memory behind GPU worlds, held as
// an opaque handle (a cl_mem, an ID3D12Resource*, a CUDA device pointer).
// The macOS build adds its Metal device the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/aesdk/AeSdk.h"

namespace KalvAeHost {

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  virtual A_long Framework() const = 0;  // PF_GPU_Framework_*
  virtual std::string Name() const = 0;
  virtual void FillDeviceInfo(PF_GPUDeviceInfo* info) = 0;
  // Device memory of exactly bytes; null on failure.
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Free(void* memory) = 0;
  virtual bool Upload(void* memory, const void* host, size_t bytes) = 0;
  // Waits for the device's queued work first.
  virtual bool Download(const void* memory, void* host, size_t bytes) = 0;
  // Waits until the work queued so far has run.
  virtual bool Finish() = 0;
};

// PoCL (or any OpenCL platform): a GPU device when there is one, else any.
std::unique_ptr<GpuBackend> MakeOpenCLBackend(std::string* error);
// The Direct3D 12 stand-in: device, compute queue and default-heap buffers.
std::unique_ptr<GpuBackend> MakeDirectXBackend(std::string* error);
// CUDA. With the fake device (a test build of the plug-in) worlds are fake
// allocations; without it (the shipping plug-in, no driver here) they are
// distinct non-null tokens no call can use.
enum class CudaWorlds { FakeDevice, Tokens };
std::unique_ptr<GpuBackend> MakeCudaBackend(CudaWorlds worlds, std::string* error);
// Metal on the stand-in: the system default device, a queue of the host's
// own, worlds as shared buffers.
std::unique_ptr<GpuBackend> MakeMetalBackend(std::string* error);

}  // namespace KalvAeHost
