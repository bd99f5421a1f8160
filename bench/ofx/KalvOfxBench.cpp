// The OpenFX plug-in's Metal road at 1920x1080 and 3840x2160, in megapixels
// per second, default look, on the test card:
//   BundleFrame  the render action of the built bundle in the stand-in host,
//                source and output already in the host's Metal buffers, on
//                the host's queue (intermediates and context cached)
//   RunnerFrame  the pass runner's C++ frame of the same parameters
//   CopyFloor    a blit copy of one frame-sized buffer on the same queue
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "KalvFrameRenderer.h"
#include "KalvParamValueStore.h"
#include "KalvTestCard.h"
#include "bench/KalvBenchSupport.h"
#include "core/KalvKernelParamBuilder.h"
#include "hosts/ofx/KalvOfxHost.h"
#include "hosts/ofx/KalvOfxHostMetal.h"

namespace {

using Resolution = KalvBenchResolution;

// The host with the bundle loaded and one instance at its defaults.
struct Bundle {
  KalvOfxHost::MetalQueue queue;
  KalvOfxHost::Host host;
  KalvOfxHost::Effect* instance = nullptr;
  std::string error;

  Bundle() {
    if (queue.queue() == nullptr) {
      error = "no Metal queue";
    } else if (!host.open(KalvOfxHost::BuiltBundleBinary(), error)) {
    } else if (host.prepare() != kOfxStatOK) {
      error = "the bundle did not load and describe itself";
    } else {
      instance = host.newInstance();
      if (host.createInstance(instance) != kOfxStatOK) error = "no instance";
    }
  }
};

Bundle& TheBundle() {
  static Bundle* bundle = new Bundle(); // lives to the process end
  return *bundle;
}

// One resolution's images and card; one alive at a time (4K is large).
struct Frame {
  int width = 0, height = 0;
  KalvFrame card;
  std::shared_ptr<KalvOfxHost::Image> source, output;
};
std::unique_ptr<Frame> g_frame;

Frame* Get(const Resolution& res) {
  if (g_frame && g_frame->width == res.width) return g_frame.get();
  g_frame.reset();
  Bundle& b = TheBundle();
  auto f = std::make_unique<Frame>();
  f->width = res.width;
  f->height = res.height;
  f->card = KalvMakeTestCard(res.width, res.height);
  const OfxRectI bounds{0, 0, res.width, res.height};
  f->source = KalvOfxHost::MakeMetalImage(b.host, "source", bounds, b.queue.device());
  f->output = KalvOfxHost::MakeMetalImage(b.host, "output", bounds, b.queue.device());
  // Null when the images could not be made.
  if (!KalvOfxHost::WritePictureToMetalImage(*f->source, f->card.rgba.data())) return nullptr;
  g_frame = std::move(f);
  return g_frame.get();
}

void BM_BundleFrame(benchmark::State& state, Resolution res) {
  Bundle& b = TheBundle();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  Frame* f = Get(res);
  if (f == nullptr) return state.SkipWithError("no Metal images");
  b.instance->findClip("Source")->image = f->source;
  b.instance->findClip("Output")->image = f->output;
  KalvOfxHost::RenderRequest request;
  request.window = OfxRectI{0, 0, f->width, f->height};
  request.metalEnabled = 1;
  request.metalQueue = b.queue.queue();
  // Untimed: intermediates, their clear and the kernel context.
  if (b.host.render(b.instance, request) != kOfxStatOK) return state.SkipWithError("render failed");
  for (auto _ : state) {
    if (b.host.render(b.instance, request) != kOfxStatOK) return state.SkipWithError("render failed");
  }
  KalvSetMegapixelRate(state, f->width, f->height);
}

void BM_RunnerFrame(benchmark::State& state, Resolution res) {
  Frame* f = Get(res);
  if (f == nullptr) return state.SkipWithError("no Metal images");
  std::string error;
  auto renderer = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error);
  if (!renderer) return state.SkipWithError(error.c_str());
  KalvParamValueStore store;
  KalvotypeKernelParams_t params{};
  if (!KalvBuildKernelParams(store, KalvWholeFrameLayout(f->width, f->height), &params))
    return state.SkipWithError("parameters");
  std::vector<float> out(f->card.rgba.size());
  const KalvHostImage src{f->card.rgba.data(), out.size() / 4, f->width};
  const KalvHostImageOut dst{out.data(), out.size() / 4, f->width};
  const KalvStatus first = renderer->runner().RenderFrame(params, src, dst);  // untimed: buffers grow
  if (!first) return state.SkipWithError(first.message.c_str());
  for (auto _ : state) {
    const KalvStatus st = renderer->runner().RenderFrame(params, src, dst);
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, f->width, f->height);
}

void BM_CopyFloor(benchmark::State& state, Resolution res) {
  Bundle& b = TheBundle();
  Frame* f = Get(res);
  if (f == nullptr) return state.SkipWithError("no Metal images");
  MTLBuffer* from = static_cast<MTLBuffer*>(f->source->gpuBuffer.get());
  MTLBuffer* to = static_cast<MTLBuffer*>(f->output->gpuBuffer.get());
  for (auto _ : state) {
    NSAutoreleasePool pool;
    MTLCommandBuffer* commands = b.queue.queue()->commandBuffer();
    MTLBlitCommandEncoder* blit = commands->blitCommandEncoder();
    blit->copyFromBuffer(from, 0, to, 0, from->length());
    blit->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
  }
  KalvSetMegapixelRate(state, f->width, f->height);
}

void RegisterAll() {
  for (const Resolution& res : kKalvBenchResolutions) {
    const std::string suffix = std::string("/") + res.name;
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Ofx/BundleFrame" + suffix).c_str(), BM_BundleFrame, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Ofx/RunnerFrame" + suffix).c_str(), BM_RunnerFrame, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("Ofx/CopyFloor" + suffix).c_str(), BM_CopyFloor, res));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] { g_frame.reset(); });
}
