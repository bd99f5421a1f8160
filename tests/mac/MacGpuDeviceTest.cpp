// The GPU-device commands of Kalvotype.plugin through the stand-in host with
// its Metal device (GPU worlds are shared Metal buffers on the host's queue):
// set-up per framework, set-down, the GPU smart render's early results in
// order, the geometry checks before any world is made, the dispose order,
// and frames equal to the runner's once the host has waited on its queue.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/ae/gpu/KalvAeGpuSuites.h"
#include "platform/metal/KalvMetalStandIn.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/mac/MacTestSupport.h"

using namespace mactest;
using KalvAeHost::GpuDeviceSuite;
using KalvAeHost::HandleSuite;
using KalvMetalStandIn::Fault;

namespace {

// A file-scope object, so it is built once before any test in this file runs and destroyed after
// all of them.
const LogInScratch kLogInScratch;

// Builds a w by h card of four floats per pixel, row after row, pixel (x, y) at index (y * w + x)
// * 4; for 20 by 12 that is 960 floats. The size_t casts keep the products out of int arithmetic.
// The same vector is uploaded as input and handed to RunnerFrame as the expected source.
std::vector<float> Card(int w, int h) {
  std::vector<float> pixels(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) TestPixel(x, y, w, h, &pixels[(size_t(y) * w + x) * 4]);
  return pixels;
}

// Default kernel parameters for a whole-frame layout of w by h with the given overrides; a failure
// of DefaultParams is recorded as a test failure, but the block is still returned.
KalvotypeKernelParams_t Block(int w, int h, const Overrides& look = {}) {
  KalvotypeKernelParams_t params{};
  EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h, 1), &params, look));
  return params;
}

// Keeps, in their order, the lines that start with prefix: rfind(prefix, 0) can only match at
// position 0, so == 0 is a starts-with test.
std::vector<std::string> Matching(const std::vector<std::string>& trace, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : trace)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

class MacGpuDevice : public testing::Test {
 protected:
  void SetUp() override { Start(Host::MacPluginPath()); }
  void Start(const std::string& bundle) {
    KalvMetalStandIn::Reset();
    host_ = std::make_unique<Host>(HostApp::AfterEffects);
    StartMac(*host_, bundle);
    handles_ = std::make_unique<HandleSuite>();
    devices_ = std::make_unique<GpuDeviceSuite>();
    host_->AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, handles_->table());
    host_->AddSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices_->table());
    host_->AddSuite(kPFWorldSuite, kPFWorldSuiteVersion2, devices_->WorldSuite(nullptr));
    std::string error;
    auto metal = KalvAeHost::MakeMetalBackend(&error);
    ASSERT_TRUE(metal) << error;
    // metal_ is the index later sent as the device in set-up, set-down and render inputs.
    metal_ = devices_->AddDevice(std::move(metal));
    KalvMetalStandIn::WaitIdle();
    baseline_ = KalvMetalStandIn::LiveObjects();
  }
  // Checks that suites were balanced, no handle or effect world is left and, once the queue is
  // idle, the live Metal objects are back at the baseline. host_ is released before the suite
  // objects whose tables were handed to it.
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->imbalances(), std::vector<std::string>{});
    }
    EXPECT_EQ(handles_->LiveHandles(), 0);
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    KalvMetalStandIn::WaitIdle();
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline_) << "Metal objects left";
    host_.reset();
    devices_.reset();
    handles_.reset();
    KalvMetalStandIn::Reset();
  }

  struct SetupResult {
    PF_Err err;
    PF_OutFlags2 flags;
    void* gpuData;
  };
  // out_flags2 is filled with all ones before the command so a framework the plug-in does not
  // handle shows up as 0xFFFFFFFF left in place; it is set back to 0 afterwards so later commands
  // start from zero. The returned gpu_data is what Setdown and Render take back.
  SetupResult Setup(A_long framework) {
    PF_GPUDeviceSetupInput in{framework, metal_};
    PF_GPUDeviceSetupOutput out{};
    PF_GPUDeviceSetupExtra extra{&in, &out};
    host_->outFlags2Before = PF_OutFlags2(0xFFFFFFFF);
    const PF_Err err = host_->Command(PF_Cmd_GPU_DEVICE_SETUP, &extra);
    host_->outFlags2Before = 0;
    return {err, host_->outData().out_flags2, out.gpu_data};
  }
  // Hands the set-up's gpu_data back with the same framework and device index.
  PF_Err Setdown(A_long framework, void* gpuData) {
    PF_GPUDeviceSetdownInput in{gpuData, framework, metal_};
    PF_GPUDeviceSetdownExtra extra{&in};
    return host_->Command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
  }
  // A null block stands for a missing pre-render result and a null gpuData for a device never set
  // up; the layer worlds are installed just before the command so the render reads these worlds.
  PF_Err Render(A_long framework, const void* gpuData, KalvotypeKernelParams_t* block, PF_EffectWorld* input,
                PF_EffectWorld* output) {
    PF_SmartRenderInput in{};
    in.pre_render_data = block;
    in.gpu_data = gpuData;
    in.what_gpu = framework;
    in.device_index = metal_;
    PF_SmartRenderExtra extra{&in, host_->smartCallbacks()};
    host_->SetLayerWorlds(input, output);
    return host_->Command(PF_Cmd_SMART_RENDER_GPU, &extra);
  }

  std::unique_ptr<Host> host_;
  std::unique_ptr<HandleSuite> handles_;
  std::unique_ptr<GpuDeviceSuite> devices_;
  A_u_long metal_ = 0;
  long baseline_ = 0;
};

