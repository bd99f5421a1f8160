// The GPU-device path of Kalvotype.aex through the stand-in host, per frame:
//   GpuDevice/<framework>   one GPU smart render (command 31) and the wait for
//                           its queue: per-frame GPU worlds, per-pass argument
//                           blocks, on Direct3D 12 a constant-buffer upload and
//                           a CPU-GPU round trip per pass
//   GpuDeviceTiny/<fw>      the same on a 16x16 frame: what those per-frame
//                           and per-pass costs amount to without pixel work
//   Runner/<backend>        the pass runner's frame on the same image
//   CopyFloor/<backend>     a plain float4 copy of one frame-sized buffer
// OpenCL runs on PoCL, Direct3D 12 on its stand-in (the C++ kernels).
#include <memory>
#include <string>

#include "bench/KalvBenchSupport.h"
#include "core/KalvKernelParamBuilder.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/gpu/KalvAeGpuSuites.h"
#include "platform/gpu/KalvCppDevice.h"
#include "platform/gpu/KalvOpenCLDevice.h"
#include "KalvParamValueStore.h"

namespace {

using namespace KalvAeHost;

// Builds the kernel parameter block from a default value store for a whole-frame layout: window
// and full sizes are both w x h, and source and destination pitches equal the width in pixels. The
// same block serves as the GPU render's pre-render data and as the runner's parameters, so both
// paths render identical settings.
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

// A host with one device of the framework, set up, with its input and output
// worlds; torn down in the host's order.
struct GpuFrame {
  // Declared first, so it is destroyed last, after the suites and worlds; the destructor body,
  // which still sends commands through it, runs before any member is destroyed.
  Host host{HostApp::AfterEffects};
  HandleSuite handles;
  GpuDeviceSuite devices;
  A_long framework = 0;
  A_u_long device = 0;
  // Set from the set-up command's output and handed to every render; the destructor sends set-down
  // only when this is non-null.
  void* gpuData = nullptr;
  // Null until Start makes them; the destructor disposes only the worlds that exist, so a Start
  // that fails part way is still torn down.
  PF_EffectWorld* in = nullptr;
  PF_EffectWorld* out = nullptr;
  KalvotypeKernelParams_t block{};
  std::string error;

