// The Metal back end on the Metal stand-in, at 1920x1080 and 3840x2160, in
// megapixels per second, default look:
//   DenseFrame   the dense staged renderer: host frame in, host frame out
//                (staging copies, cached buffers, one command buffer)
//   Sequence     the pass sequence alone on buffers already on the device
//   RunnerFrame  the pass runner's C++ frame of the same block (reference)
//   CopyFloor    a blit copy of one frame-sized buffer on the stand-in
// The back end is linked into this program, so it finds the kernel library
// through the bundle registered under the plug-ins' identifier, as a plug-in
// does when its own bundle has none.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/KalvBenchSupport.h"
#include "metal/KalvMetal.h"
#include "platform/gpu/KalvPassRunner.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "tests/gpu/KalvDefaultParams.h"

namespace {

using Resolution = KalvBenchResolution;

void FillSource(std::vector<float>& px, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float a = v < 0.1f ? v * 10.0f : 1.0f;
      const float detail = ((x / 3 + y / 5) % 2) ? 0.1f : 0.0f;
      float* p = &px[(size_t(y) * w + x) * 4];
      p[0] = a * (1.0f - u);
      p[1] = a * std::fmod(u + v + detail, 1.0f);
      p[2] = a * u;
      p[3] = a;
    }
}

// One resolution's frames; one alive at a time (4K is large).
struct Frame {
  int width = 0, height = 0;
  KalvotypeKernelParams_t params{};
  std::vector<float> source, destination;
};

std::unique_ptr<Frame> g_frame;

Frame* Get(const Resolution& res) {
  if (g_frame && g_frame->width == res.width && g_frame->height == res.height) return g_frame.get();
  g_frame.reset();
  Kalv_Metal_Flush_Dense_BGRA32F_Cache();  // the last resolution's buffers go too
  auto f = std::make_unique<Frame>();
  f->width = res.width;
  f->height = res.height;
  kalvtest::DefaultParams(kalvtest::WholeFrameLayout(res.width, res.height), &f->params);
  f->source.assign(size_t(res.width) * res.height * 4, 0.0f);
  f->destination.assign(f->source.size(), 0.0f);
  FillSource(f->source, res.width, res.height);
  g_frame = std::move(f);
  return g_frame.get();
}

void BM_DenseFrame(benchmark::State& state, Resolution res) {
  Frame* f = Get(res);
  char message[1024] = "";
  // Untimed: device, queue, library, pipelines and buffers are made once.
  if (!Kalv_Metal_Render_Dense_BGRA32F(&f->params, f->source.data(), f->destination.data(), f->width,
                                       f->height, message, sizeof message))
    return state.SkipWithError(message);
  for (auto _ : state) {
    if (!Kalv_Metal_Render_Dense_BGRA32F(&f->params, f->source.data(), f->destination.data(), f->width,
                                         f->height, message, sizeof message))
      return state.SkipWithError(message);
  }
  KalvSetMegapixelRate(state, f->width, f->height);
}

// Device, queue, context and the frame's buffers for the sequence alone.
struct SequenceSetUp {
  MTLDevice* device = MTLCreateSystemDefaultDevice();
  MTLCommandQueue* queue = device != nullptr ? device->newCommandQueue() : nullptr;
  KalvMetalContext context{};
  MTLBuffer* buffers[6] = {};  // source, pass 1, pass 2, halo H, halo V, destination
  std::string error;

  SequenceSetUp(const Frame& f) {
    char message[1024] = "";
    if (queue == nullptr || !Kalv_Metal_Setup(device, nullptr, &context, message, sizeof message)) {
      error = queue == nullptr ? "no device or queue" : message;
      return;
    }
    const uint64_t bytes = uint64_t(f.width) * f.height * 16;
    buffers[0] = device->newBufferWithBytes(f.source.data(), bytes, MTLResourceStorageModeShared);
    for (int i = 1; i < 5; ++i) buffers[i] = device->newBufferWithLength(bytes, MTLResourceStorageModePrivate);
    buffers[5] = device->newBufferWithLength(bytes, MTLResourceStorageModeShared);
    for (MTLBuffer* b : buffers)
      if (b == nullptr) error = "out of memory";
  }
  ~SequenceSetUp() {
    for (MTLBuffer*& b : buffers) KalvReleaseAndClear(b);
    Kalv_Metal_Setdown(&context);
    KalvReleaseAndClear(queue);
    KalvReleaseAndClear(device);
  }
};

