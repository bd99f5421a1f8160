// The staged CUDA renderer on the fake CUDA device, per After Effects world
// depth and for Premiere's float world, at 1920x1080 and 3840x2160, in
// megapixels per second:
//   StageIn / StageOut  the host <-> staged float BGRA conversions alone
//   StagedFrame         one smart render command through the test build of
//                       Kalvotype.aex: layer check-out, parameter read,
//                       conversion in, upload, the passes on the fake device
//                       (the C++ kernels), download, conversion out
//   RunnerFrame         the pass runner's C++ frame of the same look
//   CopyFloor           a float4 copy of one frame on the C++ device
// The staging overhead is StagedFrame against RunnerFrame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ae/gpu/StagedPixels.h"
#include "bench/KalvBenchSupport.h"
#include "hosts/ae/KalvAeHost.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "platform/gpu/KalvCppDevice.h"
#include "tests/gpu/KalvDefaultParams.h"

namespace {

using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;
using Resolution = KalvBenchResolution;

struct Depth {
  const char* name;
  PF_PixelFormat format;
  StagedFormat staged;
};
const Depth kDepths[] = {{"8bit", PF_PixelFormat_ARGB32, StagedFormat::Argb8},
                         {"16bit", PF_PixelFormat_ARGB64, StagedFormat::Argb16},
                         {"32bit", PF_PixelFormat_ARGB128, StagedFormat::Argb32f},
                         {"Premiere", PrPixelFormat_BGRA_4444_32f, StagedFormat::PremiereRaw}};

// One depth at one resolution: the host, its two worlds and a staging array.
// Only one is alive at a time (a 4K float set is about a gigabyte with the
// device buffers).
struct Bench {
  std::string key;
  std::unique_ptr<Host> host;
  std::unique_ptr<HostWorld> input, output;
  std::vector<float> staged;
  std::string error;
};
std::unique_ptr<Bench> g_bench;

Bench* Get(const Depth& depth, const Resolution& res) {
  const std::string key = std::string(depth.name) + res.name;
  if (g_bench && g_bench->key == key) return g_bench.get();
  if (g_bench && g_bench->host) g_bench->host->GlobalSetdown();  // frees the staging and device buffers
  g_bench.reset();
  auto b = std::make_unique<Bench>();
  b->key = key;
  const bool premiere = depth.staged == StagedFormat::PremiereRaw;
  b->host = std::make_unique<Host>(premiere ? HostApp::Premiere : HostApp::AfterEffects);
  if (!b->host->Load(Host::FakeCudaPluginPath(), &b->error)) b->error = "load: " + b->error;
  else if (b->host->Start() != 0) b->error = "set-up failed";
  b->input = std::make_unique<HostWorld>(depth.format, res.width, res.height);
  b->output = std::make_unique<HostWorld>(depth.format, res.width, res.height);
  // A ramp with soft alpha in every channel's own range.
  std::vector<float> card(size_t(res.width) * res.height * 4);
  for (int y = 0; y < res.height; ++y)
    for (int x = 0; x < res.width; ++x) {
      float* p = &card[(size_t(y) * res.width + x) * 4];
      const float a = 0.5f + 0.5f * float((x / 7 + y / 5) % 2);
      p[0] = a * float(x) / res.width;
      p[1] = a * float(y) / res.height;
      p[2] = a * 0.5f;
      p[3] = a;
    }
  const StagedHostFrame in{static_cast<unsigned char*>(b->input->world()->data), b->input->world()->rowbytes,
                           res.width, res.height};
  StageFrameOut(depth.staged, card.data(), in);
  b->staged = card;
  b->host->SetLayers(b->input.get(), b->output.get());
  if (b->error.empty() && b->host->SmartPreRender() != 0) b->error = "smart pre-render failed";
  g_bench = std::move(b);
  return g_bench.get();
}

void BM_StageIn(benchmark::State& state, Depth depth, Resolution res) {
  Bench* b = Get(depth, res);
  const StagedHostFrame in{static_cast<unsigned char*>(b->input->world()->data), b->input->world()->rowbytes,
                           res.width, res.height};
  for (auto _ : state) StageFrameIn(depth.staged, in, b->staged.data());
  KalvSetMegapixelRate(state, res.width, res.height);
}

void BM_StageOut(benchmark::State& state, Depth depth, Resolution res) {
  Bench* b = Get(depth, res);
  const StagedHostFrame out{static_cast<unsigned char*>(b->output->world()->data), b->output->world()->rowbytes,
                            res.width, res.height};
  for (auto _ : state) StageFrameOut(depth.staged, b->staged.data(), out);
  KalvSetMegapixelRate(state, res.width, res.height);
}

// The plug-in's message, then the fake device's reason when it has one (the
// plug-in sees only a CUDA error code).
std::string SmartRenderFailure(Host& host) {
  std::string text = "smart render failed: " + std::string(host.outData().return_msg);
  const std::string fault = KalvFakeCuda::LastFault();
  return fault.empty() ? text : text + " (fake CUDA device: " + fault + ")";
}

void BM_StagedFrame(benchmark::State& state, Depth depth, Resolution res) {
  Bench* b = Get(depth, res);
  if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
  Host& host = *b->host;
  if (host.SmartRender() != 0)  // untimed: buffers grow
    return state.SkipWithError(SmartRenderFailure(host).c_str());
  for (auto _ : state) {
    if (host.SmartRender() != 0) return state.SkipWithError(SmartRenderFailure(host).c_str());
    host.trace().clear();  // the host's call record would grow with every frame
  }
  KalvSetMegapixelRate(state, res.width, res.height);
}

void BM_RunnerFrame(benchmark::State& state, Resolution res) {
  KalvotypeKernelParams_t params;
  if (!kalvtest::DefaultParams(kalvtest::WholeFrameLayout(res.width, res.height, 1), &params))
    return state.SkipWithError("parameter block");
  std::vector<float> src(size_t(res.width) * res.height * 4, 0.5f), dst(src.size());
  KalvStatus st;
  auto runner = KalvPassRunner::Create(KalvRunnerOptions{}, &st);
  if (!runner) return state.SkipWithError(st.message.c_str());
  const KalvHostImage s{src.data(), src.size() / 4, res.width};
  const KalvHostImageOut d{dst.data(), dst.size() / 4, res.width};
  runner->RenderFrame(params, s, d);
  for (auto _ : state) {
    st = runner->RenderFrame(params, s, d);
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, res.width, res.height);
}

void BM_CopyFloor(benchmark::State& state, Resolution res) {
  KalvStatus st;
  auto device = KalvCreateCppDevice("", 0, &st);
  if (!device) return state.SkipWithError(st.message.c_str());
  const size_t bytes = size_t(res.width) * res.height * 16;
  if (!device->EnsureScratch(KalvSlot::Pass1, bytes) || !device->EnsureScratch(KalvSlot::Pass2, bytes))
    return state.SkipWithError("out of memory");
  KalvRunCopyFloor(state, *device, KalvSlot::Pass1, KalvSlot::Pass2, res.width, res.height);
}

void RegisterAll() {
  KalvFakeCuda::Reset(1);
  for (const Resolution& res : kKalvBenchResolutions) {
    const std::string size = std::string("/") + res.name;
    for (const Depth& depth : kDepths) {
      const std::string suffix = std::string("/") + depth.name + size;
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("StageIn" + suffix).c_str(), BM_StageIn, depth, res));
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("StageOut" + suffix).c_str(), BM_StageOut, depth, res));
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("StagedFrame" + suffix).c_str(), BM_StagedFrame, depth, res));
    }
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("RunnerFrame/Cpp" + size).c_str(), BM_RunnerFrame, res));
    KalvTuneBenchmark(benchmark::RegisterBenchmark(("CopyFloor/Cpp" + size).c_str(), BM_CopyFloor, res));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] {
    if (g_bench && g_bench->host) g_bench->host->GlobalSetdown();
    g_bench.reset();
  });
}
