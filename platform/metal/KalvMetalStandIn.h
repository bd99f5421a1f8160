// Metal stand-in: devices, command queues, command buffers, compute and blit
// encoders, buffers, libraries, functions and compute pipeline states, with
// the names and ownership rules of the published Metal API.
//
// A library is a shared object loaded from a file URL (the C++ flavour of the
// kernels): a function is the exported entry of that name, and its binding
// layout comes from the entry's "<name>_Layout" export. Work recorded in a
// command buffer runs after commit, in commit order, on an executor thread;
// each dispatch runs its whole grid (thread groups times group size) in row
// bands on a thread pool. A dispatch that leaves one of its buffer indices
// unbound, binds a value record smaller than the layout says, uses a pipeline
// or buffer of another device than its queue's, or (for the Kalvotype
// kernels) addresses bytes outside a bound buffer, fails its command buffer
// with an error, as the validation layer would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/metal/KalvFoundationStandIn.h"

enum : uint64_t {
  MTLResourceStorageModeShared = 0,
  MTLResourceStorageModePrivate = 1u << 5,
  MTLResourceStorageModeMask = 0xf0,
};

enum MTLCommandBufferStatus : int {
  MTLCommandBufferStatusNotEnqueued = 0,
  MTLCommandBufferStatusEnqueued = 1,
  MTLCommandBufferStatusCommitted = 2,
  MTLCommandBufferStatusScheduled = 3,
  MTLCommandBufferStatusCompleted = 4,
  MTLCommandBufferStatusError = 5,
};

struct MTLSize {
  uint64_t width;
  uint64_t height;
  uint64_t depth;
};
inline MTLSize MTLSizeMake(uint64_t width, uint64_t height, uint64_t depth) {
  return MTLSize{width, height, depth};
}

class MTLCommandQueue;
class MTLBuffer;
class MTLLibrary;
class MTLFunction;
class MTLComputePipelineState;
class MTLCommandBuffer;
struct KalvKernelModule;

class KALV_MTL_API MTLDevice : public NSObject {
 public:
  // Owned by the device.
  NSString* name() const { return name_; }
  uint64_t registryID() const { return registryID_; }

  // Owned results (nil on failure).
  MTLCommandQueue* newCommandQueue();
  // Shared buffers start zeroed; private ones hold no defined values and
  // have no CPU address (contents() is null). A zero length gives nil.
  MTLBuffer* newBufferWithLength(uint64_t length, uint64_t options);
  MTLBuffer* newBufferWithBytes(const void* bytes, uint64_t length, uint64_t options);
  MTLLibrary* newLibraryWithURL(NSURL* url, NSError** error);
  MTLComputePipelineState* newComputePipelineStateWithFunction(MTLFunction* function,
                                                                NSError** error);

 private:
  MTLDevice(const char* name, uint64_t registryID);
  ~MTLDevice() override;
  MTLBuffer* NewBuffer(uint64_t length, uint64_t options, bool withBytes);
  NSString* name_;
  uint64_t registryID_;
  friend MTLDevice* MTLCreateSystemDefaultDevice();
  friend struct KalvMetalStandInAccess;
};

// Owned reference to the system's default device (the same device every
// call), nil when the system has none.
KALV_MTL_API MTLDevice* MTLCreateSystemDefaultDevice();

class KALV_MTL_API MTLBuffer : public NSObject {
 public:
  // Null for private storage.
  void* contents() const;
  uint64_t length() const { return length_; }
  uint64_t resourceOptions() const { return options_; }
  MTLDevice* device() const { return device_; }

 private:
  MTLBuffer(MTLDevice* device, void* memory, uint64_t length, uint64_t options);
  ~MTLBuffer() override;
  MTLDevice* device_;
  void* memory_;  // exactly length bytes, so overruns show under AddressSanitizer
  uint64_t length_;
  uint64_t options_;
  friend class MTLDevice;
  friend struct KalvMetalExecutor;
};

class KALV_MTL_API MTLLibrary : public NSObject {
 public:
  // Owned; nil when the library exports no such kernel.
  MTLFunction* newFunctionWithName(NSString* name);
  MTLDevice* device() const { return device_; }

 private:
  MTLLibrary(MTLDevice* device, std::shared_ptr<KalvKernelModule> module);
  ~MTLLibrary() override;
  MTLDevice* device_;
  std::shared_ptr<KalvKernelModule> module_;
  friend class MTLDevice;
};

// The kernel entry of the C++ flavour: bindings[0..n-1] buffers, bindings[n]
// the value record; runs rows [y0, y1) of a grid gridWidth threads wide.
using KalvKernelEntryFn = void (*)(void* const* bindings, uint32_t gridWidth, uint32_t y0,
                                   uint32_t y1);

class KALV_MTL_API MTLFunction : public NSObject {
 public:
  NSString* name() const { return name_; }

 private:
  MTLFunction(const char* name, std::shared_ptr<KalvKernelModule> module, KalvKernelEntryFn entry,
              uint32_t bufferCount, uint32_t valueBytes);
  ~MTLFunction() override;
  NSString* name_;
  std::shared_ptr<KalvKernelModule> module_;
  KalvKernelEntryFn entry_;
  uint32_t bufferCount_;
  uint32_t valueBytes_;
  friend class MTLLibrary;
  friend class MTLComputePipelineState;
};

