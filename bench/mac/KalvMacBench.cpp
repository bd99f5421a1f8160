// The macOS bundle's staged render through the stand-in host, per frame:
//   MacSmartRender/<depth>   one smart render of Kalvotype.plugin: conversion
//                            into the staging buffer, the dense Metal renderer
//                            (on the Metal stand-in, the C++ kernels), the
//                            conversion back into the host world
//   MacStaging/<depth>       the two conversions alone: the staging overhead
//                            the world depth adds to the dense renderer
//   Runner/Cpp, CopyFloor/Cpp the pass runner's frame and a float4 copy
// The dense renderer alone is kalv_metal_bench's Metal/DenseFrame.
#include <memory>
#include <string>
#include <vector>

#include "ae/mac/StagedMetalRenderer.h"
#include "bench/KalvBenchSupport.h"
#include "core/KalvKernelParamBuilder.h"
#include "hosts/ae/KalvAeHost.h"
#include "platform/gpu/KalvCppDevice.h"
#include "KalvParamValueStore.h"

namespace {

using namespace KalvAeHost;

// Pairs a benchmark name with the host world's pixel format and the staging code the conversion
// functions take for that depth.
struct Depth {
  const char* name;
  PF_PixelFormat format;
  int code;
};
constexpr Depth kDepths[] = {{"8bit", PF_PixelFormat_ARGB32, kMacStaged8},
                             {"16bit", PF_PixelFormat_ARGB64, kMacStaged16},
                             {"32bit", PF_PixelFormat_ARGB128, kMacStaged32f}};

// Fills only w.width pixels of each row through Row(y), so any row padding stays untouched. 32-bit
// float worlds get values in 0..0.999. The other worlds get the byte pattern (i * 31 + y) % 251;
// for example byte 1 of row 0 is 31.
void FillWorld(HostWorld& world) {
  const PF_EffectWorld& w = *world.world();
  const int rowBytes = w.width * world.bytesPerPixel();
  for (int y = 0; y < w.height; ++y) {
    uint8_t* row = world.Row(y);
    if (world.format() == PF_PixelFormat_ARGB128) {
      float* f = reinterpret_cast<float*>(row);
      for (int i = 0; i < w.width * 4; ++i) f[i] = float((i * 7919 + y) % 1000) / 1000.0f;
    } else {
      for (int i = 0; i < rowBytes; ++i) row[i] = uint8_t((i * 31 + y) % 251);
      // Clearing the top bit of every odd byte, which is the high byte of a little-endian 16-bit
      // value, caps each value at 0x7FFF.
      if (world.format() == PF_PixelFormat_ARGB64)  // keep 16-bit values within 0..32768
        for (int i = 1; i < rowBytes; i += 2) row[i] &= 0x7F;
    }
  }
}

// Loads and starts the macOS plug-in, then binds the input and output worlds as layers. Pre-render
// runs once before the loop, so each timed iteration is a single smart render. A failure skips
// with the message the host wrote in its out data.
void BM_MacSmartRender(benchmark::State& state, Depth depth, int w, int h) {
  Host host(HostApp::AfterEffects);
  std::string error;
  if (!host.Load(Host::MacPluginPath(), &error)) return state.SkipWithError(error.c_str());
  if (host.Start() != PF_Err_NONE) return state.SkipWithError("set-up failed");
  HostWorld input(depth.format, w, h), output(depth.format, w, h);
  FillWorld(input);
  host.SetLayers(&input, &output);
  if (host.SmartPreRender() != PF_Err_NONE) return state.SkipWithError("pre-render failed");
  for (auto _ : state)
    if (host.SmartRender() != PF_Err_NONE) return state.SkipWithError(host.outData().return_msg);
  KalvSetMegapixelRate(state, w, h);
  host.GlobalSetdown();
}

// Times the round trip from world to float staging and back, without the renderer. The staging
// buffer holds four floats per pixel at every depth.
void BM_MacStaging(benchmark::State& state, Depth depth, int w, int h) {
  HostWorld input(depth.format, w, h), output(depth.format, w, h);
  FillWorld(input);
  std::vector<float> staged(size_t(w) * h * 4);
  for (auto _ : state) {
    CopyWorldToStaging(input.world(), w, h, depth.code, staged.data());
    CopyStagingToWorld(staged.data(), w, h, depth.code, output.world());
    // Reading the output world's first byte keeps both conversions from being optimised away.
    benchmark::DoNotOptimize(output.Row(0)[0]);
  }
  KalvSetMegapixelRate(state, w, h);
}

KalvotypeKernelParams_t DefaultBlock(int w, int h) {
  KalvParamValueStore store;
  KalvImageLayout layout{};
  layout.width = layout.fullWidth = w;
  layout.height = layout.fullHeight = h;
  layout.srcPitch = layout.dstPitch = w;
  layout.pixelLayout = 1;
  KalvotypeKernelParams_t block{};
  KalvBuildKernelParams(store, layout, &block);
  return block;
}

// Only the C++ back end is measured here.
void BM_Runner(benchmark::State& state, int w, int h) {
  KalvRunnerOptions options;
  options.backend = KalvBackend::Cpp;
  KalvStatus st;
  auto runner = KalvPassRunner::Create(options, &st);
  if (!runner) return state.SkipWithError(st.message.c_str());
  std::vector<float> src(size_t(w) * h * 4, 0.5f), dst(src.size());
  const KalvotypeKernelParams_t block = DefaultBlock(w, h);
  for (auto _ : state) {
    st = runner->RenderFrame(block, {src.data(), src.size() / 4, w}, {dst.data(), dst.size() / 4, w});
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, w, h);
}

// Same copy floor as the C++ runner's device, between the Pass2 and HaloV scratch buffers, each 16
// bytes per pixel.
void BM_CopyFloor(benchmark::State& state, int w, int h) {
  KalvStatus st;
  auto device = KalvCreateCppDevice("", 0, &st);
  if (!device) return state.SkipWithError(st.message.c_str());
  const size_t bytes = size_t(w) * h * 16;
  if (!device->EnsureScratch(KalvSlot::Pass2, bytes) || !device->EnsureScratch(KalvSlot::HaloV, bytes))
    return state.SkipWithError("scratch buffers");
  KalvRunCopyFloor(state, *device, KalvSlot::Pass2, KalvSlot::HaloV, w, h);
}

// For each resolution, registers the smart render and staging benchmarks at all three depths, then
// the runner and copy floor.
void RegisterAll() {
  for (const KalvBenchResolution& res : kKalvBenchResolutions) {
    const std::string suffix = std::string("/") + res.name;
    for (const Depth& d : kDepths) {
      KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("MacSmartRender/") + d.name + suffix).c_str(),
                                                     BM_MacSmartRender, d, res.width, res.height));
      KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("MacStaging/") + d.name + suffix).c_str(),
                                                     BM_MacStaging, d, res.width, res.height));
    }
    KalvTuneBenchmark(
        benchmark::RegisterBenchmark(("Runner/Cpp" + suffix).c_str(), BM_Runner, res.width, res.height));
    KalvTuneBenchmark(
        benchmark::RegisterBenchmark(("CopyFloor/Cpp" + suffix).c_str(), BM_CopyFloor, res.width, res.height));
  }
}

}  // namespace

// Nothing is kept between benchmarks, so the teardown callback does nothing.
int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] {});
}
