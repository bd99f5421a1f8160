// Encoding the passes: one pass at a time in its own command buffer, or the
// whole frame's sequence in one command buffer and one compute encoder.
#include <cstring>

#include "metal/KalvMetal.h"
#include "metal/KalvMetalMessage.h"

namespace {

// Used in place of a threadExecutionWidth of 0, so the group width is never zero when it is later
// divided by.
constexpr uint64_t kDefaultExecutionWidth = 16;  // when a pipeline reports 0
// Row count a threadgroup starts from before it is halved to fit the pipeline's thread limit.
constexpr uint64_t kMaxGroupRows = 16;

// Encodes one dispatch into an open encoder; neither ends it nor commits.
bool KalvMetal_EncodePass(MTLComputeCommandEncoder* encoder, MTLDevice* device,
                          MTLComputePipelineState* pipeline, MTLBuffer* const* buffers,
                          const uint64_t* offsets, int bufferCount, const void* args,
                          size_t argsSize, int32_t width, int32_t height, const char* passName,
                          char* message, size_t messageSize) {
  // Every false return leaves the encoder open with no dispatch added; the caller still ends
  // encoding and decides whether to commit.
  if (encoder == nullptr || device == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: command encoder or device is null");
    return false;
  }
  // A context whose setup failed or never ran holds null pipelines, because setup and setdown zero
  // the record; this catches that before anything is bound.
  if (pipeline == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: pipeline for %s not initialized", passName);
    return false;
  }
  // Rejecting zero and negative sizes keeps the unsigned casts below from turning a negative width
  // into a huge group count.
  if (width < 1 || height < 1) {
    KalvMetalWriteMessage(message, messageSize, "Metal: invalid dispatch dims %dx%d", width, height);
    return false;
  }
  // The argument values are copied into a fresh shared buffer for each dispatch, so the caller's
  // struct may change once this returns; with null args, index bufferCount is bound to null.
  MTLBuffer* argsBuffer = nullptr;
  if (args != nullptr) {
    // Autoreleased, so it is freed when the caller's NSAutoreleasePool drains rather than here.
    argsBuffer = KalvAutorelease(device->newBufferWithBytes(args, argsSize, MTLResourceStorageModeShared));
    if (argsBuffer == nullptr) {
      KalvMetalWriteMessage(message, messageSize, "Metal: newBufferWithBytes failed for %s values (size=%zu)",
                            passName, argsSize);
      return false;
    }
  }
  encoder->setComputePipelineState(pipeline);
  // Data buffer i is bound at index i, from 0 to bufferCount-1, so the kernel's buffer indices
  // must follow the same order.
  for (int i = 0; i < bufferCount; ++i) {
    MTLBuffer* buffer = buffers[i];
    if (buffer == nullptr) {
      KalvMetalWriteMessage(message, messageSize, "Metal: data buffer %d for %s is null", i, passName);
      return false;
    }
    // A null offsets array means every buffer binds from its start.
    const uint64_t offset = offsets != nullptr ? offsets[i] : 0;
    // An offset equal to the length is rejected too; for example, a 1024-byte buffer accepts
    // offsets 0 through 1023.
    if (offset >= buffer->length()) {
      KalvMetalWriteMessage(message, messageSize, "Metal: data buffer %d offset %llu outside %s buffer length %llu",
                            i, static_cast<unsigned long long>(offset), passName,
                            static_cast<unsigned long long>(buffer->length()));
      return false;
    }
    encoder->setBuffer(buffer, offset, static_cast<uint64_t>(i));
  }
  // The argument values always sit right after the data buffers: at index 2 for the two-buffer
  // passes and at index 4 for Pass3.
  encoder->setBuffer(argsBuffer, 0, static_cast<uint64_t>(bufferCount));

  // As wide as the SIMD group, up to 16 rows, within the pipeline's limit:
  // rows give way first, then width.
  uint64_t tw = pipeline->threadExecutionWidth();
  if (tw == 0) tw = kDefaultExecutionWidth;
  uint64_t th = kMaxGroupRows;
  const uint64_t maxThreads = pipeline->maxTotalThreadsPerThreadgroup();
  // Example: width 32 with a limit of 256 gives 32x16=512, which is halved to 32x8 and stops. With
  // a limit of 16, rows fall to 1 (32x1=32), then the width halves to 16.
  while (tw * th > maxThreads) {
    if (th >= 2) {
      th /= 2;
    } else if (tw >= 2) {
      tw /= 2;
    } else {
      // Reached only at 1x1 with a limit of 0; the dispatch then goes ahead with 1x1 groups.
      break;
    }
  }
  // Rounds up so the grid covers every pixel. For example, width 1000 with tw 32 gives 32 groups,
  // or 1024 threads, leaving 24 threads beyond the right edge.
  const uint64_t groupsX = (static_cast<uint64_t>(width) + tw - 1) / tw;
  const uint64_t groupsY = (static_cast<uint64_t>(height) + th - 1) / th;
  // The grid is whole threadgroups, not exactly width by height threads.
  encoder->dispatchThreadgroups(MTLSizeMake(groupsX, groupsY, 1), MTLSizeMake(tw, th, 1));
  return true;
}

// One pass in a command buffer of its own, committed and waited for.
bool KalvMetal_DispatchInternal(MTLComputePipelineState* pipeline, MTLCommandQueue* queue,
                                MTLBuffer* const* buffers, const uint64_t* offsets, int bufferCount,
                                const void* args, size_t argsSize, int32_t width, int32_t height,
                                const char* passName, char* message, size_t messageSize) {
  if (queue == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: command queue is null");
    return false;
  }
  // Not released here; it lives in the autorelease pool that RunSinglePass opens.
  MTLCommandBuffer* commandBuffer = queue->commandBuffer();
  if (commandBuffer == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: command buffer failed for %s", passName);
    return false;
  }
  // On this early return the command buffer is simply never committed.
  MTLComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
  if (encoder == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: command encoder failed for %s", passName);
    return false;
  }
  const bool encoded = KalvMetal_EncodePass(encoder, queue->device(), pipeline, buffers, offsets,
                                            bufferCount, args, argsSize, width, height, passName,
                                            message, messageSize);
  // Ended on both the success and failure paths, so the encoder is never left open.
  encoder->endEncoding();
  if (!encoded) return false;  // dropped uncommitted: nothing runs
  commandBuffer->commit();
  // Blocks the calling thread until the GPU finishes, so results are ready as soon as this returns
  // true.
  commandBuffer->waitUntilCompleted();
  // GPU execution errors only become visible after completion, which is why this check follows the
  // wait.
  if (NSError* error = commandBuffer->error()) {
    KalvMetalWriteMessage(message, messageSize, "Metal: %s command buffer error: %s", passName,
                          error->localizedDescription()->UTF8String());
    return false;
  }
  return true;
}

// N is the pass's data-buffer count (2 or 4), taken from the record type so the count always
// matches the arrays.
template <unsigned N>
bool RunSinglePass(MTLComputePipelineState* pipeline, MTLCommandQueue* queue,
                   const KalvMetalPassBuffers<N>& record, const KalvMetalLaunch& launch,
                   const void* args, size_t argsSize, const char* passName, char* message,
                   size_t messageSize) {
  // Drains on return, releasing the values buffer and command buffer made during the dispatch,
  // which has completed by then.
  NSAutoreleasePool pool;
  MTLBuffer* buffers[N];
  uint64_t offsets[N];
  // sizeof on the local arrays copies exactly N pointers and N offsets from the record.
  std::memcpy(buffers, record.buffers, sizeof buffers);
  std::memcpy(offsets, record.offsets, sizeof offsets);
  // The launch size is narrowed to int32_t here, and the dims check in KalvMetal_EncodePass
  // applies to the narrowed values.
  return KalvMetal_DispatchInternal(pipeline, queue, buffers, offsets, static_cast<int>(N), args,
                                    argsSize, static_cast<int32_t>(launch.width),
                                    static_cast<int32_t>(launch.height), passName, message,
                                    messageSize);
}

}  // namespace

