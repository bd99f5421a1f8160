// Command queues, command buffers, encoders and the executor that runs
// committed work in commit order.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gpu/KalvThreadPool.h"
#include "platform/metal/KalvMetalDispatchReach.h"
#include "platform/metal/KalvMetalStandIn.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "platform/metal/KalvMetalStandInState.h"

using KalvMetalStandIn::Fault;
using KalvMetalStandInState::TakeFault;

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer; vsnprintf truncates longer text.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Carries one dispatch through the pool, whose band callback takes only a context pointer.
struct BandJob {
  KalvKernelEntryFn entry;
  void* const* bindings;
  uint32_t gridWidth;
};

// Runs the kernel entry over grid rows [y0, y1) across the full grid width.
void RunBand(void* context, uint32_t y0, uint32_t y1) {
  const BandJob* job = static_cast<const BandJob*>(context);
  job->entry(job->bindings, job->gridWidth, y0, y1);
}

}  // namespace

// Runs committed command buffers one after the other on its own thread, so
// work starts after commit and buffers of one queue run in commit order.
// When the system cannot start that thread (no threads or address space
// left), a buffer runs on the committing thread instead, still one at a time
// and in commit order: slower, never lost or left waiting.
struct KalvMetalExecutor {
  // Guards pending, running and the start of thread in Submit.
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<MTLCommandBuffer*> pending;
  // True while a buffer executes, on the executor thread or on a committing thread; this keeps
  // execution to one buffer at a time.
  bool running = false;
  // Shared by every dispatch; since one buffer runs at a time, RunBands is never entered from two
  // buffers at once.
  KalvThreadPool pool;
  std::thread thread;

  // If this start fails, each later Submit tries again.
  KalvMetalExecutor() { TryStartThread(); }

  // Never destroyed: the process may exit with work in flight.
  static KalvMetalExecutor& Instance() {
    // Allocated and never deleted, so nothing joins or abandons the thread at process exit.
    static KalvMetalExecutor* executor = new KalvMetalExecutor();
    return *executor;
  }

