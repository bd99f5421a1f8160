// Pass throughput per back end (C++ build of the kernels on the thread pool,
// OpenCL on PoCL) at 1920x1080 and 3840x2160, in megapixels per second:
//   Pass*/Halo  one pass on buffers already on the device
//   Frame       the whole pass sequence from a host frame to a host frame
//   CopyFloor   a plain float4 copy of one window-sized buffer on the same
//               device: the memory-bandwidth floor the passes compare to
// A failure in set-up or in an untimed first run stops the benchmark with its
// message, as one in a timed run does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/KalvBenchSupport.h"
#include "platform/gpu/KalvCppDevice.h"
#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvOpenCLDevice.h"
#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"

namespace {

using Resolution = KalvBenchResolution;

// Everything one back end needs at one resolution. Only one is alive at a
// time: a 4K set is about a gigabyte.
struct Bench {
  KalvBackend backend;
  int width = 0, height = 0;
  KalvotypeKernelParams_t params{};
  std::vector<float> source, destination;
  std::unique_ptr<KalvDevice> device;
  std::unique_ptr<KalvPassRunner> runner;
  KalvPass1Args pass1{};
  KalvPass2Args pass2{};
  KalvHaloKernelValues halo{};
  KalvPass3Args pass3{};
  std::string error;
};

std::unique_ptr<Bench> g_bench;

// A test card with colour ramps, soft alpha and fine detail.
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

// Binds the frames, sizes the intermediates and runs the sequence once, so
// every pass reads realistic inputs. Returns the first failure's message, or
// an empty text.
std::string PrepareDevice(Bench& b) {
  const int w = b.width, h = b.height;
  const size_t bytes = size_t(w) * h * 16;
  KalvDevice& d = *b.device;
  KalvStatus st = d.BindSource(KalvSlot::Source0, b.source.data(), bytes);
  if (st) st = d.BindDestination(KalvSlot::Destination, b.destination.data(), bytes, false);
  for (KalvSlot s : {KalvSlot::Pass1, KalvSlot::Pass2, KalvSlot::HaloH, KalvSlot::HaloV})
    if (st) st = d.EnsureScratch(s, bytes);
  if (!st) return "set-up: " + st.message;
  const uint32_t uw = uint32_t(w), uh = uint32_t(h);
  KalvBuildPass1Args(&b.params, w, w, uw, uh, &b.pass1);
  KalvBuildPass2Args(&b.params, w, w, uw, uh, &b.pass2);
  b.halo = KalvHaloKernelValues{w, w, 0, uw, uh, 1.0f, 0.0f, b.params.haloRadius};
  KalvBuildPass3Args(&b.params, w, w, w, w, uw, uh, &b.pass3);
  // The vertical halo buffer, which no warm-up pass writes, holds the source frame.
  for (KalvSlot s : {KalvSlot::Pass1, KalvSlot::Pass2, KalvSlot::HaloH, KalvSlot::HaloV})
    if (st) st = d.CopySlot(KalvSlot::Source0, s, bytes);
  const KalvSlot p1[] = {KalvSlot::Source0, KalvSlot::Pass1};
  const KalvSlot p2[] = {KalvSlot::Pass1, KalvSlot::Pass2};
  const KalvSlot hh[] = {KalvSlot::Pass2, KalvSlot::HaloH};
  // On the grid a GPU launches, as the timed runs do (OpenCL refuses a grid
  // that is not whole groups).
  const uint32_t gw = KalvBenchGrid(w), gh = KalvBenchGrid(h);
  if (st) st = d.Dispatch(KalvKernelId::Pass1, p1, &b.pass1, gw, gh);
  if (st) st = d.Dispatch(KalvKernelId::Pass2, p2, &b.pass2, gw, gh);
  if (st) st = d.Dispatch(KalvKernelId::Halo, hh, &b.halo, gw, gh);
  if (st) st = d.Finish();
  return st ? std::string() : "warm-up: " + st.message;
}

Bench* Get(KalvBackend backend, const Resolution& res) {
  if (g_bench && g_bench->backend == backend && g_bench->width == res.width) return g_bench.get();
  g_bench.reset();
  auto b = std::make_unique<Bench>();
  b->backend = backend;
  b->width = res.width;
  b->height = res.height;
  const int w = res.width, h = res.height;
  if (!kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &b->params,
                               {{"haloRadius", 4}, {"haloIntensity", 50}})) {
    b->error = "parameter block";
  }
  b->source.assign(size_t(w) * h * 4, 0.0f);
  b->destination.assign(size_t(w) * h * 4, 0.0f);
  FillSource(b->source, w, h);