// Each single-pass entry checks its own pointers and then runs synchronously on the matching
// context pipeline; a null queue or pipeline is caught further down.
bool Kalv_Metal_Dispatch_Pass1(KalvMetalContext* context, MTLCommandQueue* queue,
                               const KalvMetalPassBuffers<2>* buffers, const KalvMetalLaunch* launch,
                               const KalvPass1Args* args, char* message, size_t messageSize) {
  if (launch == nullptr || buffers == nullptr || context == nullptr || args == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Kalv_Metal_Dispatch_Pass1: null ctx, buffers, launch, or values");
    return false;
  }
  // sizeof *args sizes the values buffer from the struct type, so the kernel receives the whole
  // KalvPass1Args.
  return RunSinglePass(context->pass1Pipeline, queue, *buffers, *launch, args, sizeof *args, "Pass1",
                       message, messageSize);
}

// Same flow as Pass1, using pass2Pipeline and KalvPass2Args.
bool Kalv_Metal_Dispatch_Pass2(KalvMetalContext* context, MTLCommandQueue* queue,
                               const KalvMetalPassBuffers<2>* buffers, const KalvMetalLaunch* launch,
                               const KalvPass2Args* args, char* message, size_t messageSize) {
  if (launch == nullptr || buffers == nullptr || context == nullptr || args == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Kalv_Metal_Dispatch_Pass2: null ctx, buffers, launch, or values");
    return false;
  }
  return RunSinglePass(context->pass2Pipeline, queue, *buffers, *launch, args, sizeof *args, "Pass2",
                       message, messageSize);
}

