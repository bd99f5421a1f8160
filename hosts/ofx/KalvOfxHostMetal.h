// The stand-in host's Metal side: a device and command queue it hands to
// Metal renders, images whose data is a Metal buffer, and what the renders
// dispatched on the queue.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts/ofx/KalvOfxHost.h"
#include "platform/metal/KalvMetalStandInControl.h"

namespace KalvOfxHost {

// A command queue on a device (the system default when none is given),
// owned by this object and released with it.
class MetalQueue {
public:
  explicit MetalQueue(MTLDevice* device = nullptr);
  ~MetalQueue();
  MetalQueue(const MetalQueue&) = delete;
  MetalQueue& operator=(const MetalQueue&) = delete;

  // Null when the device or the queue could not be had.
  MTLCommandQueue* queue() const { return queue_; }
  MTLDevice* device() const { return device_; }

private:
  MTLDevice* device_ = nullptr;
  MTLCommandQueue* queue_ = nullptr;
};

// A float RGBA image over `bounds` whose data property is a shared Metal
// buffer on `device`, zero-filled. Row bytes 0 means tight rows; a buffer
// length of 0 means exactly |row bytes| x height, anything else that length
// (a host handing a short buffer). As in every OpenFX image, the bottom row
// (bounds y1) is at the buffer start and each row above it row bytes further.
std::shared_ptr<Image> MakeMetalImage(Host& host, const std::string& tag, const OfxRectI& bounds, MTLDevice* device,
                                      int rowBytes = 0, uint64_t bufferLength = 0);

// A picture as files and the pass runner hold it (float RGBA, top row first,
// rows packed) into a Metal image of its size, bottom row first; and back.
// False, touching nothing, when the image has no buffer or its buffer or row
// bytes cannot hold bounds-sized rows.
bool WritePictureToMetalImage(const Image& image, const float* picture);
bool ReadPictureFromMetalImage(const Image& image, float* picture);

// The CPU view of a Metal image's buffer, as floats from its first byte.
float* MetalImageFloats(const Image& image);
uint64_t MetalImageLength(const Image& image);

// The dispatches that ran since the last ClearMetalRecord, in order, with
// their value records.
std::vector<KalvMetalStandIn::DispatchRecord> MetalDispatches();
void ClearMetalRecord();

// The value record of a dispatch as the kernel's argument type.
template <typename T>
T DispatchValues(const KalvMetalStandIn::DispatchRecord& record) {
  T values{};
  if (record.values.size() >= sizeof(T)) std::memcpy(&values, record.values.data(), sizeof(T));
  return values;
}

} // namespace KalvOfxHost