  void Submit(MTLCommandBuffer* commandBuffer) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Queued whenever a thread exists or can now be started; the attempt runs under the lock, so
      // two committers cannot both start one.
      if (thread.joinable() || TryStartThread()) {
        pending.push_back(commandBuffer);
        lock.unlock();
        wake.notify_one();
        return;
      }
      // Fallback path: without a thread nothing is ever queued, so waiting for running to clear is
      // enough to keep buffers one at a time.
      idle.wait(lock, [&] { return !running; });
      running = true;
    }
    Run(commandBuffer);
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns once nothing is queued and nothing runs, covering both the thread and the fallback
    // path.
    idle.wait(lock, [&] { return pending.empty() && !running; });
  }

  bool TryStartThread() {
    try {
      // On failure thread stays non-joinable, which Submit checks.
      thread = std::thread([this] { Loop(); });
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
  }

  void Loop() {
    for (;;) {
      MTLCommandBuffer* commandBuffer = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Also waits out a buffer committed before the thread could start
        // and still running on its committing thread.
        wake.wait(lock, [&] { return !pending.empty() && !running; });
        commandBuffer = pending.front();
        pending.pop_front();
        running = true;
      }
      Run(commandBuffer);
    }
  }

  // Runs one buffer; the caller has set `running`.
  void Run(MTLCommandBuffer* commandBuffer) {
    // Complete runs before running is cleared, so WaitIdle returns only after the buffer's status
    // and error are set.
    commandBuffer->Complete(Execute(*commandBuffer));
    {
      std::lock_guard<std::mutex> lock(mutex);
      running = false;
    }
    idle.notify_all();
    // The executor thread waits for running to clear, so this wakes it for the next queued buffer.
    wake.notify_one();
  }

  // The error the buffer completes with, or null.
  NSError* Execute(const MTLCommandBuffer& commandBuffer) {
    std::string why;
    // An injected fault fails the whole buffer before any command runs.
    if (TakeFault(Fault::CommandBufferError)) {
      why = KalvMetalStandInState::CommandBufferErrorText();
    } else if (commandBuffer.encoderLeftOpen_) {
      why = "Command buffer committed while an encoder was still encoding.";
    } else {
      const MTLDevice* device = commandBuffer.queue_->device();
      // Commands run in recorded order; the first failure skips the rest, and earlier commands'
      // effects stay.
      for (const KalvMetalCommand& command : commandBuffer.commands_) {
        const bool ok = command.type == KalvMetalCommand::Type::Dispatch ? Dispatch(command, device, &why)
                                                                         : Blit(command, device, &why);
        if (!ok) break;
      }
    }
    if (why.empty()) return nullptr;
    // Owned, not autoreleased: this thread has no pool.
    return KalvNewOwnedError(kKalvMetalErrorExecution, why.c_str());
  }

  bool Dispatch(const KalvMetalCommand& c, const MTLDevice* device, std::string* why) {
    const MTLComputePipelineState* p = c.pipeline;
    if (p == nullptr) {
      *why = "Dispatch without a compute pipeline state.";
      return false;
    }
    const char* name = p->functionName_.c_str();
    if (p->device_ != device) {
      *why = Format("%s: the compute pipeline state was made on another device than the command queue's.", name);
      return false;
    }
    // A pipeline with n data buffers reads its value record at index n, so indices 0 to n must all
    // be bound.
    const uint32_t n = p->bufferCount_;
    void* bindings[KalvMetalCommand::kMaxBindings] = {};
    for (uint32_t i = 0; i <= n; ++i) {
      const MTLBuffer* buffer = c.buffers[i];
      if (buffer == nullptr) {
        *why = Format("%s: buffer index %u is not bound.", name, i);
        return false;
      }
      // An offset equal to the length is rejected too, so each binding starts at least one byte
      // inside its buffer.
      if (c.offsets[i] >= buffer->length_) {
        *why = Format("%s: offset %" PRIu64 " at buffer index %u is outside the buffer (%" PRIu64 " bytes).",
                      name, c.offsets[i], i, buffer->length_);
        return false;
      }
      if (buffer->device_ != device) {
        *why = Format("%s: the buffer at index %u belongs to another device than the command queue's.", name, i);
        return false;
      }
      bindings[i] = static_cast<unsigned char*>(buffer->memory_) + c.offsets[i];
    }
    // Bytes from the record's offset to the end of its buffer: a 256-byte buffer at offset 192
    // leaves 64, too few for a kernel reading 80.
    const uint64_t recordBytes = c.buffers[n]->length_ - c.offsets[n];
    if (recordBytes < p->valueBytes_) {
      *why = Format("%s: the value record at buffer index %u has %" PRIu64 " bytes, the kernel reads %u.",
                    name, n, recordBytes, p->valueBytes_);
      return false;
    }
    const MTLSize& g = c.groups;
    const MTLSize& t = c.threads;
    // Zero in any dimension fails, as does a product over the pipeline's limit: 16 x 16 x 1 = 256
    // threads needs a limit of at least 256.
    if (t.width == 0 || t.height == 0 || t.depth == 0 ||
        t.width * t.height * t.depth > p->maxTotalThreads_) {
      *why = Format("%s: threadgroup %" PRIu64 "x%" PRIu64 "x%" PRIu64 " exceeds the pipeline's %" PRIu64
                    " threads.", name, t.width, t.height, t.depth, p->maxTotalThreads_);
      return false;
    }
    // Each side is groups times threads: 120 x 68 groups of 16 x 16 threads make a 1920 x 1088
    // grid.
    const uint64_t gridWidth = g.width * t.width;
    const uint64_t gridHeight = g.height * t.height;
    // Both depths must be 1, and each side must fit the uint32 the kernel entry takes.
    if (g.depth * t.depth != 1 || gridWidth > UINT32_MAX || gridHeight > UINT32_MAX) {
      *why = Format("%s: the kernels run on two-dimensional grids below 2^32 threads a side.", name);
      return false;
    }
    // Checked before logging, so a rejected dispatch leaves no record.
    if (!WithinBuffers(c, name, bindings[n], p->valueBytes_, gridWidth, gridHeight, why)) return false;
    KalvMetalStandIn::DispatchRecord record;
    record.function = p->functionName_;
    record.threadgroups = g;
    record.threadsPerThreadgroup = t;
    const unsigned char* values = static_cast<const unsigned char*>(bindings[n]);
    // The log keeps its own copy of the value bytes, apart from the record buffer.
    record.values.assign(values, values + p->valueBytes_);
    record.buffers.assign(c.buffers, c.buffers + n + 1);
    record.offsets.assign(c.offsets, c.offsets + n + 1);
    KalvMetalStandInState::LogDispatch(std::move(record));
    BandJob job{p->entry_, bindings, static_cast<uint32_t>(gridWidth)};
    // Grid rows become bands on the pool; RunBands returns only when every row is done, so the
    // next command sees all of this dispatch's writes.
    pool.RunBands(static_cast<uint32_t>(gridHeight), RunBand, &job);
    return true;
  }

  // Every byte the kernel will address through a binding lies inside that
  // buffer (kernels whose addressing is not known are taken on trust).
  static bool WithinBuffers(const KalvMetalCommand& c, const char* name, const void* values, uint32_t valueBytes,
                            uint64_t gridWidth, uint64_t gridHeight, std::string* why) {
    KalvMetalDispatchReaches reaches;
    // When no reach can be worked out for this kernel, the dispatch goes through unchecked.
    if (!KalvMetalDispatchReach(name, values, valueBytes, gridWidth, gridHeight, &reaches)) return true;
    for (int r = 0; r < reaches.count; ++r) {
      const KalvMetalBufferReach& reach = reaches.reach[r];
      const MTLBuffer* buffer = c.buffers[reach.index];
      const int64_t offset = static_cast<int64_t>(c.offsets[reach.index]);  // below the length
      // firstByte and endByte are relative to the binding and end is exclusive, hence end - 1 in
      // the message; a negative first reaches before the buffer's start.
      const int64_t first = offset + reach.firstByte;
      const int64_t end = offset + reach.endByte;
      if (first < 0 || end > static_cast<int64_t>(buffer->length_)) {
        *why = Format("%s: the dispatch addresses bytes %" PRId64 " to %" PRId64 " of the buffer at index %u, "
                      "outside its %" PRIu64 " bytes.", name, first, end - 1, reach.index, buffer->length_);
        return false;
      }
    }
    return true;
  }

  static bool Blit(const KalvMetalCommand& c, const MTLDevice* device, std::string* why) {
    const bool isCopy = c.type == KalvMetalCommand::Type::Copy;
    const MTLBuffer* target = c.destination;
    if (target == nullptr || (isCopy && c.source == nullptr)) {
      *why = "Blit with a nil buffer.";
      return false;
    }
    if (target->device_ != device || (isCopy && c.source->device_ != device)) {
      *why = "Blit with a buffer of another device than the command queue's.";
      return false;
    }
    // Each offset is compared with the length before the subtraction, so length - offset cannot
    // wrap around.
    if (c.destinationOffset > target->length_ || c.size > target->length_ - c.destinationOffset ||
        (isCopy && (c.sourceOffset > c.source->length_ || c.size > c.source->length_ - c.sourceOffset))) {
      *why = Format("Blit of %" PRIu64 " bytes reaches outside a buffer.", c.size);
      return false;
    }
    unsigned char* to = static_cast<unsigned char*>(target->memory_) + c.destinationOffset;
    // memmove, because source and destination may be the same buffer with overlapping ranges.
    if (isCopy)
      std::memmove(to, static_cast<const unsigned char*>(c.source->memory_) + c.sourceOffset, c.size);
    else
      std::memset(to, c.fillValue, c.size);
    return true;
  }
};