void BM_Sequence(benchmark::State& state, Resolution res) {
  Frame* f = Get(res);
  SequenceSetUp s(*f);
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const int w = f->width, h = f->height;
  const uint32_t uw = uint32_t(w), uh = uint32_t(h);
  const bool halo = f->params.haloRadius > 0.0f && f->params.haloIntensity > 0.0f;
  KalvMetalPassSequence seq;
  std::memset(&seq, 0, sizeof seq);
  MTLBuffer* const* b = s.buffers;
  seq.pass1Buffers[0] = b[0]; seq.pass1Buffers[1] = b[1];
  seq.pass2Buffers[0] = b[1]; seq.pass2Buffers[1] = b[2];
  seq.haloHBuffers[0] = b[2]; seq.haloHBuffers[1] = b[3];
  seq.haloVBuffers[0] = b[3]; seq.haloVBuffers[1] = b[4];
  seq.pass3Buffers[0] = b[2]; seq.pass3Buffers[1] = b[0];
  seq.pass3Buffers[2] = halo ? b[4] : b[2]; seq.pass3Buffers[3] = b[5];
  seq.gridWidth = seq.pass3GridWidth = uw;
  seq.gridHeight = seq.pass3GridHeight = uh;
  KalvBuildPass1Args(&f->params, w, w, uw, uh, &seq.pass1Args);
  KalvBuildPass2Args(&f->params, w, w, uw, uh, &seq.pass2Args);
  seq.haloHValues = KalvHaloKernelValues{w, w, 0, uw, uh, 1.0f, 0.0f, f->params.haloRadius};
  seq.haloVValues = KalvHaloKernelValues{w, w, 0, uw, uh, 0.0f, 1.0f, f->params.haloRadius};
  KalvBuildPass3Args(&f->params, w, w, w, w, uw, uh, &seq.pass3Args);
  seq.haloEnabled = halo ? 1 : 0;
  char message[1024] = "";
  for (auto _ : state) {
    if (!Kalv_Metal_Dispatch_Sequence(&s.context, s.queue, &seq, true, message, sizeof message))
      return state.SkipWithError(message);
  }
  KalvSetMegapixelRate(state, w, h);
}

void BM_RunnerFrame(benchmark::State& state, Resolution res) {
  Frame* f = Get(res);
  KalvStatus st;
  auto runner = KalvPassRunner::Create(KalvRunnerOptions{}, &st);
  if (!runner) return state.SkipWithError(st.message.c_str());
  const KalvHostImage src{f->source.data(), f->source.size() / 4, f->width};
  const KalvHostImageOut dst{f->destination.data(), f->destination.size() / 4, f->width};
  st = runner->RenderFrame(f->params, src, dst);  // untimed: buffers grow
  if (!st) return state.SkipWithError(st.message.c_str());
  for (auto _ : state) {
    st = runner->RenderFrame(f->params, src, dst);
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, f->width, f->height);
}

void BM_CopyFloor(benchmark::State& state, Resolution res) {
  Frame* f = Get(res);
  MTLDevice* device = MTLCreateSystemDefaultDevice();
  MTLCommandQueue* queue = device->newCommandQueue();
  const uint64_t bytes = uint64_t(f->width) * f->height * 16;
  MTLBuffer* from = device->newBufferWithBytes(f->source.data(), bytes, MTLResourceStorageModeShared);
  MTLBuffer* to = device->newBufferWithLength(bytes, MTLResourceStorageModePrivate);
  for (auto _ : state) {
    NSAutoreleasePool pool;
    MTLCommandBuffer* commandBuffer = queue->commandBuffer();
    MTLBlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
    blit->copyFromBuffer(from, 0, to, 0, bytes);
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
  }
  KalvSetMegapixelRate(state, f->width, f->height);
  KalvReleaseAndClear(from);
  KalvReleaseAndClear(to);
  KalvReleaseAndClear(queue);
  KalvReleaseAndClear(device);
}

void RegisterAll() {
  KalvMetalStandIn::RegisterBundle(kKalvMetalBundleIdentifier, KALV_METAL_BENCH_BUNDLE);
  for (const Resolution& res : kKalvBenchResolutions) {
    const std::string suffix = std::string("/") + res.name;
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Metal/DenseFrame" + suffix).c_str(), BM_DenseFrame, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Metal/Sequence" + suffix).c_str(), BM_Sequence, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Metal/RunnerFrame" + suffix).c_str(), BM_RunnerFrame, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Metal/CopyFloor" + suffix).c_str(), BM_CopyFloor, res));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] {
    g_frame.reset();
    Kalv_Metal_Flush_Dense_BGRA32F_Cache();
  });
}