  KalvStatus st;
  b->device = backend == KalvBackend::Cpp ? KalvCreateCppDevice("", 0, &st) : KalvCreateOpenCLDevice(false, &st);
  KalvRunnerOptions options;
  options.backend = backend;
  if (b->device) b->runner = KalvPassRunner::Create(options, &st);
  if (!b->device || !b->runner) b->error = st.message;

  if (b->error.empty()) b->error = PrepareDevice(*b);
  g_bench = std::move(b);
  return g_bench.get();
}

void BM_Pass(benchmark::State& state, KalvBackend backend, Resolution res, KalvKernelId id) {
  Bench* b = Get(backend, res);
  if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
  static const KalvSlot kP1[] = {KalvSlot::Source0, KalvSlot::Pass1};
  static const KalvSlot kP2[] = {KalvSlot::Pass1, KalvSlot::Pass2};
  static const KalvSlot kHalo[] = {KalvSlot::Pass2, KalvSlot::HaloH};
  static const KalvSlot kP3[] = {KalvSlot::Pass2, KalvSlot::Source0, KalvSlot::HaloV, KalvSlot::Destination};
  const KalvSlot* slots = nullptr;
  const void* values = nullptr;
  switch (id) {
    case KalvKernelId::Pass1: slots = kP1; values = &b->pass1; break;
    case KalvKernelId::Pass2: slots = kP2; values = &b->pass2; break;
    case KalvKernelId::Halo: slots = kHalo; values = &b->halo; break;
    case KalvKernelId::Pass3: slots = kP3; values = &b->pass3; break;
  }
  // One untimed run: OpenCL compiles a kernel for its group size at first launch.
  KalvStatus first = b->device->Dispatch(id, slots, values, KalvBenchGrid(b->width), KalvBenchGrid(b->height));
  if (first) first = b->device->Finish();
  if (!first) return state.SkipWithError(first.message.c_str());
  for (auto _ : state) {
    KalvStatus st = b->device->Dispatch(id, slots, values, KalvBenchGrid(b->width), KalvBenchGrid(b->height));
    if (st) st = b->device->Finish();
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, b->width, b->height);
}

void BM_Frame(benchmark::State& state, KalvBackend backend, Resolution res) {
  Bench* b = Get(backend, res);
  if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
  const KalvHostImage src{b->source.data(), b->source.size() / 4, b->width};
  const KalvHostImageOut dst{b->destination.data(), b->destination.size() / 4, b->width};
  // Untimed: first launches compile, buffers grow.
  const KalvStatus first = b->runner->RenderFrame(b->params, src, dst);
  if (!first) return state.SkipWithError(first.message.c_str());
  for (auto _ : state) {
    const KalvStatus st = b->runner->RenderFrame(b->params, src, dst);
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, b->width, b->height);
}

void BM_CopyFloor(benchmark::State& state, KalvBackend backend, Resolution res) {
  Bench* b = Get(backend, res);
  if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
  KalvRunCopyFloor(state, *b->device, KalvSlot::Pass2, KalvSlot::HaloV, b->width, b->height);
}

void RegisterAll() {
  for (KalvBackend backend : kKalvBenchBackends) {
    const std::string be = KalvBenchBackendName(backend);
    for (const Resolution& res : kKalvBenchResolutions) {
      const std::string suffix = "/" + be + "/" + res.name;
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("CopyFloor" + suffix).c_str(), BM_CopyFloor, backend, res));
      for (int k = 0; k < kKalvKernelCount; ++k) {
        const KalvKernelId id = static_cast<KalvKernelId>(k);
        std::string name = KalvGetKernelInfo(id).entryName;  // KalvPass1Kernel -> Pass1
        name = name.substr(4, name.size() - 10);
        KalvTuneBenchmark(benchmark::RegisterBenchmark((name + suffix).c_str(), BM_Pass, backend, res, id));
      }
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("Frame" + suffix).c_str(), BM_Frame, backend, res));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] { g_bench.reset(); });
}
