// The host's CUDA device: fake allocations, or tokens for the shipping plug-in.
#include "hosts/ae/gpu/KalvAeGpuBackends.h"
#include "platform/cuda/KalvFakeCuda.h"

namespace KalvAeHost {
namespace {

class CudaBackend final : public GpuBackend {
 public:
  explicit CudaBackend(CudaWorlds worlds) : worlds_(worlds) {}
  A_long Framework() const override { return PF_GPU_Framework_CUDA; }
  std::string Name() const override { return "cuda"; }
  void FillDeviceInfo(PF_GPUDeviceInfo* info) override {
    info->device_framework = PF_GPU_Framework_CUDA;
    info->compatibleB = 1;
    info->command_queuePV = &streamToken_;  // the host's stream
  }
  void* Allocate(size_t bytes) override {
    if (worlds_ == CudaWorlds::Tokens) return new char[1];
    void* p = nullptr;
    return KalvFakeCuda::Malloc(&p, bytes) == cudaSuccess ? p : nullptr;
  }
  void Free(void* memory) override {
    if (worlds_ == CudaWorlds::Tokens) {
      delete[] static_cast<char*>(memory);
      return;
    }
    KalvFakeCuda::Free(memory);
  }
  // Tokens carry no pixels: there is nothing to copy into them.
  bool Upload(void* memory, const void* host, size_t bytes) override {
    return worlds_ == CudaWorlds::Tokens ||
           KalvFakeCuda::Memcpy(memory, host, bytes, cudaMemcpyHostToDevice) == cudaSuccess;
  }
  bool Finish() override {
    return worlds_ == CudaWorlds::Tokens || KalvFakeCuda::StreamSynchronize(nullptr) == cudaSuccess;
  }
  bool Download(const void* memory, void* host, size_t bytes) override {
    return worlds_ == CudaWorlds::FakeDevice &&
           KalvFakeCuda::Memcpy(host, memory, bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
  }

 private:
  CudaWorlds worlds_;
  char streamToken_ = 0;
};

}  // namespace

std::unique_ptr<GpuBackend> MakeCudaBackend(CudaWorlds worlds, std::string*) {
  return std::make_unique<CudaBackend>(worlds);
}

}  // namespace KalvAeHost