// ---- MTLCommandQueue ----

MTLCommandQueue::MTLCommandQueue(MTLDevice* device)
    : NSObject(KalvObjectKind::CommandQueue), device_(KalvRetain(device)) {}

MTLCommandQueue::~MTLCommandQueue() { KalvReleaseAndClear(device_); }

MTLCommandBuffer* MTLCommandQueue::commandBuffer() {
  // An injected fault makes the queue hand out nil.
  if (TakeFault(Fault::NilCommandBuffer)) return nullptr;
  return KalvAutorelease(new (std::nothrow) MTLCommandBuffer(this));
}

// ---- MTLCommandBuffer ----

MTLCommandBuffer::MTLCommandBuffer(MTLCommandQueue* queue)
    : NSObject(KalvObjectKind::CommandBuffer), queue_(KalvRetain(queue)) {}

MTLCommandBuffer::~MTLCommandBuffer() {
  ReleaseUsed();
  KalvReleaseAndClear(error_);
  KalvReleaseAndClear(queue_);
}

void MTLCommandBuffer::Use(NSObject* object) {
  if (object == nullptr) return;
  // Callers hold mutex_; the reference keeps the object alive until ReleaseUsed, after the buffer
  // has run or when it is destroyed.
  used_.push_back(object->retain());
}