// Metal and CUDA both get flag 0x2000000, only Metal gets GPU data, and OpenCL leaves the all-ones
// word alone; every set-down brings handles and Metal objects back to where they started.
TEST_F(MacGpuDevice, SetupPerFramework) {
  struct Case {
    A_long framework;
    PF_OutFlags2 flags;
    bool gpuData;
  };
  const Case cases[] = {
      {PF_GPU_Framework_METAL, PF_OutFlags2(0x2000000), true},
      {PF_GPU_Framework_CUDA, PF_OutFlags2(0x2000000), false},
      {PF_GPU_Framework_OPENCL, PF_OutFlags2(0xFFFFFFFF), false},  // not handled: the word is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framework);
    const SetupResult r = Setup(c.framework);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.gpuData != nullptr, c.gpuData);
    // The Metal set-up's GPU data is held in exactly one handle.
    EXPECT_EQ(handles_->LiveHandles(), c.gpuData ? 1 : 0);
    if (c.gpuData) {
      EXPECT_GT(KalvMetalStandIn::LiveObjects(), baseline_);  // the context's pipelines
    }
    EXPECT_EQ(Setdown(c.framework, r.gpuData), PF_Err_NONE);
    EXPECT_EQ(handles_->LiveHandles(), 0);
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline_);
  }
  // The suites were released on every path.
  EXPECT_EQ(host_->TraceMatching("acquire PF Handle Suite").size(), host_->TraceMatching("release PF Handle Suite").size());
}

// Every failure leaves no GPU data, no handle and the all-ones flag word untouched; a missing
// suite also sets the message and asks the host to display it.
TEST_F(MacGpuDevice, SetupFailures) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    PF_Err err;
  };
  const Case cases[] = {
      {"no handle", [&] { handles_->failNew = true; }, PF_Err_OUT_OF_MEMORY},
      {"handle without memory", [&] { handles_->newWithoutMemory = true; }, PF_Err_OUT_OF_MEMORY},
      {"device information", [&] { devices_->faults().deviceInfo = PF_Err_INVALID_INDEX; }, PF_Err_INVALID_INDEX},
      {"handle suite withheld", [&] { host_->faults().withheldSuites = {{kPFHandleSuite, 1}}; }, A_Err_MISSING_SUITE},
      {"device suite withheld", [&] { host_->faults().withheldSuites = {{kPFGPUDeviceSuite, 1}}; },
       A_Err_MISSING_SUITE},
  };
  // All fault switches are cleared before one is armed, so no case inherits the previous case's
  // fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handles_->failNew = handles_->newWithoutMemory = false;
    devices_->faults() = {};
    host_->faults().withheldSuites.clear();
    c.arm();
    const SetupResult r = Setup(PF_GPU_Framework_METAL);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.gpuData, nullptr);
    EXPECT_EQ(r.flags, PF_OutFlags2(0xFFFFFFFF));
    EXPECT_EQ(handles_->LiveHandles(), 0);
    if (c.err == A_Err_MISSING_SUITE) {
      EXPECT_STREQ(host_->outData().return_msg, "Not able to acquire AEFX Suite.");
      EXPECT_TRUE(host_->outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    }
  }
  // Set-down without the handle suite fails with the missing-suite error even when it is given no
  // data.
  host_->faults().withheldSuites = {{kPFHandleSuite, 1}};
  EXPECT_EQ(Setdown(PF_GPU_Framework_METAL, nullptr), A_Err_MISSING_SUITE);
  host_->faults().withheldSuites.clear();
}

