#include "hosts/ofx/KalvOfxHostMetal.h"

#include <cstdlib>
#include <cstring>

namespace KalvOfxHost {

MetalQueue::MetalQueue(MTLDevice* device) {
  device_ = device != nullptr ? KalvRetain(device) : MTLCreateSystemDefaultDevice();
  if (device_ != nullptr) queue_ = device_->newCommandQueue();
}

MetalQueue::~MetalQueue() {
  // Nothing of ours may still run on the queue when it goes.
  KalvMetalStandIn::WaitIdle();
  KalvReleaseAndClear(queue_);
  KalvReleaseAndClear(device_);
}

std::shared_ptr<Image> MakeMetalImage(Host& host, const std::string& tag, const OfxRectI& bounds, MTLDevice* device,
                                      int rowBytes, uint64_t bufferLength) {
  const long long width = static_cast<long long>(bounds.x2) - bounds.x1;
  const long long height = static_cast<long long>(bounds.y2) - bounds.y1;
  const int pitch = rowBytes != 0 ? rowBytes : static_cast<int>(width * 16);
  const uint64_t length =
      bufferLength != 0 ? bufferLength : static_cast<uint64_t>(std::llabs(static_cast<long long>(pitch)) * height);
  MTLBuffer* buffer = device != nullptr ? device->newBufferWithLength(length, MTLResourceStorageModeShared) : nullptr;
  auto image = MakeGpuImage(host, tag, bounds, pitch, buffer);
  if (buffer != nullptr) {
    image->gpuBuffer = std::shared_ptr<void>(buffer, [](void* owned) { static_cast<MTLBuffer*>(owned)->release(); });
  }
  return image;
}

float* MetalImageFloats(const Image& image) {
  return image.gpuBuffer ? static_cast<float*>(static_cast<MTLBuffer*>(image.gpuBuffer.get())->contents()) : nullptr;
}

uint64_t MetalImageLength(const Image& image) {
  return image.gpuBuffer ? static_cast<MTLBuffer*>(image.gpuBuffer.get())->length() : 0;
}

std::vector<KalvMetalStandIn::DispatchRecord> MetalDispatches() {
  KalvMetalStandIn::WaitIdle();
  return KalvMetalStandIn::DispatchLog();
}

void ClearMetalRecord() { KalvMetalStandIn::ClearLogs(); }

} // namespace KalvOfxHost
