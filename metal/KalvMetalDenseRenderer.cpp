// The dense staged renderer: one frame of packed float pixels in host memory
// rendered on a process-wide device and queue, through buffers cached for
// the life of the process and grown when a frame needs more.
#include <climits>
#include <cstring>
#include <mutex>

#include "metal/KalvMetal.h"
#include "metal/KalvMetalMessage.h"

namespace {

// Intermediates carry 32 spare pixels per row and 32 spare rows.
constexpr uint64_t kPadding = 32;
constexpr uint64_t kBytesPerPixel = 16;  // four 32-bit floats

// The global is zero-initialized, so the first render finds initialized at 0 and every pointer
// null. The capacities record the sizes the cached buffers were made with; a frame may use less.
struct KalvMetalDenseStagedCache {
  MTLDevice* device;
  MTLCommandQueue* queue;
  KalvMetalContext context;
  MTLBuffer* inputBuffer;   // shared, denseCapacity bytes
  MTLBuffer* outputBuffer;  // shared, denseCapacity bytes
  MTLBuffer* pass1Buffer;   // private, paddedCapacity bytes
  MTLBuffer* pass2Buffer;
  // Made at paddedCapacity, so it fits any frame that the pass buffers fit.
  MTLBuffer* haloHBuffer;   // private, made with the first haloed frame
  MTLBuffer* haloVBuffer;
  uint64_t denseCapacity;
  uint64_t paddedCapacity;
  // Set only after the device, queue and context are all in place.
  unsigned char initialized;
};

KalvMetalDenseStagedCache gKalvMetalDenseStagedCache;
// Lock order: render mutex, then cache mutex.
std::mutex gKalvMetalDenseStagedRenderMutex;  // one render or flush at a time
std::mutex gKalvMetalDenseStagedMutex;        // the cache record

// With the cache mutex held.
void KalvMetalReleaseDenseStagedBuffers() {
  // Zeroing both capacities makes the next frame allocate afresh. The halo buffers are released
  // too, and the next haloed frame makes them again.
  KalvMetalDenseStagedCache& c = gKalvMetalDenseStagedCache;
  KalvReleaseAndClear(c.inputBuffer);
  KalvReleaseAndClear(c.outputBuffer);
  KalvReleaseAndClear(c.pass1Buffer);
  KalvReleaseAndClear(c.pass2Buffer);
  KalvReleaseAndClear(c.haloHBuffer);
  KalvReleaseAndClear(c.haloVBuffer);
  c.denseCapacity = 0;
  c.paddedCapacity = 0;
}

// The extra references one render holds while it works outside the cache
// mutex; dropped on every return.
class RenderReferences {
 public:
  RenderReferences() = default;
  RenderReferences(const RenderReferences&) = delete;
  RenderReferences& operator=(const RenderReferences&) = delete;
  // Releases in the reverse order of holding.
  ~RenderReferences() {
    for (int i = count_ - 1; i >= 0; --i) objects_[i]->release();
  }
  // Retains a non-null object and returns the pointer it was given. A render holds at most eight
  // objects (device, queue, four buffers, two halo buffers), which fills objects_ exactly.
  template <typename T>
  T* Hold(T* object) {
    if (object != nullptr) objects_[count_++] = object->retain();
    return object;
  }

 private:
  NSObject* objects_[8] = {};
  int count_ = 0;
};

}  // namespace

