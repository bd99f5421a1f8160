// Pass 2 throughput per back end (C++ build of the kernels on the thread
// pool, OpenCL on PoCL) and per screen type at 1920x1080, in megapixels per
// second, on a pass-1 buffer already on the device. The screen values are
// the catalogue defaults (Voronoi at 200 cells per frame height, soft edges,
// tone blur on, distortion off); "Distorted" adds the distortion warp at the
// default quality, "Misregistered" low press fidelity (plate offsets,
// distortion and specks raised).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/KalvotypeConstants.h"
#include "bench/KalvBenchSupport.h"
#include "platform/gpu/KalvCppDevice.h"
#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvOpenCLDevice.h"
#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Bench {
  KalvBackend backend;
  std::vector<float> tones;
  std::unique_ptr<KalvDevice> device;
  KalvotypeKernelParams_t params{};
  std::string error;
};

std::unique_ptr<Bench> g_bench;

// Plate tones of a typical frame: smooth ramps, a few hard edges, every tone
// from paper to solid somewhere.
void FillTones(std::vector<float>& px, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      float* p = &px[(size_t(y) * w + x) * 4];
      p[0] = u;
      p[1] = 0.5f + 0.45f * std::sin(6.0f * u + 3.0f * v);
      p[2] = v;
      p[3] = ((x / 240 + y / 180) % 3) * 0.45f;
    }
}

Bench* Get(KalvBackend backend) {
  if (g_bench && g_bench->backend == backend) return g_bench.get();
  g_bench.reset();
  auto b = std::make_unique<Bench>();
  b->backend = backend;
  b->tones.assign(size_t(kWidth) * kHeight * 4, 0.0f);
  FillTones(b->tones, kWidth, kHeight);
  if (!kalvtest::DefaultParams(kalvtest::WholeFrameLayout(kWidth, kHeight), &b->params)) b->error = "parameter block";
  KalvStatus st;
  b->device = backend == KalvBackend::Cpp ? KalvCreateCppDevice("", 0, &st) : KalvCreateOpenCLDevice(false, &st);
  if (!b->device) b->error = st.message;
  if (b->error.empty()) {
    const size_t bytes = b->tones.size() * sizeof(float);
    KalvDevice& d = *b->device;
    d.BindSource(KalvSlot::Source0, b->tones.data(), bytes);
    if (!d.EnsureScratch(KalvSlot::Pass1, bytes) || !d.EnsureScratch(KalvSlot::Pass2, bytes)) {
      b->error = "out of memory";
    } else {
      d.CopySlot(KalvSlot::Source0, KalvSlot::Pass1, bytes);
      d.Finish();
    }
  }
  g_bench = std::move(b);
  return g_bench.get();
}

enum class Variant { Default, Distorted, Misregistered };

void BM_Pass2(benchmark::State& state, KalvBackend backend, int screenType, Variant variant) {
  Bench* b = Get(backend);
  if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
  KalvotypeKernelParams_t params = b->params;
  params.screenType = screenType;
  if (variant == Variant::Distorted) params.distortion = 0.5f;
  if (variant == Variant::Misregistered) params.qualityMaster = 0.3f;
  KalvPass2Args args{};
  KalvBuildPass2Args(&params, kWidth, kWidth, kWidth, kHeight, &args);
  static const KalvSlot kSlots[] = {KalvSlot::Pass1, KalvSlot::Pass2};
  const uint32_t gw = KalvBenchGrid(kWidth), gh = KalvBenchGrid(kHeight);
  for (auto _ : state) {
    KalvStatus st = b->device->Dispatch(KalvKernelId::Pass2, kSlots, &args, gw, gh);
    if (st) st = b->device->Finish();
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, kWidth, kHeight);
}

void RegisterAll() {
  static const char* const kScreens[] = {"", "Voronoi", "Bayer", "BlueNoise", "Line", "Stippled", "Atkinson", "Floyd"};
  for (KalvBackend backend : kKalvBenchBackends) {
    const std::string be = KalvBenchBackendName(backend);
    auto add = [&](const std::string& name, int type, Variant variant) {
      KalvTuneBenchmark(
          benchmark::RegisterBenchmark(("Pass2/" + be + "/" + name + "/1920x1080").c_str(), BM_Pass2, backend, type, variant),
          0.5);
    };
    for (int type = KALV_SCREEN_VORONOI; type <= KALV_SCREEN_FLOYD; ++type) add(kScreens[type], type, Variant::Default);
    add("VoronoiDistorted", KALV_SCREEN_VORONOI, Variant::Distorted);
    add("VoronoiMisregistered", KALV_SCREEN_VORONOI, Variant::Misregistered);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] { g_bench.reset(); });
}