void MTLCommandBuffer::ReleaseUsed() {
  std::vector<NSObject*> used;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock and released after it, so no destructor that a release triggers
    // runs with mutex_ held.
    used.swap(used_);
  }
  for (NSObject* object : used) object->release();
}

MTLComputeCommandEncoder* MTLCommandBuffer::computeCommandEncoder() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one encoder may be open at a time, and only before commit.
  if (status_ != MTLCommandBufferStatusNotEnqueued || openEncoder_ != nullptr ||
      TakeFault(Fault::NilComputeEncoder))
    return nullptr;
  MTLComputeCommandEncoder* encoder = new (std::nothrow) MTLComputeCommandEncoder(this);
  // If allocation failed this stores null, leaving no encoder open.
  openEncoder_ = encoder;
  return KalvAutorelease(encoder);
}

MTLBlitCommandEncoder* MTLCommandBuffer::blitCommandEncoder() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != MTLCommandBufferStatusNotEnqueued || openEncoder_ != nullptr ||
      TakeFault(Fault::NilBlitEncoder))
    return nullptr;
  MTLBlitCommandEncoder* encoder = new (std::nothrow) MTLBlitCommandEncoder(this);
  openEncoder_ = encoder;
  return KalvAutorelease(encoder);
}

void MTLCommandBuffer::commit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Later commits of the same buffer do nothing.
    if (status_ != MTLCommandBufferStatusNotEnqueued) return;
    // The encoder stays open; the flag makes Execute fail the whole buffer.
    if (openEncoder_ != nullptr) encoderLeftOpen_ = true;
    status_ = MTLCommandBufferStatusCommitted;
  }
  KalvMetalStandInState::LogCommit();
  // Dropped again in Complete once the buffer has run.
  retain();  // the queue holds the buffer until it has run
  KalvMetalExecutor::Instance().Submit(this);
}

void MTLCommandBuffer::waitUntilCompleted() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An uncommitted buffer returns at once instead of waiting for a completion that never comes.
  if (status_ == MTLCommandBufferStatusNotEnqueued) return;
  // Error is ordered after Completed among the status values, so either ends the wait.
  completed_.wait(lock, [&] { return status_ >= MTLCommandBufferStatusCompleted; });
}

MTLCommandBufferStatus MTLCommandBuffer::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

NSError* MTLCommandBuffer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// Called on the executor thread, which holds one reference.
void MTLCommandBuffer::Complete(NSError* error) {
  // What the work used is released before anyone waiting sees completion,
  // so live-object counts are settled when waitUntilCompleted returns.
  ReleaseUsed();
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;  // takes the executor's owned reference
    status_ = error != nullptr ? MTLCommandBufferStatusError : MTLCommandBufferStatusCompleted;
    // A waiter holds a reference of its own, so this is the last one only
    // when nobody can be waiting.
    last = DropReference();
    // When the executor held the last reference, nobody can be waiting, so there is nobody to
    // notify.
    if (!last) completed_.notify_all();
  }
  // Deleted outside the lock, since the mutex is a member of the object.
  if (last) delete this;
}

// ---- MTLComputeCommandEncoder ----

MTLComputeCommandEncoder::MTLComputeCommandEncoder(MTLCommandBuffer* commandBuffer)
    : NSObject(KalvObjectKind::ComputeEncoder), commandBuffer_(KalvRetain(commandBuffer)) {}

MTLComputeCommandEncoder::~MTLComputeCommandEncoder() { KalvReleaseAndClear(commandBuffer_); }

