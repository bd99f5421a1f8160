// The host's CUDA device: fake allocations, or tokens for the shipping plug-in.
// With the fake device the host owns a stream of its own, as After Effects
// does, and makes its copies and waits on it; the effect must queue its work
// there too.
#include "hosts/ae/gpu/KalvAeGpuBackends.h"
#include "platform/cuda/KalvFakeCuda.h"

namespace KalvAeHost {
namespace {

class CudaBackend final : public GpuBackend {
 public:
  explicit CudaBackend(CudaWorlds worlds) : worlds_(worlds) {}
  ~CudaBackend() override {
    if (stream_ != nullptr) KalvFakeCuda::StreamDestroy(stream_);
  }
  // False when the fake device gives no stream.
  bool Start() {
    return worlds_ == CudaWorlds::Tokens || KalvFakeCuda::StreamCreate(&stream_) == cudaSuccess;
  }
  A_long Framework() const override { return PF_GPU_Framework_CUDA; }
  std::string Name() const override { return "cuda"; }
  void FillDeviceInfo(PF_GPUDeviceInfo* info) override {
    info->device_framework = PF_GPU_Framework_CUDA;
    info->compatibleB = 1;
    info->command_queuePV = Stream();  // the host's stream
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
           KalvFakeCuda::MemcpyAsync(memory, host, bytes, cudaMemcpyHostToDevice, stream_) == cudaSuccess;
  }
  bool Finish() override {
    return worlds_ == CudaWorlds::Tokens || KalvFakeCuda::StreamSynchronize(stream_) == cudaSuccess;
  }
  bool Download(const void* memory, void* host, size_t bytes) override {
    return worlds_ == CudaWorlds::FakeDevice &&
           KalvFakeCuda::MemcpyAsync(host, memory, bytes, cudaMemcpyDeviceToHost, stream_) == cudaSuccess;
  }

 private:
  void* Stream() { return worlds_ == CudaWorlds::Tokens ? static_cast<void*>(&streamToken_) : stream_; }

  CudaWorlds worlds_;
  cudaStream_t stream_ = nullptr;
  char streamToken_ = 0;
};

}  // namespace

std::unique_ptr<GpuBackend> MakeCudaBackend(CudaWorlds worlds, std::string* error) {
  auto backend = std::make_unique<CudaBackend>(worlds);
  if (!backend->Start()) {
    if (error) *error = "the fake CUDA device gave the host no stream";
    return nullptr;
  }
  return backend;
}

}  // namespace KalvAeHost