bool Kalv_Metal_Render_Dense_BGRA32F(const KalvotypeKernelParams_t* params, const float* input,
                                     float* output, int32_t width, int32_t height, char* message,
                                     size_t messageSize) {
  // The pool is scoped, so it drains on every return below.
  NSAutoreleasePool pool;
  // Checked before any lock is taken.
  if (width <= 0 || height <= 0 || params == nullptr || input == nullptr || output == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal staged render: invalid arguments");
    return false;
  }
  // Held for the whole render, so a flush or another render waits. The cache mutex is held only
  // while the cache record is read or changed.
  std::lock_guard<std::mutex> renderLock(gKalvMetalDenseStagedRenderMutex);
  KalvMetalDenseStagedCache& cache = gKalvMetalDenseStagedCache;
  RenderReferences held;
  MTLDevice* device = nullptr;
  MTLCommandQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> cacheLock(gKalvMetalDenseStagedMutex);
    // Lazy start on the first frame, or the first frame after a flush. It makes the device, then
    // the queue, then the pipelines, and each failure releases what was made before it.
    if (!cache.initialized) {
      // A failure here leaves the cache as it was, so the next frame retries.
      MTLDevice* newDevice = MTLCreateSystemDefaultDevice();
      if (newDevice == nullptr) {
        KalvMetalWriteMessage(message, messageSize, "Metal staged render: no default Metal device");
        return false;
      }
      MTLCommandQueue* newQueue = newDevice->newCommandQueue();
      if (newQueue == nullptr) {
        newDevice->release();
        KalvMetalWriteMessage(message, messageSize, "Metal staged render: failed to create command queue");
        return false;
      }
      // Setup needs an empty context, so it is zero-filled first. If Setup fails, it has already
      // written its own message.
      KalvMetalContext context;
      std::memset(&context, 0, sizeof context);
      if (!Kalv_Metal_Setup(newDevice, nullptr, &context, message, messageSize)) {
        newQueue->release();
        newDevice->release();
        return false;
      }
      cache.device = newDevice;
      cache.queue = newQueue;
      cache.context = context;
      cache.initialized = 1;
    }
    // These extra references are dropped by held on return. They keep the device and queue alive
    // while the work runs without the cache mutex.
    device = held.Hold(cache.device);
    queue = held.Hold(cache.queue);
  }

  // 64-bit sizes: w x h x 16 overflows 32 bits long before a frame is absurd.
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  const uint64_t pitch = w + kPadding;
  const uint64_t denseSize = w * h * kBytesPerPixel;
  // For 1920 x 1080, pitch is 1952, denseSize is 1920 * 1080 * 16 = 33,177,600 bytes, and
  // paddedSize is 1952 * 1112 * 16 = 34,729,984 bytes.
  const uint64_t paddedSize = pitch * (h + kPadding) * kBytesPerPixel;
  // Any positive halo counts here, unlike the 0.001 threshold elsewhere.
  const bool haloOn = params->haloRadius > 0.0f && params->haloIntensity > 0.0f;
  // The argument blocks take pitches as int.
  if (denseSize == 0 || paddedSize == 0 || device == nullptr || pitch > static_cast<uint64_t>(INT_MAX)) {
    // No buffer is touched when the sizes fail these checks.
    KalvMetalWriteMessage(message, messageSize, "Metal staged render: invalid buffer-cache request");
    return false;
  }

  MTLBuffer* inputBuffer = nullptr;
  MTLBuffer* outputBuffer = nullptr;
  MTLBuffer* pass1Buffer = nullptr;
  MTLBuffer* pass2Buffer = nullptr;
  MTLBuffer* haloHBuffer = nullptr;
  MTLBuffer* haloVBuffer = nullptr;
  {
    std::lock_guard<std::mutex> cacheLock(gKalvMetalDenseStagedMutex);
    // Buffers only grow. After 1920 x 1080, a 1280 x 720 frame reuses them, while a 3840 x 2160
    // frame re-creates them.
    if (cache.paddedCapacity < paddedSize || cache.denseCapacity < denseSize) {
      // Growth re-creates everything at this frame's exact sizes.
      KalvMetalReleaseDenseStagedBuffers();
      cache.inputBuffer = device->newBufferWithLength(denseSize, MTLResourceStorageModeShared);
      cache.outputBuffer = device->newBufferWithLength(denseSize, MTLResourceStorageModeShared);
      cache.pass1Buffer = device->newBufferWithLength(paddedSize, MTLResourceStorageModePrivate);
      cache.pass2Buffer = device->newBufferWithLength(paddedSize, MTLResourceStorageModePrivate);
      // Any failed allocation drops all four buffers and zeroes the capacities, so the next frame
      // tries again from nothing.
      if (cache.inputBuffer == nullptr || cache.outputBuffer == nullptr || cache.pass1Buffer == nullptr ||
          cache.pass2Buffer == nullptr) {
        KalvMetalReleaseDenseStagedBuffers();
        KalvMetalWriteMessage(message, messageSize, "Metal staged render: failed to allocate cached buffers");
        return false;
      }
      cache.denseCapacity = denseSize;
      cache.paddedCapacity = paddedSize;
    }
    // On failure only the halo buffers are cleared. The input, output and pass buffers stay cached
    // for frames without a halo.
    if (haloOn && (cache.haloHBuffer == nullptr || cache.haloVBuffer == nullptr)) {
      if (cache.haloHBuffer == nullptr)
        cache.haloHBuffer = device->newBufferWithLength(cache.paddedCapacity, MTLResourceStorageModePrivate);
      if (cache.haloVBuffer == nullptr)
        cache.haloVBuffer = device->newBufferWithLength(cache.paddedCapacity, MTLResourceStorageModePrivate);
      if (cache.haloHBuffer == nullptr || cache.haloVBuffer == nullptr) {
        KalvReleaseAndClear(cache.haloHBuffer);
        KalvReleaseAndClear(cache.haloVBuffer);
        KalvMetalWriteMessage(message, messageSize, "Metal staged render: failed to allocate cached halo buffers");
        return false;
      }
    }
    // Taken under the cache mutex, the same way as the device and queue above.
    inputBuffer = held.Hold(cache.inputBuffer);
    outputBuffer = held.Hold(cache.outputBuffer);
    pass1Buffer = held.Hold(cache.pass1Buffer);
    pass2Buffer = held.Hold(cache.pass2Buffer);
    if (haloOn) {
      haloHBuffer = held.Hold(cache.haloHBuffer);
      haloVBuffer = held.Hold(cache.haloVBuffer);
    }
  }

  // Only this frame's dense bytes are copied; the rest of a larger cached buffer is left as it
  // was.
  std::memcpy(inputBuffer->contents(), input, static_cast<size_t>(denseSize));

  KalvMetalPassSequence sequence;
  // Zero-filled, so the halo fields stay null and zero when the halo is off.
  std::memset(&sequence, 0, sizeof sequence);
  // Row lengths in pixels: the intermediates use the padded pitch, and the input and output use
  // the frame width.
  const int padded = static_cast<int>(pitch);
  const int dense = width;
  sequence.pass1Buffers[0] = inputBuffer;
  sequence.pass1Buffers[1] = pass1Buffer;
  sequence.pass2Buffers[0] = pass1Buffer;
  sequence.pass2Buffers[1] = pass2Buffer;
  if (haloOn) {
    sequence.haloHBuffers[0] = pass2Buffer;
    sequence.haloHBuffers[1] = haloHBuffer;
    sequence.haloVBuffers[0] = haloHBuffer;
    sequence.haloVBuffers[1] = haloVBuffer;
  }
  sequence.pass3Buffers[0] = pass2Buffer;
  sequence.pass3Buffers[1] = inputBuffer;
  // With the halo off, the pass-2 result fills the halo slot of Pass 3.
  sequence.pass3Buffers[2] = haloOn ? haloVBuffer : pass2Buffer;
  sequence.pass3Buffers[3] = outputBuffer;
  // Every pass is dispatched over the frame size only, so the padding never forms part of the
  // grid.
  sequence.gridWidth = sequence.pass3GridWidth = static_cast<uint32_t>(width);
  sequence.gridHeight = sequence.pass3GridHeight = static_cast<uint32_t>(height);
  const unsigned uw = static_cast<unsigned>(width), uh = static_cast<unsigned>(height);
  // Pass 1 reads the dense input and writes a padded intermediate; Pass 2 reads and writes padded
  // buffers.
  KalvBuildPass1Args(params, dense, padded, uw, uh, &sequence.pass1Args);
  KalvBuildPass2Args(params, padded, padded, uw, uh, &sequence.pass2Args);
  if (haloOn) {
    // The two value sets differ only in the pair 1, 0 for horizontal and 0, 1 for vertical.
    sequence.haloHValues = KalvHaloKernelValues{padded, padded, params->in16f, uw, uh, 1.0f, 0.0f, params->haloRadius};
    sequence.haloVValues = KalvHaloKernelValues{padded, padded, params->in16f, uw, uh, 0.0f, 1.0f, params->haloRadius};
  }
  // The pitches follow the Pass 3 buffer order: padded pass-2 result, dense source, padded halo
  // result, dense destination.
  KalvBuildPass3Args(params, padded, dense, padded, dense, uw, uh, &sequence.pass3Args);
  sequence.haloEnabled = haloOn ? 1 : 0;

  // wait is true, so the output buffer holds the finished frame before it is copied. On failure,
  // output is left untouched.
  if (!Kalv_Metal_Dispatch_Sequence(&cache.context, queue, &sequence, true, message, messageSize))
    return false;
  std::memcpy(output, outputBuffer->contents(), static_cast<size_t>(denseSize));
  return true;
}

// Takes both mutexes in the documented order, so it waits for any running render. Afterwards the
// cache is zero again, and the next render rebuilds the device, queue, pipelines and buffers.
void Kalv_Metal_Flush_Dense_BGRA32F_Cache() {
  std::lock_guard<std::mutex> renderLock(gKalvMetalDenseStagedRenderMutex);
  std::lock_guard<std::mutex> cacheLock(gKalvMetalDenseStagedMutex);
  KalvMetalDenseStagedCache& cache = gKalvMetalDenseStagedCache;
  // Nothing is created before the first render, so there is nothing to release.
  if (!cache.initialized) return;
  KalvMetalReleaseDenseStagedBuffers();
  Kalv_Metal_Setdown(&cache.context);
  KalvReleaseAndClear(cache.queue);
  KalvReleaseAndClear(cache.device);
  std::memset(&cache, 0, sizeof cache);
}
