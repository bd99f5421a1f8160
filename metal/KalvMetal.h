// The Metal back end's flat interface: set-up and set-down of a kernel
// context, single passes, the whole pass sequence, and the dense staged
// renderer that works from host memory.
//
// Every entry returns true on success. On failure it writes one message into
// the caller's buffer (snprintf rules; a null buffer is allowed) and returns
// false; on success the buffer is untouched. Each entry opens and drains its
// own autorelease pool. Objects an entry keeps are owned references.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "core/KalvotypeKernelParams.h"
#include "platform/metal/KalvMetalStandIn.h"

#define KALV_METAL_API extern "C" __attribute__((visibility("default")))

// Both macOS plug-ins are registered under this identifier; set-up falls
// back to it when the loaded image's own bundle holds no kernel library.
inline constexpr const char* kKalvMetalBundleIdentifier = "com.kalvotype.effect";

// The compiled kernels and their four pipelines. All null: empty. Plain
// memory: filled only by Kalv_Metal_Setup, emptied only by Kalv_Metal_Setdown.
struct KalvMetalContext {
  MTLComputePipelineState* pass1Pipeline;
  MTLComputePipelineState* pass2Pipeline;
  MTLComputePipelineState* haloPipeline;  // both halo directions
  MTLComputePipelineState* pass3Pipeline;
  MTLLibrary* library;
};

// The buffers of one pass: n references, then n byte offsets (n = 2 for
// Pass 1, Pass 2 and Halo; 4 for Pass 3, in kernel order).
template <unsigned N>
struct KalvMetalPassBuffers {
  MTLBuffer* buffers[N];
  uint64_t offsets[N];
};

// Grid of a single-pass dispatch, in pixels.
struct KalvMetalLaunch {
  uint32_t width;
  uint32_t height;
};

// One frame's passes, encoded into one command buffer and one encoder.
struct KalvMetalPassSequence {
  MTLBuffer* pass1Buffers[2];  // source, pass-1 result
  uint64_t pass1Offsets[2];
  MTLBuffer* pass2Buffers[2];  // pass-1 result, pass-2 result
  uint64_t pass2Offsets[2];
  MTLBuffer* haloHBuffers[2];  // pass-2 result, horizontal halo
  uint64_t haloHOffsets[2];
  MTLBuffer* haloVBuffers[2];  // horizontal halo, vertical halo
  uint64_t haloVOffsets[2];
  // Pass-2 result, source, halo result (the pass-2 result when the halo is
  // off), destination.
  MTLBuffer* pass3Buffers[4];
  uint64_t pass3Offsets[4];
  uint32_t gridWidth;  // Pass 1, Pass 2 and both halo passes
  uint32_t gridHeight;
  uint32_t pass3GridWidth;
  uint32_t pass3GridHeight;
  KalvPass1Args pass1Args;
  KalvPass2Args pass2Args;
  KalvHaloKernelValues haloHValues;
  KalvHaloKernelValues haloVValues;
  KalvPass3Args pass3Args;
  int32_t haloEnabled;  // zero: the halo passes and their fields are skipped
};

// Loads Kalvotype_Kernel.metallib from the bundle of the image holding this
// code and builds the four pipelines on `device`. `sourceText` is unused
// (the kernels are precompiled). The context must be empty; it is left
// empty on failure (untouched when device or context is null).
KALV_METAL_API bool Kalv_Metal_Setup(MTLDevice* device, const char* sourceText,
                                     KalvMetalContext* context, char* message,
                                     size_t messageSize);
// Releases whatever the context holds and zero-fills it; null and empty
// contexts are fine.
KALV_METAL_API void Kalv_Metal_Setdown(KalvMetalContext* context);

// One pass alone in its own command buffer, committed and waited for.
KALV_METAL_API bool Kalv_Metal_Dispatch_Pass1(KalvMetalContext* context, MTLCommandQueue* queue,
                                              const KalvMetalPassBuffers<2>* buffers,
                                              const KalvMetalLaunch* launch,
                                              const KalvPass1Args* args, char* message,
                                              size_t messageSize);
KALV_METAL_API bool Kalv_Metal_Dispatch_Pass2(KalvMetalContext* context, MTLCommandQueue* queue,
                                              const KalvMetalPassBuffers<2>* buffers,
                                              const KalvMetalLaunch* launch,
                                              const KalvPass2Args* args, char* message,
                                              size_t messageSize);
KALV_METAL_API bool Kalv_Metal_Dispatch_Halo(KalvMetalContext* context, MTLCommandQueue* queue,
                                             const KalvMetalPassBuffers<2>* buffers,
                                             const KalvMetalLaunch* launch,
                                             const KalvHaloKernelValues* values, char* message,
                                             size_t messageSize);
KALV_METAL_API bool Kalv_Metal_Dispatch_Pass3(KalvMetalContext* context, MTLCommandQueue* queue,
                                              const KalvMetalPassBuffers<4>* buffers,
                                              const KalvMetalLaunch* launch,
                                              const KalvPass3Args* args, char* message,
                                              size_t messageSize);

// The whole pass sequence in one command buffer. With `wait` it returns once
// the work has run and reports its errors; without, right after commit.
KALV_METAL_API bool Kalv_Metal_Dispatch_Sequence(KalvMetalContext* context,
                                                 MTLCommandQueue* queue,
                                                 const KalvMetalPassSequence* sequence,
                                                 bool wait, char* message, size_t messageSize);

// Renders one frame of packed float pixels (w x h, four floats each, in the
// block's pixel layout) on a process-wide device, queue and buffer cache.
// The block's own width, height and pitches are not used. The output is
// written only on success.
KALV_METAL_API bool Kalv_Metal_Render_Dense_BGRA32F(const KalvotypeKernelParams_t* params,
                                                    const float* input, float* output,
                                                    int32_t width, int32_t height,
                                                    char* message, size_t messageSize);
// Drops the renderer's device, queue, context and buffers.
KALV_METAL_API void Kalv_Metal_Flush_Dense_BGRA32F_Cache();
