// The host's Metal device: the system default device and one command queue
// of the host's own; GPU worlds are shared-storage Metal buffers. Before a
// world's buffer goes, or its pixels are read, the host waits for the work
// committed on its queue, as a real host orders its releases.
#include "hosts/ae/gpu/KalvAeGpuBackends.h"

#include <cstring>

#include "platform/metal/KalvMetalStandIn.h"

namespace KalvAeHost {
namespace {

class MetalBackend final : public GpuBackend {
 public:
  MetalBackend(MTLDevice* device, MTLCommandQueue* queue) : device_(device), queue_(queue) {}
  ~MetalBackend() override {
    WaitForQueue();
    queue_->release();
    device_->release();
  }
  A_long Framework() const override { return PF_GPU_Framework_METAL; }
  std::string Name() const override { return "metal"; }
  void FillDeviceInfo(PF_GPUDeviceInfo* info) override {
    info->device_framework = PF_GPU_Framework_METAL;
    info->compatibleB = 1;
    info->devicePV = device_;
    info->command_queuePV = queue_;
  }
  void* Allocate(size_t bytes) override { return device_->newBufferWithLength(bytes, MTLResourceStorageModeShared); }
  void Free(void* memory) override {
    if (memory == nullptr) return;
    WaitForQueue();
    static_cast<MTLBuffer*>(memory)->release();
  }
  bool Upload(void* memory, const void* host, size_t bytes) override {
    MTLBuffer* buffer = static_cast<MTLBuffer*>(memory);
    if (buffer == nullptr || buffer->contents() == nullptr || buffer->length() < bytes) return false;
    WaitForQueue();
    std::memcpy(buffer->contents(), host, bytes);
    return true;
  }
  bool Download(const void* memory, void* host, size_t bytes) override {
    const MTLBuffer* buffer = static_cast<const MTLBuffer*>(memory);
    if (buffer == nullptr || buffer->length() < bytes) return false;
    WaitForQueue();
    const void* contents = buffer->contents();
    if (contents == nullptr) return false;
    std::memcpy(host, contents, bytes);
    return true;
  }
  bool Finish() override {
    WaitForQueue();
    return true;
  }

 private:
  // An empty command buffer committed behind everything else on the queue
  // completes last: waiting for it waits for the queue.
  void WaitForQueue() const {
    NSAutoreleasePool pool;
    MTLCommandBuffer* marker = queue_->commandBuffer();
    if (marker == nullptr) return;
    marker->commit();
    marker->waitUntilCompleted();
  }

  MTLDevice* device_;
  MTLCommandQueue* queue_;
};

}  // namespace

std::unique_ptr<GpuBackend> MakeMetalBackend(std::string* error) {
  MTLDevice* device = MTLCreateSystemDefaultDevice();
  if (device == nullptr) {
    if (error) *error = "no Metal device";
    return nullptr;
  }
  MTLCommandQueue* queue = device->newCommandQueue();
  if (queue == nullptr) {
    device->release();
    if (error) *error = "no Metal command queue";
    return nullptr;
  }
  return std::make_unique<MetalBackend>(device, queue);
}

}  // namespace KalvAeHost