  // The steps must run in this order: load and start the plug-in, register the handle, GPU-device
  // and world suites, add a device built on the chosen backend, then send device set-up with that
  // device's id. Returns false at the first failure and leaves whatever was made for the
  // destructor.
  bool Start(A_long fw, int w, int h) {
    framework = fw;
    if (!host.Load(Host::DefaultPluginPath(), &error) || host.Start() != PF_Err_NONE) return false;
    host.AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
    host.AddSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices.table());
    host.AddSuite(kPFWorldSuite, kPFWorldSuiteVersion2, devices.WorldSuite(nullptr));
    // Only the OpenCL framework value gets the OpenCL backend; any other value gets the DirectX
    // backend.
    auto backend = fw == PF_GPU_Framework_OPENCL ? MakeOpenCLBackend(&error) : MakeDirectXBackend(&error);
    if (!backend) return false;
    device = devices.AddDevice(std::move(backend));
    PF_GPUDeviceSetupInput setupIn{fw, device};
    PF_GPUDeviceSetupOutput setupOut{};
    PF_GPUDeviceSetupExtra setup{&setupIn, &setupOut};
    if (host.Command(PF_Cmd_GPU_DEVICE_SETUP, &setup) != PF_Err_NONE) {
      error = "GPU device set-up failed";
      return false;
    }
    gpuData = setupOut.gpu_data;
    in = devices.MakeWorld(device, w, h);
    out = devices.MakeWorld(device, w, h);
    block = DefaultBlock(w, h);
    std::vector<float> card(size_t(w) * h * 4);
    // Test card values are (i * 7919) % 1000 / 1000, so they lie in 0..0.999; for example i = 1
    // gives 919, which becomes 0.919.
    for (size_t i = 0; i < card.size(); ++i) card[i] = float((i * 7919) % 1000) / 1000.0f;
    // Succeeds only if both worlds were made and the card reached the input world.
    return in && out && devices.Upload(in, card);
  }
  // One GPU smart render with the block as pre-render data, then a wait for the device queue, so
  // each timed frame includes the GPU work. A failed wait is reported as
  // PF_Err_INTERNAL_STRUCT_DAMAGED, and a render error is passed through unchanged.
  PF_Err Render() {
    PF_SmartRenderInput renderIn{};
    renderIn.pre_render_data = &block;
    renderIn.gpu_data = gpuData;
    renderIn.what_gpu = framework;
    renderIn.device_index = device;
    PF_SmartRenderExtra render{&renderIn, host.smartCallbacks()};
    host.SetLayerWorlds(in, out);
    const PF_Err err = host.Command(PF_Cmd_SMART_RENDER_GPU, &render);
    return err != PF_Err_NONE ? err : devices.Device(device)->Finish() ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  // Clears the layer worlds before disposing them, so the host holds no worlds that are gone.
  // Set-down comes last, once the worlds are released.
  ~GpuFrame() {
    host.SetLayerWorlds(nullptr, nullptr);
    if (in) devices.DisposeWorld(in);
    if (out) devices.DisposeWorld(out);
    if (gpuData) {
      PF_GPUDeviceSetdownInput downIn{gpuData, framework, device};
      PF_GPUDeviceSetdownExtra down{&downIn};
      host.Command(PF_Cmd_GPU_DEVICE_SETDOWN, &down);
    }
  }
};

// The frame is set up outside the timed loop and owned by a unique_ptr, so it is torn down on
// every return, including the skip paths. Each iteration is one render plus its queue wait.
void BM_GpuDevice(benchmark::State& state, A_long framework, int w, int h) {
  auto frame = std::make_unique<GpuFrame>();
  if (!frame->Start(framework, w, h)) return state.SkipWithError(frame->error.c_str());
  for (auto _ : state)
    if (frame->Render() != PF_Err_NONE) return state.SkipWithError("GPU smart render failed");
  KalvSetMegapixelRate(state, w, h);
}

// Pass runner frame on a constant 0.5 source, with rows w pixels apart, using the same default
// block as the GPU path.
void BM_Runner(benchmark::State& state, KalvBackend backend, int w, int h) {
  KalvRunnerOptions options;
  options.backend = backend;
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

// Creates its own device and two scratch buffers of 16 bytes per float4 pixel; at 1920x1080 that
// is 33,177,600 bytes each.
void BM_CopyFloor(benchmark::State& state, KalvBackend backend, int w, int h) {
  KalvStatus st;
  auto device = backend == KalvBackend::Cpp ? KalvCreateCppDevice("", 0, &st) : KalvCreateOpenCLDevice(false, &st);
  if (!device) return state.SkipWithError(st.message.c_str());
  const size_t bytes = size_t(w) * h * 16;
  if (!device->EnsureScratch(KalvSlot::Pass2, bytes) || !device->EnsureScratch(KalvSlot::HaloV, bytes))
    return state.SkipWithError("scratch buffers");
  KalvRunCopyFloor(state, *device, KalvSlot::Pass2, KalvSlot::HaloV, w, h);
}

// For each resolution, registers both frameworks' GPU-device benchmarks, then each back end's
// runner and copy floor.
void RegisterAll() {
  const struct {
    const char* name;
    A_long framework;
  } frameworks[] = {{"OpenCL", PF_GPU_Framework_OPENCL}, {"DirectX", PF_GPU_Framework_DIRECTX}};
  for (const KalvBenchResolution& res : kKalvBenchResolutions) {
    const std::string suffix = std::string("/") + res.name;
    for (const auto& fw : frameworks)
      KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("GpuDevice/") + fw.name + suffix).c_str(),
                                                     BM_GpuDevice, fw.framework, res.width, res.height));
    for (KalvBackend backend : kKalvBenchBackends) {
      const std::string name = KalvBenchBackendName(backend);
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("Runner/" + name + suffix).c_str(), BM_Runner, backend,
                                                     res.width, res.height));
      KalvTuneBenchmark(benchmark::RegisterBenchmark(("CopyFloor/" + name + suffix).c_str(), BM_CopyFloor, backend,
                                                     res.width, res.height));
    }
  }
  // Registered once, outside the resolution loop, and reported in microseconds, since a 16x16
  // frame measures the fixed per-frame and per-pass costs.
  for (const auto& fw : frameworks)
    KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("GpuDeviceTiny/") + fw.name + "/16x16").c_str(),
                                                   BM_GpuDevice, fw.framework, 16, 16))
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

// The teardown callback is empty: every benchmark owns its host, device or runner and releases it
// when it returns.
int main(int argc, char** argv) { return KalvRunBenchmarks(argc, argv, RegisterAll, [] {}); }