// A copy of the bundle without its kernel library: set-up logs the back
// end's message and leaves no GPU data.
TEST_F(MacGpuDevice, SetupWithoutTheKernelLibraryIs512) {
  // A copy of the bundle with the kernel library removed; the first host is released before Start
  // loads the copy, and TearDown then compares against the copy's baseline.
  KalvTest::ScratchFolder scratch;
  const std::string copy = scratch.path() + "/Kalvotype.plugin";
  ASSERT_EQ(std::system(("cp -R '" + Host::MacPluginPath() + "' '" + copy + "' && rm '" + copy +
                         "/Contents/Resources/Kalvotype_Kernel.metallib'").c_str()),
            0);
  host_.reset();
  Start(copy);
  // Read from here on, so only set-up's output is counted: one FAILED line with a non-empty
  // message after the prefix.
  LogReader log;
  const SetupResult r = Setup(PF_GPU_Framework_METAL);
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(r.gpuData, nullptr);
  EXPECT_EQ(handles_->LiveHandles(), 0);
  const std::vector<std::string> lines = log.NewLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[Kalvotype][Metal] GPUDeviceSetup Metal FAILED: ", 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("[Kalvotype][Metal] GPUDeviceSetup Metal FAILED: ").size());
}

// A handle made without memory and passed straight to set-down as GPU data is still disposed: the
// live count returns to 0.
TEST_F(MacGpuDevice, SetdownOfAHandleWithoutMemoryDisposesIt) {
  handles_->newWithoutMemory = true;
  PF_Handle handle = handles_->New(64);
  handles_->newWithoutMemory = false;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Setdown(PF_GPU_Framework_METAL, handle), PF_Err_NONE);
  EXPECT_EQ(handles_->LiveHandles(), 0);
}