// One halo run per call; the sequence path runs this same pipeline twice, with separate buffers
// and values.
bool Kalv_Metal_Dispatch_Halo(KalvMetalContext* context, MTLCommandQueue* queue,
                              const KalvMetalPassBuffers<2>* buffers, const KalvMetalLaunch* launch,
                              const KalvHaloKernelValues* values, char* message, size_t messageSize) {
  if (launch == nullptr || buffers == nullptr || context == nullptr || values == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Kalv_Metal_Dispatch_Halo: null ctx, buffers, launch, or values");
    return false;
  }
  return RunSinglePass(context->haloPipeline, queue, *buffers, *launch, values, sizeof *values, "Halo",
                       message, messageSize);
}

// Pass3 binds four data buffers, so its values go to index 4.
bool Kalv_Metal_Dispatch_Pass3(KalvMetalContext* context, MTLCommandQueue* queue,
                               const KalvMetalPassBuffers<4>* buffers, const KalvMetalLaunch* launch,
                               const KalvPass3Args* args, char* message, size_t messageSize) {
  if (launch == nullptr || buffers == nullptr || context == nullptr || args == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Kalv_Metal_Dispatch_Pass3: null ctx, buffers, launch, or values");
    return false;
  }
  return RunSinglePass(context->pass3Pipeline, queue, *buffers, *launch, args, sizeof *args, "Pass3",
                       message, messageSize);
}

// All passes share one command buffer and one encoder. When wait is false, this returns right
// after commit, so results are not yet ready and GPU errors go unreported.
bool Kalv_Metal_Dispatch_Sequence(KalvMetalContext* context, MTLCommandQueue* queue,
                                  const KalvMetalPassSequence* sequence, bool wait, char* message,
                                  size_t messageSize) {
  NSAutoreleasePool pool;
  if (queue == nullptr || context == nullptr || sequence == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal sequence: null context, queue, or sequence");
    return false;
  }
  MTLCommandBuffer* commandBuffer = queue->commandBuffer();
  if (commandBuffer == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal sequence: command buffer creation failed");
    return false;
  }
  MTLComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
  if (encoder == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal sequence: command encoder creation failed");
    return false;
  }
  MTLDevice* device = queue->device();
  const KalvMetalPassSequence& s = *sequence;
  // Passes 1, 2 and both halo runs use this grid; Pass3 has its own grid size.
  const int32_t w = static_cast<int32_t>(s.gridWidth);
  const int32_t h = static_cast<int32_t>(s.gridHeight);
  // Dispatches of one compute encoder run in order, each seeing the writes
  // of the one before.
  bool ok = KalvMetal_EncodePass(encoder, device, context->pass1Pipeline, s.pass1Buffers, s.pass1Offsets, 2,
                                 &s.pass1Args, sizeof s.pass1Args, w, h, "Pass1", message, messageSize) &&
            KalvMetal_EncodePass(encoder, device, context->pass2Pipeline, s.pass2Buffers, s.pass2Offsets, 2,
                                 &s.pass2Args, sizeof s.pass2Args, w, h, "Pass2", message, messageSize);
  // A zero haloEnabled skips both halo runs, and Pass3 follows Pass2 directly.
  if (ok && s.haloEnabled != 0) {
    ok = KalvMetal_EncodePass(encoder, device, context->haloPipeline, s.haloHBuffers, s.haloHOffsets, 2,
                              &s.haloHValues, sizeof s.haloHValues, w, h, "Halo H", message, messageSize) &&
         KalvMetal_EncodePass(encoder, device, context->haloPipeline, s.haloVBuffers, s.haloVOffsets, 2,
                              &s.haloVValues, sizeof s.haloVValues, w, h, "Halo V", message, messageSize);
  }
  // The && chains stop at the first failing pass, whose message is the one left in the buffer.
  if (ok) {
    ok = KalvMetal_EncodePass(encoder, device, context->pass3Pipeline, s.pass3Buffers, s.pass3Offsets, 4,
                              &s.pass3Args, sizeof s.pass3Args, static_cast<int32_t>(s.pass3GridWidth),
                              static_cast<int32_t>(s.pass3GridHeight), "Pass3", message, messageSize);
  }
  encoder->endEncoding();
  if (!ok) return false;  // dropped uncommitted: nothing runs
  commandBuffer->commit();
  // With wait false, true means only that the work was committed.
  if (!wait) return true;
  commandBuffer->waitUntilCompleted();
  if (NSError* error = commandBuffer->error()) {
    KalvMetalWriteMessage(message, messageSize, "Metal sequence command buffer error: %s",
                          error->localizedDescription()->UTF8String());
    return false;
  }
  return true;
}