void MTLComputeCommandEncoder::setComputePipelineState(MTLComputePipelineState* pipeline) {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (!Recording()) return;
  // The state keeps a plain pointer; the buffer's used list holds the reference.
  state_.pipeline = pipeline;
  commandBuffer_->Use(pipeline);
}

void MTLComputeCommandEncoder::setBuffer(MTLBuffer* buffer, uint64_t offset, uint64_t index) {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  // Indices at or past kMaxBindings are dropped without notice.
  if (!Recording() || index >= static_cast<uint64_t>(KalvMetalCommand::kMaxBindings)) return;
  state_.buffers[index] = buffer;
  state_.offsets[index] = offset;
  commandBuffer_->Use(buffer);
}

void MTLComputeCommandEncoder::dispatchThreadgroups(MTLSize threadgroupsPerGrid,
                                                   MTLSize threadsPerThreadgroup) {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (!Recording()) return;
  // Copies the current state, so set calls after this change only later dispatches.
  KalvMetalCommand command = state_;
  command.type = KalvMetalCommand::Type::Dispatch;
  command.groups = threadgroupsPerGrid;
  command.threads = threadsPerThreadgroup;
  commandBuffer_->commands_.push_back(command);
}

bool MTLComputeCommandEncoder::Recording() const {
  // Called with the command buffer's mutex_ held; recording stops after endEncoding or commit.
  return !ended_ && commandBuffer_->status_ == MTLCommandBufferStatusNotEnqueued;
}

void MTLComputeCommandEncoder::endEncoding() {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (ended_) return;
  ended_ = true;
  if (commandBuffer_->openEncoder_ == this) commandBuffer_->openEncoder_ = nullptr;
}

// ---- MTLBlitCommandEncoder ----

MTLBlitCommandEncoder::MTLBlitCommandEncoder(MTLCommandBuffer* commandBuffer)
    : NSObject(KalvObjectKind::BlitEncoder), commandBuffer_(KalvRetain(commandBuffer)) {}

MTLBlitCommandEncoder::~MTLBlitCommandEncoder() { KalvReleaseAndClear(commandBuffer_); }

void MTLBlitCommandEncoder::copyFromBuffer(MTLBuffer* source, uint64_t sourceOffset,
                                           MTLBuffer* destination, uint64_t destinationOffset,
                                           uint64_t size) {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (!Recording()) return;
  KalvMetalCommand command;
  command.type = KalvMetalCommand::Type::Copy;
  command.source = source;
  command.sourceOffset = sourceOffset;
  command.destination = destination;
  command.destinationOffset = destinationOffset;
  command.size = size;
  // Both buffers stay alive until the command buffer has run, even if the caller releases them.
  commandBuffer_->Use(source);
  commandBuffer_->Use(destination);
  commandBuffer_->commands_.push_back(command);
}

void MTLBlitCommandEncoder::fillBuffer(MTLBuffer* buffer, uint64_t offset, uint64_t length,
                                       uint8_t value) {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (!Recording()) return;
  KalvMetalCommand command;
  command.type = KalvMetalCommand::Type::Fill;
  command.destination = buffer;
  command.destinationOffset = offset;
  command.size = length;
  // Every byte of the range is set to this value.
  command.fillValue = value;
  commandBuffer_->Use(buffer);
  commandBuffer_->commands_.push_back(command);
}

bool MTLBlitCommandEncoder::Recording() const {
  // Same rule as the compute encoder: no recording after endEncoding or commit.
  return !ended_ && commandBuffer_->status_ == MTLCommandBufferStatusNotEnqueued;
}

void MTLBlitCommandEncoder::endEncoding() {
  std::lock_guard<std::mutex> lock(commandBuffer_->mutex_);
  if (ended_) return;
  ended_ = true;
  if (commandBuffer_->openEncoder_ == this) commandBuffer_->openEncoder_ = nullptr;
}

namespace KalvMetalStandIn {

// There is one executor for every queue, so this waits for all committed buffers of all queues.
void WaitIdle() { KalvMetalExecutor::Instance().WaitIdle(); }

}  // namespace KalvMetalStandIn
