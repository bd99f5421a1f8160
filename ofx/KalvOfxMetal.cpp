// The Metal road of the render action: the four passes on the host's command
// queue, with per-instance intermediates and kernel context kept between
// frames.
#include "ofx/KalvOfxMetal.h"

#include <cstdio>
#include <cstring>

#include "core/KalvPassArgs.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxImageIntake.h"
#include "ofx/KalvOfxLog.h"
#include "ofx/KalvOfxRender.h"
#include "ofx/KalvOfxRenderPlan.h"

namespace KalvOfx {
namespace {

constexpr size_t kMessageSize = 2048;
constexpr const char* kMetalMessageId = "kalvotype.metal";

// Drops the four intermediates and zeroes the size and halo key. Every real frame is at least 1×1,
// so the next render sees a size mismatch and allocates the buffers afresh.
void ReleaseIntermediates(MetalState& state) {
  KalvReleaseAndClear(state.p1);
  KalvReleaseAndClear(state.p2);
  KalvReleaseAndClear(state.haloH);
  KalvReleaseAndClear(state.haloV);
  state.width = 0;
  state.height = 0;
  state.halo = 0;
}

// MetalFailureStatus classifies and logs the failure; the text is then posted when the message
// suite exists. The text is passed as the argument of postFormat, so a percent sign in it is
// printed rather than read as a conversion.
OfxStatus ReportFailure(const char* what, const char* postFormat, const char* message) {
  const OfxStatus status = MetalFailureStatus(what, message);
  if (gMessageSuite != nullptr) {
    gMessageSuite->message(nullptr, kOfxMessageError, kMetalMessageId, postFormat, message);
  }
  return status;
}

OfxStatus SetupFailure(const char* message) {
  return ReportFailure("Metal setup", "Kalvotype Metal setup failed: %s", message);
}

// Buffers go, the device key and the context stay.
OfxStatus BufferFailure(MetalState& state, const char* message) {
  // Dropping the intermediates and the key makes the next render allocate and clear a full set
  // instead of reusing a half-built one.
  ReleaseIntermediates(state);
  return SetupFailure(message);
}

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

struct NewBuffer {
  MTLBuffer* buffer;
  const char* name;
};

// Fills every new intermediate with zeros on the host's queue and waits, so
// no pixel of an intermediate is ever undefined. False with the message set.
bool ClearNewBuffers(MTLCommandQueue* queue, const NewBuffer* buffers, int count, char* message) {
  MTLCommandBuffer* commands = queue->commandBuffer();
  if (commands == nullptr) {
    std::snprintf(message, kMessageSize, "OFX Metal: failed to create clear command buffer");
    return false;
  }
  MTLBlitCommandEncoder* blit = commands->blitCommandEncoder();
  if (blit == nullptr) {
    std::snprintf(message, kMessageSize, "OFX Metal: failed to create clear blit encoder");
    return false;
  }
  // Each buffer is filled with zero bytes over its whole length. The buffers use private storage,
  // which the CPU cannot write, so the clear runs as a blit on the GPU.
  for (int i = 0; i < count; ++i) blit->fillBuffer(buffers[i].buffer, 0, buffers[i].buffer->length(), 0);
  blit->endEncoding();
  commands->commit();
  // Waiting lets the command status be checked here, so a failed clear is reported before the
  // buffers are used.
  commands->waitUntilCompleted();
  if (commands->status() == MTLCommandBufferStatusError) {
    NSError* error = commands->error();
    const char* text = error != nullptr && error->localizedDescription() != nullptr
                           ? error->localizedDescription()->UTF8String()
                           : "unknown error";
    std::snprintf(message, kMessageSize, "OFX Metal: clear allocated intermediate buffers failed: %s", text);
    return false;
  }
  return true;
}

// The source must hold the whole frame and the output the window before a
// kernel touches them: the host's buffer lengths are the only bound.
bool BuffersHoldTheirRanges(MTLBuffer* source, MTLBuffer* output, const KalvOfxGpuRenderPlan& plan,
                            const OfxGpuImageWindow& images) {
  // The product is widened to 64 bits before multiplying, at 16 bytes per element. For example, a
  // last element at index 999 needs 16000 bytes.
  const uint64_t sourceNeed = (uint64_t(plan.lastSrcElement) + 1) * 16;
  const uint64_t outputNeed = images.dstWindowOffset + images.dstWindowLength;
  if (source->length() >= sourceNeed && output->length() >= outputNeed) return true;
  RLog("  Metal ABORT \xE2\x80\x94 host buffer too short: source %llu of %llu bytes, output %llu of %llu bytes",
       static_cast<unsigned long long>(source->length()), static_cast<unsigned long long>(sourceNeed),
       static_cast<unsigned long long>(output->length()), static_cast<unsigned long long>(outputNeed));
  return false;
}

} // namespace

OfxStatus MetalFailureStatus(const char* what, const char* text) {
  if (what == nullptr || what[0] == '\0') what = "Metal";
  if (text == nullptr) text = "";
  // The checks run in order, so a text matching both groups counts as memory. The allocation
  // message built in RunMetal contains "allocate" and yields kOfxStatErrMemory.
  if (Contains(text, "allocate") || Contains(text, "newBuffer") || Contains(text, "memory")) {
    RLog("  %s failed with memory pressure: %s", what, text);
    return kOfxStatErrMemory;
  }
  if (Contains(text, "null") || Contains(text, "invalid") || Contains(text, "nil")) {
    RLog("  %s failed with invalid Metal state: %s", what, text);
    return kOfxStatErrBadHandle;
  }
  RLog("  %s failed: %s", what, text);
  return kOfxStatFailed;
}

void ReleaseMetalState(MetalState& state) {
  ReleaseIntermediates(state);
  // The context is set down before it is deleted. Clearing the device leaves no cache key, so the
  // next render adopts whatever device its queue has.
  if (state.context != nullptr) {
    Kalv_Metal_Setdown(state.context);
    delete state.context;
    state.context = nullptr;
  }
  state.device = nullptr;
}

Instance::~Instance() { ReleaseMetalState(metal); }

OfxStatus RunMetal(Instance* instance, void* commandQueue, OfxPropertySetHandle sourceImage,
                   OfxPropertySetHandle outputImage, const OfxRectI& renderWindow,
                   const KalvotypeKernelParams_t& block) {
  NSAutoreleasePool pool;
  char message[kMessageSize];
  std::memset(message, 0, sizeof message);

  MTLCommandQueue* queue = static_cast<MTLCommandQueue*>(commandQueue);
  MTLDevice* device = queue != nullptr ? queue->device() : nullptr;
  const char* deviceName = device != nullptr && device->name() != nullptr ? device->name()->UTF8String() : "unknown GPU";
  // This runs before validation, so even an aborted render reports the road and the device name,
  // or "unknown GPU".
  SetRenderStatus(instance, "Metal", deviceName);
  if (queue == nullptr || instance == nullptr || device == nullptr || block.width < 1 || block.height < 1) {
    RLog("  Metal ABORT \xE2\x80\x94 invalid instance/queue/device/data/rowBytes/dimensions");
    return kOfxStatErrBadHandle;
  }

  OfxGpuImageWindow images{};
  OfxStatus status = ReadGpuImageWindow(sourceImage, outputImage, renderWindow, "Metal", "null Metal image pointer",
                                        "render window outside image bounds", &images);
  if (status != kOfxStatOK) return status;

  MetalState& state = instance->metal;
  // The context and buffers belong to the device they were made on. A queue on another device
  // therefore discards them all before anything is reused.
  if (state.device != nullptr && state.device != device) ReleaseMetalState(state);

  // Row bytes become pitches in 16-byte elements; for example, 7680 row bytes give a pitch of 480.
  const int32_t srcPitch = images.srcRowBytes / 16;
  const int32_t dstPitch = images.dstRowBytes / 16;
  KalvOfxGpuRenderPlan plan{};
  const auto toRect = [](const OfxRectI& r) { return KalvOfxRenderRect{r.x1, r.y1, r.x2, r.y2}; };
  if (!KalvBuildOfxGpuRenderPlan(toRect(images.srcBounds), toRect(images.dstBounds), toRect(renderWindow), srcPitch,
                                 dstPitch, &plan)) {
    return kOfxStatFailed;
  }
  MTLBuffer* source = static_cast<MTLBuffer*>(images.srcBuffer);
  MTLBuffer* output = static_cast<MTLBuffer*>(images.dstBuffer);
  // This is checked before any intermediate is made or reused. A short host buffer ends the render
  // with kOfxStatErrFormat and no kernel runs.
  if (!BuffersHoldTheirRanges(source, output, plan, images)) return kOfxStatErrFormat;

  // The halo passes run only when both radius and intensity are above zero; if either is zero,
  // halo is 0.
  const uint32_t halo = block.haloRadius > 0.0f && block.haloIntensity > 0.0f ? 1u : 0u;

  // What a change of size or halo makes stale; the context survives both.
  if (state.width == block.width && state.height == block.height) {
    // With the same size and a changed halo, only the two halo buffers go and p1 and p2 are kept.
    // Switching the halo on allocates them below, and switching it off leaves them freed.
    if (state.halo != halo) {
      KalvReleaseAndClear(state.haloH);
      KalvReleaseAndClear(state.haloV);
      state.halo = 0;
    }
  } else {
    ReleaseIntermediates(state);
  }

  NewBuffer created[4];
  int createdCount = 0;
  // Only empty slots are filled, so cached buffers survive, and each new one is recorded for the
  // clear. A failed allocation leaves its slot null for the check below.
  const auto make = [&](MTLBuffer*& slot, const char* name) {
    if (slot != nullptr) return;
    slot = device->newBufferWithLength(plan.intermediateBytes, MTLResourceStorageModePrivate);
    if (slot != nullptr) created[createdCount++] = NewBuffer{slot, name};
  };
  make(state.p1, "p1");
  make(state.p2, "p2");
  if (halo != 0) {
    make(state.haloH, "haloH");
    make(state.haloV, "haloV");
  }
  const bool complete =
      state.p1 != nullptr && state.p2 != nullptr && (halo == 0 || (state.haloH != nullptr && state.haloV != nullptr));
  // Any missing buffer releases the whole set through BufferFailure, including buffers kept from
  // earlier frames.
  if (!complete) {
    std::snprintf(message, sizeof message, "OFX Metal: failed to allocate %llu bytes per intermediate buffer",
                  static_cast<unsigned long long>(plan.intermediateBytes));
    return BufferFailure(state, message);
  }
  // Only the buffers made in this call are cleared; reused ones keep whatever earlier frames left
  // in them.
  if (createdCount > 0 && !ClearNewBuffers(queue, created, createdCount, message)) {
    return BufferFailure(state, message);
  }

  // The key is written only after every buffer exists and has been cleared, so a failure above
  // never leaves a key describing buffers that are not there.
  state.device = device;
  state.width = block.width;
  state.height = block.height;
  state.halo = halo;

  // The context is made once and survives size and halo changes. A failed setup deletes it without
  // storing it, so the next render tries again.
  if (state.context == nullptr) {
    auto* context = new KalvMetalContext{};
    if (!Kalv_Metal_Setup(device, nullptr, context, message, sizeof message)) {
      delete context;
      return SetupFailure(message);
    }
    state.context = context;
  }

  const int32_t w = block.width;
  const int32_t h = block.height;
  const int32_t pw = plan.paddedWidth;
  KalvMetalPassSequence sequence;
  std::memset(&sequence, 0, sizeof sequence);
  // The host's images run bottom row first; the kernels count rows from the
  // top. So they read and write the host buffers from the top row down: base
  // at the top row, negative pitch. The intermediates are the kernels' own.
  KalvBuildPass1Args(&block, -srcPitch, pw, unsigned(w), unsigned(h), &sequence.pass1Args);
  // The plan's element offset replaces the base KalvBuildPass1Args set, placing pass 1 at the
  // source's top row.
  sequence.pass1Args.inSrcBasePixel = plan.srcElementOffset;
  KalvBuildPass2Args(&block, pw, pw, unsigned(w), unsigned(h), &sequence.pass2Args);
  KalvBuildPass3Args(&block, pw, -srcPitch, pw, -dstPitch, unsigned(w), unsigned(h), &sequence.pass3Args);
  // Pass 3 writes the render window only; every other pass covers the frame.
  KalvPass3Args& pass3 = sequence.pass3Args;
  pass3.inOutputOriginX = plan.windowOffsetX;
  pass3.inOutputOriginY = plan.windowTopRow;
  pass3.inOrigBasePixel = plan.srcElementOffset;
  pass3.inDstBasePixel = plan.dstElementOffset;
  pass3.inInputOriginX = 0;
  pass3.inInputOriginY = 0;
  pass3.inOutputWindowWidth = uint32_t(plan.windowWidth);
  pass3.inOutputWindowHeight = uint32_t(plan.windowHeight);

  sequence.pass1Buffers[0] = source;
  sequence.pass1Buffers[1] = state.p1;
  sequence.pass2Buffers[0] = state.p1;
  sequence.pass2Buffers[1] = state.p2;
  // The halo chain reads p2. The first kernel, given 1 and 0, writes haloH; the second, given 0
  // and 1, reads haloH and writes haloV.
  if (halo != 0) {
    sequence.haloHBuffers[0] = state.p2;
    sequence.haloHBuffers[1] = state.haloH;
    sequence.haloVBuffers[0] = state.haloH;
    sequence.haloVBuffers[1] = state.haloV;
    sequence.haloHValues = KalvHaloKernelValues{pw, pw, block.in16f, uint32_t(w), uint32_t(h), 1.0f, 0.0f,
                                                block.haloRadius};
    sequence.haloVValues = KalvHaloKernelValues{pw, pw, block.in16f, uint32_t(w), uint32_t(h), 0.0f, 1.0f,
                                                block.haloRadius};
  }
  sequence.pass3Buffers[0] = state.p2;
  sequence.pass3Buffers[1] = source;
  // Without the halo, pass 3 still gets a buffer in its third slot: p2 again, with haloEnabled 0
  // passed alongside.
  sequence.pass3Buffers[2] = halo != 0 ? state.haloV : state.p2;
  sequence.pass3Buffers[3] = output;
  sequence.gridWidth = uint32_t(w);
  sequence.gridHeight = uint32_t(h);
  // Only pass 3's grid is the window; for example, a 200×100 window gives a 200×100 grid while the
  // other passes use the full frame.
  sequence.pass3GridWidth = uint32_t(plan.windowWidth);
  sequence.pass3GridHeight = uint32_t(plan.windowHeight);
  sequence.haloEnabled = int32_t(halo);

  if (Kalv_Metal_Dispatch_Sequence(state.context, queue, &sequence, true, message, sizeof message)) {
    return kOfxStatOK;
  }
  // A failed dispatch keeps the buffers, key and context for the next frame; only the returned
  // status and the posted message report it.
  return ReportFailure("Metal dispatch", "Kalvotype Metal dispatch failed: %s", message);
}

} // namespace KalvOfx
