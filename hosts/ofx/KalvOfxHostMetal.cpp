#include "hosts/ofx/KalvOfxHostMetal.h"

#include <cstdlib>
#include <cstring>

namespace KalvOfxHost {

MetalQueue::MetalQueue(MTLDevice* device) {
  // A given device is retained, so the caller keeps its own reference; with no device the queue
  // stays null.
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
  // Tight pitch is width × 16 bytes (four floats), e.g. 100 wide gives 1600. The default length
  // uses |pitch|, so pitch −1600 over 50 rows still gives 80000 bytes.
  const long long width = static_cast<long long>(bounds.x2) - bounds.x1;
  const long long height = static_cast<long long>(bounds.y2) - bounds.y1;
  const int pitch = rowBytes != 0 ? rowBytes : static_cast<int>(width * 16);
  const uint64_t length =
      bufferLength != 0 ? bufferLength : static_cast<uint64_t>(std::llabs(static_cast<long long>(pitch)) * height);
  MTLBuffer* buffer = device != nullptr ? device->newBufferWithLength(length, MTLResourceStorageModeShared) : nullptr;
  auto image = MakeGpuImage(host, tag, bounds, pitch, buffer);
  if (buffer != nullptr) {
    // The deleter calls release, so the buffer lives as long as any copy of gpuBuffer.
    image->gpuBuffer = std::shared_ptr<void>(buffer, [](void* owned) { static_cast<MTLBuffer*>(owned)->release(); });
  }
  return image;
}

namespace {

// Where row y of a picture (0 = top) lies in the image's floats; false when
// the image cannot hold its bounds.
struct PictureRows {
  size_t width = 0;
  size_t height = 0;
  size_t pitch = 0; // floats between rows
  bool fits(const Image& image) {
    const long long w = static_cast<long long>(image.bounds.x2) - image.bounds.x1;
    const long long h = static_cast<long long>(image.bounds.y2) - image.bounds.y1;
    // Row bytes must be a positive multiple of 16 holding a full row. The buffer must reach the
    // end of the top row: for 4×3 with row bytes 64 that is ((3−1)×16+16)×4 = 192 bytes.
    if (w < 1 || h < 1 || image.rowBytes < w * 16 || image.rowBytes % 16 != 0) return false;
    width = size_t(w);
    height = size_t(h);
    pitch = size_t(image.rowBytes) / 4;
    return MetalImageFloats(image) != nullptr && MetalImageLength(image) >= ((height - 1) * pitch + width * 4) * 4;
  }
  // Picture row 0 is the top, stored last: for height 3, y=0 starts at float 2×pitch.
  size_t imageRow(size_t y) const { return (height - 1 - y) * pitch; }
};

} // namespace

bool WritePictureToMetalImage(const Image& image, const float* picture) {
  PictureRows rows;
  if (!rows.fits(image)) return false;
  float* floats = MetalImageFloats(image);
  for (size_t y = 0; y < rows.height; ++y) {
    // Only width×16 bytes per row are copied; row padding is left untouched.
    std::memcpy(floats + rows.imageRow(y), picture + y * rows.width * 4, rows.width * 16);
  }
  return true;
}

bool ReadPictureFromMetalImage(const Image& image, float* picture) {
  PictureRows rows;
  if (!rows.fits(image)) return false;
  const float* floats = MetalImageFloats(image);
  for (size_t y = 0; y < rows.height; ++y) {
    std::memcpy(picture + y * rows.width * 4, floats + rows.imageRow(y), rows.width * 16);
  }
  return true;
}

float* MetalImageFloats(const Image& image) {
  return image.gpuBuffer ? static_cast<float*>(static_cast<MTLBuffer*>(image.gpuBuffer.get())->contents()) : nullptr;
}

uint64_t MetalImageLength(const Image& image) {
  return image.gpuBuffer ? static_cast<MTLBuffer*>(image.gpuBuffer.get())->length() : 0;
}

std::vector<KalvMetalStandIn::DispatchRecord> MetalDispatches() {
  // Waits for queued work so the log holds every dispatch issued so far.
  KalvMetalStandIn::WaitIdle();
  return KalvMetalStandIn::DispatchLog();
}

void ClearMetalRecord() { KalvMetalStandIn::ClearLogs(); }

} // namespace KalvOfxHost