class KALV_MTL_API MTLComputePipelineState : public NSObject {
 public:
  uint64_t threadExecutionWidth() const { return threadExecutionWidth_; }
  uint64_t maxTotalThreadsPerThreadgroup() const { return maxTotalThreads_; }
  MTLDevice* device() const { return device_; }
  const char* functionName() const { return functionName_.c_str(); }

 private:
  MTLComputePipelineState(MTLDevice* device, const MTLFunction& function, uint64_t width,
                          uint64_t maxTotalThreads);
  ~MTLComputePipelineState() override;
  MTLDevice* device_;
  std::string functionName_;
  std::shared_ptr<KalvKernelModule> module_;  // keeps the entry loaded
  KalvKernelEntryFn entry_;
  uint32_t bufferCount_;
  uint32_t valueBytes_;
  uint64_t threadExecutionWidth_;
  uint64_t maxTotalThreads_;
  friend class MTLDevice;
  friend struct KalvMetalExecutor;
  friend struct KalvMetalStandInAccess;
};

class KALV_MTL_API MTLCommandQueue : public NSObject {
 public:
  // Autoreleased; nil on failure.
  MTLCommandBuffer* commandBuffer();
  MTLDevice* device() const { return device_; }

 private:
  explicit MTLCommandQueue(MTLDevice* device);
  ~MTLCommandQueue() override;
  MTLDevice* device_;
  friend class MTLDevice;
};

class MTLComputeCommandEncoder;
class MTLBlitCommandEncoder;

// One recorded command of a command buffer.
struct KalvMetalCommand {
  enum class Type { Dispatch, Copy, Fill } type = Type::Dispatch;
  // Dispatch: the pipeline and the bindings at the time of the dispatch.
  MTLComputePipelineState* pipeline = nullptr;
  static constexpr int kMaxBindings = 31;
  MTLBuffer* buffers[kMaxBindings] = {};
  uint64_t offsets[kMaxBindings] = {};
  MTLSize groups{0, 0, 0};
  MTLSize threads{0, 0, 0};
  // Copy and fill.
  MTLBuffer* source = nullptr;
  uint64_t sourceOffset = 0;
  MTLBuffer* destination = nullptr;
  uint64_t destinationOffset = 0;
  uint64_t size = 0;
  uint8_t fillValue = 0;
};

class KALV_MTL_API MTLCommandBuffer : public NSObject {
 public:
  // Autoreleased; nil on failure or while another encoder is open.
  MTLComputeCommandEncoder* computeCommandEncoder();
  MTLBlitCommandEncoder* blitCommandEncoder();
  // Hands the buffer to its queue; it runs after every buffer committed
  // before it. A second commit is ignored.
  void commit();
  // Returns once the work has run (at once when never committed).
  void waitUntilCompleted();
  MTLCommandBufferStatus status() const;
  // Set when the status is MTLCommandBufferStatusError; owned by the buffer.
  NSError* error() const;
  MTLCommandQueue* commandQueue() const { return queue_; }

 private:
  explicit MTLCommandBuffer(MTLCommandQueue* queue);
  ~MTLCommandBuffer() override;
  // Keeps an object alive until the work completes.
  void Use(NSObject* object);
  void ReleaseUsed();
  void Complete(NSError* error);

  MTLCommandQueue* queue_;
  mutable std::mutex mutex_;
  std::condition_variable completed_;
  MTLCommandBufferStatus status_ = MTLCommandBufferStatusNotEnqueued;
  NSError* error_ = nullptr;
  NSObject* openEncoder_ = nullptr;
  bool encoderLeftOpen_ = false;
  std::vector<KalvMetalCommand> commands_;
  std::vector<NSObject*> used_;
  friend class MTLCommandQueue;
  friend class MTLComputeCommandEncoder;
  friend class MTLBlitCommandEncoder;
  friend struct KalvMetalExecutor;
};

class KALV_MTL_API MTLComputeCommandEncoder : public NSObject {
 public:
  void setComputePipelineState(MTLComputePipelineState* pipeline);
  void setBuffer(MTLBuffer* buffer, uint64_t offset, uint64_t index);
  void dispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup);
  void endEncoding();

 private:
  explicit MTLComputeCommandEncoder(MTLCommandBuffer* commandBuffer);
  ~MTLComputeCommandEncoder() override;
  bool Recording() const;  // with the command buffer's mutex held
  MTLCommandBuffer* commandBuffer_;  // retained, as Metal encoders keep their buffer
  bool ended_ = false;
  KalvMetalCommand state_;
  friend class MTLCommandBuffer;
};

class KALV_MTL_API MTLBlitCommandEncoder : public NSObject {
 public:
  void copyFromBuffer(MTLBuffer* source, uint64_t sourceOffset, MTLBuffer* destination,
                      uint64_t destinationOffset, uint64_t size);
  // Sets bytes [offset, offset + length) to value.
  void fillBuffer(MTLBuffer* buffer, uint64_t offset, uint64_t length, uint8_t value);
  void endEncoding();

 private:
  explicit MTLBlitCommandEncoder(MTLCommandBuffer* commandBuffer);
  ~MTLBlitCommandEncoder() override;
  bool Recording() const;  // with the command buffer's mutex held
  MTLCommandBuffer* commandBuffer_;
  bool ended_ = false;
  friend class MTLCommandBuffer;
};