// A render on a device set up for Metal: the output equals the runner's
// once the host has waited on its queue; halo passes by the 0.001 threshold;
// worlds made and disposed in order.
TEST_F(MacGpuDevice, FramesMatchTheRunnerAfterTheHostWaits) {
  // Without halo three passes run with two intermediate worlds; with halo two halo passes are
  // added and four worlds are made.
  struct Case {
    const char* name;
    Overrides look;
    int pad;
    std::vector<std::string> passes;
    size_t worlds;  // intermediate worlds made
  };
  const std::vector<std::string> three = {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"};
  const std::vector<std::string> five = {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel",
                                         "KalvPass3Kernel"};
  // A halo radius of 0.0005 is below the 0.001 threshold, so that look runs the same three passes
  // as the default look.
  const Case cases[] = {
      {"default look", {}, 0, three, 2},
      {"halo 0.0005 is off here", {{"haloRadius", 0.0005}, {"haloIntensity", 100}}, 32, three, 2},
      {"halo on, hash-free", HashFreeLook(), 16, five, 4},
  };
  const int w = 20, h = 12;
  const SetupResult setup = Setup(PF_GPU_Framework_METAL);
  ASSERT_EQ(setup.err, PF_Err_NONE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices_->trace().clear();
    PF_EffectWorld* input = devices_->MakeWorld(metal_, w, h, c.pad);
    PF_EffectWorld* output = devices_->MakeWorld(metal_, w, h, c.pad);
    const std::vector<float> card = Card(w, h);
    ASSERT_TRUE(devices_->Upload(input, card));
    KalvotypeKernelParams_t block = Block(w, h, c.look);
    // The geometry comes from the worlds, whatever frame the block was made
    // for (a region or a preview): the whole world at origin 0.
    block.width = 1;
    block.height = 3;
    block.srcPitch = 7;
    block.dstPitch = 9;
    block.in16f = 1;
    block.hostPixelLayout = 2;
    block.fullWidth = 45;
    block.fullHeight = 2;
    block.outputOriginX = 11;
    block.outputOriginY = 6;
    block.srcBasePixel = 13;
    block.dstBasePixel = 4;
    // Cleared just before the render so the dispatch log holds only this render's kernels.
    KalvMetalStandIn::ClearLogs();
    ASSERT_EQ(Render(PF_GPU_Framework_METAL, setup.gpuData, &block, input, output), PF_Err_NONE);
    std::vector<float> got;
    ASSERT_TRUE(devices_->Download(output, &got));  // waits on the host's queue
    EXPECT_EQ(got, RunnerFrame(card, w, h, c.look));
    std::vector<std::string> passes;
    for (const auto& d : KalvMetalStandIn::DispatchLog()) passes.push_back(d.function);
    EXPECT_EQ(passes, c.passes);
    // Disposed in reverse order of creation: halo V, halo H, pass 2, pass 1.
    std::vector<std::string> reversed;
    // "CreateGPUWorld " is 15 characters, so substr takes the world's "#..." id up to the next
    // space; inserting each at the front reverses the list, so creations #a then #b give the
    // expected disposals #b then #a.
    for (const std::string& line : Matching(devices_->trace(), "CreateGPUWorld #"))
      reversed.insert(reversed.begin(), "DisposeGPUWorld " + line.substr(15, line.find(' ', 15) - 15));
    EXPECT_EQ(reversed.size(), c.worlds);
    EXPECT_EQ(Matching(devices_->trace(), "DisposeGPUWorld"), reversed);
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    // After a Metal render the status parameter's name reads "Metal: AE device".
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_STREQ(host_->param(kStatusParam).def.name, "Metal: AE device");
    host_->SetLayerWorlds(nullptr, nullptr);  // the host keeps no pointer to a disposed world
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
  }
  EXPECT_EQ(Setdown(PF_GPU_Framework_METAL, setup.gpuData), PF_Err_NONE);
}

// What the GPU render answers before and instead of rendering, and that the
// input always goes back and no intermediate world is left.
TEST_F(MacGpuDevice, RenderRefusals) {
  // Every case starts from the same Metal set-up, so the set-down after the loop must still
  // succeed.
  const int w = 8, h = 4;
  const SetupResult setup = Setup(PF_GPU_Framework_METAL);
  ASSERT_EQ(setup.err, PF_Err_NONE);
  struct Case {
    const char* name;
    A_long framework;
    bool gpuData, preRender;
    std::function<void(PF_EffectWorld* in, PF_EffectWorld* out)> spoil;
    std::function<void()> arm;
    PF_Err err;
    bool worldsMade;    // intermediate worlds were created (and disposed)
    bool suitesAsked;   // the render reached the suites
    const char* line;   // the log line, or null for none
  };
  // No-op spoil and arm steps for cases that need neither.
  const auto none = [](PF_EffectWorld*, PF_EffectWorld*) {};
  const auto nothing = [] {};
  // Geometry refusals (514) come before any intermediate world is made; the later failures (512)
  // have made worlds and must still dispose them. Only the missing pre-render data is refused
  // before any suite is acquired, and only a missing GPU data handle and a failed encoding write a
  // log line.
  const Case cases[] = {
      {"no pre-render data", PF_GPU_Framework_METAL, true, false, none, nothing, 512, false, false, nullptr},
      {"device suite withheld", PF_GPU_Framework_METAL, true, true, none,
       [&] { host_->faults().withheldSuites = {{kPFGPUDeviceSuite, 1}}; }, A_Err_MISSING_SUITE, false, true, nullptr},
      {"input not in the GPU format", PF_GPU_Framework_METAL, true, true, none,
       [&] { devices_->faults() = {}; }, 514, false, true, nullptr},
      {"output smaller", PF_GPU_Framework_METAL, true, true,
       [](PF_EffectWorld*, PF_EffectWorld* out) { out->height = h - 1; }, nothing, 514, false, true, nullptr},
      {"negative output row bytes", PF_GPU_Framework_METAL, true, true,
       [](PF_EffectWorld*, PF_EffectWorld* out) { out->rowbytes = -out->rowbytes; }, nothing, 514, false, true,
       nullptr},
      {"row bytes not whole pixels", PF_GPU_Framework_METAL, true, true,
       [](PF_EffectWorld* in, PF_EffectWorld*) { in->rowbytes -= 8; }, nothing, 514, false, true, nullptr},
      {"row bytes shorter than the width", PF_GPU_Framework_METAL, true, true,
       [](PF_EffectWorld* in, PF_EffectWorld*) { in->rowbytes -= 16; }, nothing, 514, false, true, nullptr},
      {"world data missing", PF_GPU_Framework_METAL, true, true, none,
       [&] { devices_->faults().nullWorldData = true; }, 512, true, true, nullptr},
      {"CUDA device at render", PF_GPU_Framework_CUDA, true, true, none, nothing, 512, true, true, nullptr},
      {"no GPU data", PF_GPU_Framework_METAL, false, true, none, nothing, 512, true, true,
       "[Kalvotype][Metal] SmartRenderGPU: gpu_data handle is NULL"},
      {"encoding fails", PF_GPU_Framework_METAL, true, true, none,
       [] { KalvMetalStandIn::InjectFault(Fault::NilCommandBuffer); }, 512, true, true,
       "[Kalvotype][Metal] Metal pass sequence FAILED: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case makes its input in ARGB128 instead of the GPU BGRA float format.
    const bool argb = std::string(c.name) == "input not in the GPU format";
    PF_EffectWorld* input = devices_->MakeWorld(metal_, w, h, 0, argb ? PF_PixelFormat_ARGB128 : PrPixelFormat_GPU_BGRA_4444_32f);
    PF_EffectWorld* output = devices_->MakeWorld(metal_, w, h);
    // The records are kept before spoiling so the worlds get their true geometry back before they
    // are disposed.
    const PF_EffectWorld inputRecord = *input, outputRecord = *output;
    c.spoil(input, output);
    c.arm();
    // Traces and the log reader start after arming, so only the render's own events are counted.
    devices_->trace().clear();
    host_->trace().clear();
    LogReader log;
    KalvotypeKernelParams_t block = Block(w, h);
    EXPECT_EQ(Render(c.framework, c.gpuData ? setup.gpuData : nullptr, c.preRender ? &block : nullptr, input, output),
              c.err);
    // Armed faults are cleared straight after the render, before any ASSERT below can end the test
    // and leave them set for TearDown.
    KalvMetalStandIn::Reset();
    host_->faults().withheldSuites.clear();
    devices_->faults() = {};
    EXPECT_EQ(!Matching(devices_->trace(), "CreateGPUWorld").empty(), c.worldsMade);
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    // Any "acquire" line in the host's trace shows the render got as far as asking for suites.
    EXPECT_EQ(!host_->TraceMatching("acquire").empty(), c.suitesAsked);
    const std::vector<std::string> lines = log.NewLines();
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
    *input = inputRecord;
    *output = outputRecord;
    host_->SetLayerWorlds(nullptr, nullptr);  // the host keeps no pointer to a disposed world
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
  }
  EXPECT_EQ(Setdown(PF_GPU_Framework_METAL, setup.gpuData), PF_Err_NONE);
}

// Premiere's copies of the GPU commands never reach the Metal handlers.
TEST_F(MacGpuDevice, PremiereAnswersTheGpuCommandsItself) {
  // A Premiere host replaces the fixture's, reusing its suites but without the world suite.
  host_.reset();
  host_ = std::make_unique<Host>(HostApp::Premiere);
  StartMac(*host_);
  host_->AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, handles_->table());
  host_->AddSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices_->table());
  // Started before set-up so both commands' ignore lines are caught.
  LogReader log;
  const SetupResult r = Setup(PF_GPU_Framework_METAL);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.gpuData, nullptr);
  EXPECT_EQ(handles_->LiveHandles(), 0);
  KalvotypeKernelParams_t block = Block(4, 4);
  PF_EffectWorld* input = devices_->MakeWorld(metal_, 4, 4);
  PF_EffectWorld* output = devices_->MakeWorld(metal_, 4, 4);
  // The render is refused with a bad-callback error and a message asking for the native Premiere
  // GPU entry, without drawing.
  EXPECT_EQ(Render(PF_GPU_Framework_METAL, nullptr, &block, input, output), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(host_->outData().return_msg, "Kalvotype Premiere GPU support requires native xGPUFilterEntry.");
  EXPECT_EQ(log.NewLines(), (std::vector<std::string>{
                                "Premiere GPU_DEVICE_SETUP ignored: AE PrGPU path is unsupported in Premiere.",
                                "Premiere SMART_RENDER_GPU ignored: AE PrGPU path is unsupported in Premiere."}));
  host_->SetLayerWorlds(nullptr, nullptr);
  devices_->DisposeWorld(input);
  devices_->DisposeWorld(output);
}

}  // namespace
