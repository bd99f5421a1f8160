// The staged renderer's checks, its CUDA failures and its buffer cache,
// through the stand-in host and the test build of Kalvotype.aex on the fake
// device; and the shipping build on this machine's driverless CUDA runtime.
// In After Effects a decline (514) goes to the OpenGL fallback, which renders
// the frame on llvmpipe or fails it for worlds it cannot take.
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeParamTable.h"
#include "hosts/ae/KalvAeHost.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/cuda/CudaTestSupport.h"

namespace fake = KalvFakeCuda;
using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;

namespace {

const cudatest::LogInScratch kLogInScratch;

constexpr int kStatusParam = 4;
const std::string kDecline = "After Effects SMART_RENDER staged GPU does not support this world; using host fallback.";
// A declined After Effects frame renders through the OpenGL fallback; worlds
// it cannot take fail with 516 from the step that meets them.
std::vector<std::string> FallbackFails(const char* step) {
  return {std::string(step) + ": PF_Err thrown inside OpenGL fallback = 516", std::string(step) + ": PF_Err 516"};
}
std::string FallbackMessage(const char* step) {
  return std::string("Kalvotype AE error in ") + step + " (516). See diagnostic log.";
}
std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string Refusal(const char* host, int err) {
  return std::string(host) + " SMART_RENDER staged GPU returned PF_Err=" + std::to_string(err) +
         "; refusing passthrough.";
}
std::string RefusalMessage(const char* host, int err) {
  return std::string("Kalvotype ") + host + " SmartRender requires the staged GPU path. Render failed (PF_Err=" +
         std::to_string(err) + ").";
}
std::string CudaLine(const char* text, int code) {
  return std::string("[Kalvotype][Premiere CUDA] legacy staged render failed: ") + text + " (" +
         std::to_string(code) + ")";
}

// One smart-rendered frame through a loaded module.
struct Frame {
  Host host;
  HostWorld input, output;
  Frame(HostApp app, const std::string& plugin, PF_PixelFormat inFormat, PF_PixelFormat outFormat, int w = 16,
        int h = 8)
      : host(app), input(inFormat, w, h), output(outFormat, w, h) {
    std::string error;
    EXPECT_TRUE(host.Load(plugin, &error)) << error;
    EXPECT_EQ(host.Start(), 0);
    host.SetLayers(&input, &output);
  }
  PF_Err Render() {
    const PF_Err pre = host.SmartPreRender();
    EXPECT_EQ(pre, 0);
    return host.SmartRender();
  }
  std::string Status() {
    EXPECT_EQ(host.UpdateParamsUI(), 0);
    return host.param(kStatusParam).def.name;
  }
};

struct Case {
  const char* name;
  HostApp app;
  PF_PixelFormat inFormat, outFormat;
  std::function<void(Frame&)> setup;
  PF_Err result;
  std::vector<std::string> log;
  std::string message;  // empty: no host error text
  const char* status;   // parameter 4's name afterwards; nullptr: unchanged
  size_t buffers;       // device buffers the cache holds after the frame: a failure leaves no other
};

constexpr const char* kAeDone = "CUDA: AE staged compatibility";
constexpr const char* kAeFailed = "After Effects: staged GPU faile";  // the name holds 31 characters
constexpr const char* kPrFailed = "Premiere: staged GPU failed";
constexpr const char* kGlDone = "OpenGL: llvmpipe (LLVM 15.0.6, ";  // the name holds 31 characters

const PF_PixelFormat k8 = PF_PixelFormat_ARGB32, k32 = PF_PixelFormat_ARGB128, kPr = PrPixelFormat_BGRA_4444_32f;
const HostApp kAe = HostApp::AfterEffects, kPrem = HostApp::Premiere;

// What each check and each CUDA failure of the staged renderer answers, as
// the host sees it.
const Case kCases[] = {
    {"a frame renders", kAe, k8, k8, [](Frame&) {}, 0, {}, "", kAeDone, 4},
    {"null output pixels: 516 with a line", kAe, k32, k32, [](Frame& f) { f.output.world()->data = nullptr; }, 516,
     {"[Kalvotype][Premiere CUDA] null source or destination world", Refusal("After Effects", 516)},
     RefusalMessage("After Effects", 516), kAeFailed, 0},
    {"origins differ: declined, OpenGL renders", kAe, k32, k32, [](Frame& f) { f.output.world()->origin_x = 1; }, 0,
     {"[Kalvotype][Staged CUDA] source/output smart worlds are not aligned", kDecline}, "", kGlDone, 0},
    {"sizes differ: declined in Premiere too", kPrem, kPr, kPr, [](Frame& f) { f.output.world()->height = 7; }, 514,
     {"[Kalvotype][Staged CUDA] source/output smart worlds are not aligned", Refusal("Premiere", 514)},
     RefusalMessage("Premiere", 514), kPrFailed, 0},
    {"unequal formats: declined silently, OpenGL refuses the output", kAe, k8, k32, [](Frame&) {}, 516,
     Lines({kDecline}, FallbackFails("DownloadTexture")), FallbackMessage("DownloadTexture"), kGlDone, 0},
    {"unknown format: declined silently, OpenGL refuses the input", kAe, kPr, kPr, [](Frame&) {}, 516,
     Lines({kDecline}, FallbackFails("UploadTexture")), FallbackMessage("UploadTexture"), kGlDone, 0},
    {"width 0: unsupported world, nothing to draw", kAe, k8, k8,
     [](Frame& f) { f.input.world()->width = f.output.world()->width = 0; }, 0,
     {"[Kalvotype][Staged CUDA] unsupported staged world: src=0x8/64 dst=0x8/64 stagedRow=0", kDecline}, "", nullptr, 0},
    {"row bytes too small", kAe, k8, k8, [](Frame& f) { f.output.world()->rowbytes = -60; }, 516,
     Lines({"[Kalvotype][Staged CUDA] unsupported staged world: src=16x8/64 dst=16x8/-60 stagedRow=64", kDecline},
           FallbackFails("DownloadTexture")),
     FallbackMessage("DownloadTexture"), kGlDone, 0},
    {"staging larger than any array: 4", kAe, k8, k8,
     [](Frame& f) {
       for (HostWorld* w : {&f.input, &f.output}) {  // rows fit 32-bit row bytes, the frame no array
         w->world()->width = (1 << 29) - 1;
         w->world()->height = 0x7fffffff;
         w->world()->rowbytes = 4 * w->world()->width;
       }
     },
     4, {Refusal("After Effects", 4)}, RefusalMessage("After Effects", 4), kAeFailed, 0},
    {"World Suite withheld: 13 thrown", kAe, k8, k8,
     [](Frame& f) { f.host.faults().withheldSuites[kPFWorldSuite] = A_Err_MISSING_SUITE; }, 13, {},
     "Not able to acquire AEFX Suite.", nullptr, 0},
    {"parameter check-out error 7 in the staged read", kAe, k32, k32,
     [](Frame& f) { f.host.faults().checkout = {3, -1, 7}; }, 7, {Refusal("After Effects", 7)},
     RefusalMessage("After Effects", 7), kAeFailed, 0},
    {"layer check-out error 7", kAe, k32, k32, [](Frame& f) { f.host.faults().layerPixels = {1, -1, 7}; }, 7, {},
     "", nullptr, 0},
    {"output check-out error", kPrem, kPr, kPr, [](Frame& f) { f.host.faults().outputWorld = {1, -1, 9}; }, 9, {},
     "", "Premiere: SmartRender", 0},
    {"check-in error after a rendered frame", kAe, k32, k32,
     [](Frame& f) { f.host.faults().layerPixelsCheckin = {1, -1, 6}; }, 6, {}, "", kAeDone, 4},
    // Steps before the passes: unavailable CUDA declines, out of memory is 4, the rest 512.
    {"no driver at the buffer set-up", kAe, k8, k8,
     [](Frame&) { fake::InjectError(fake::Call::GetDevice, cudaErrorInsufficientDriver); }, 0,
     {CudaLine("CUDA driver version is insufficient for CUDA runtime version", 35), kDecline}, "", kGlDone, 0},
    {"no driver in Premiere fails", kPrem, kPr, kPr,
     [](Frame&) { fake::InjectError(fake::Call::GetDevice, cudaErrorInsufficientDriver); }, 514,
     {CudaLine("CUDA driver version is insufficient for CUDA runtime version", 35), Refusal("Premiere", 514)},
     RefusalMessage("Premiere", 514), kPrFailed, 0},
    {"allocation out of memory", kAe, k8, k8,
     [](Frame&) { fake::InjectError(fake::Call::Malloc, cudaErrorMemoryAllocation, 2); }, 4,
     {CudaLine("out of memory", 2), Refusal("After Effects", 4)}, RefusalMessage("After Effects", 4), kAeFailed, 0},
    {"upload: no device", kAe, k8, k8, [](Frame&) { fake::InjectError(fake::Call::Memcpy, cudaErrorNoDevice); }, 0,
     {CudaLine("no CUDA-capable device is detected", 100), kDecline}, "", kGlDone, 4},
    {"download: initialisation error", kAe, k8, k8,
     [](Frame&) { fake::InjectError(fake::Call::Memcpy, cudaErrorInitializationError, 2); }, 0,
     {CudaLine("initialization error", 3), kDecline}, "", kGlDone, 4},
    {"upload: invalid argument", kAe, k8, k8,
     [](Frame&) { fake::InjectError(fake::Call::Memcpy, cudaErrorInvalidValue); }, 512,
     {CudaLine("invalid argument", 1), Refusal("After Effects", 512)}, RefusalMessage("After Effects", 512), kAeFailed, 4},
    // Inside the pass sequence nothing is a decline.
    {"Pass 2 out of memory", kAe, k8, k8,
     [](Frame&) { fake::InjectError(fake::Call::LaunchPass2, cudaErrorMemoryAllocation); }, 4,
     {"[Kalvotype][CUDA] Pass 2 failed: out of memory (2), mapped PF_Err=4", Refusal("After Effects", 4)},
     RefusalMessage("After Effects", 4), kAeFailed, 4},
    {"completion without a driver", kPrem, kPr, kPr,
     [](Frame&) { fake::InjectError(fake::Call::StreamSynchronize, cudaErrorInsufficientDriver); }, 512,
     {"[Kalvotype][CUDA] staged pass sequence completion failed: CUDA driver version is insufficient for CUDA "
      "runtime version (35), mapped PF_Err=512",
      Refusal("Premiere", 512)},
     RefusalMessage("Premiere", 512), kPrFailed, 4},
};

TEST(StagedPaths, ChecksAndCudaFailuresAsTheHostSeesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fake::Reset(1);
    Frame f(c.app, Host::FakeCudaPluginPath(), c.inFormat, c.outFormat);
    c.setup(f);
    const std::string before = f.Status();
    cudatest::LogReader log;
    EXPECT_EQ(f.Render(), c.result);
    std::vector<std::string> lines = log.NewLines();
    EXPECT_EQ(lines, c.log);
    EXPECT_EQ(f.host.outData().return_msg, c.message);
    // The status changes on success, to the refusal's text, or to OpenGL
    // once the fallback has started a context.
    EXPECT_EQ(f.Status(), c.status ? c.status : before);
    EXPECT_EQ(fake::LiveAllocations().size(), c.buffers);
    for (const fake::LogEntry& e : fake::CallLog()) EXPECT_EQ(e.stream, nullptr) << fake::CallName(e.call);
    EXPECT_TRUE(fake::LiveStreams().empty());
    EXPECT_EQ(f.host.GlobalSetdown(), 0);
    EXPECT_TRUE(f.host.imbalances().empty()) << f.host.imbalances().front();
    EXPECT_TRUE(fake::LiveAllocations().empty());
  }
}

TEST(StagedPaths, OnePixelFrameRenders) {
  fake::Reset(1);
  Frame f(kPrem, Host::FakeCudaPluginPath(), kPr, kPr, 1, 1);
  const float in[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  std::memcpy(f.input.Row(0), in, sizeof in);
  EXPECT_EQ(f.Render(), 0);
  float out[4];
  std::memcpy(out, f.output.Row(0), sizeof out);
  EXPECT_EQ(out[3], 1.0f);  // opaque stays opaque
  EXPECT_TRUE(out[0] > 0.0f && out[0] <= 1.0f);
  EXPECT_TRUE(f.output.CanariesIntact());
  EXPECT_EQ(fake::LiveAllocations().size(), 4u);  // main four, one pixel each
  EXPECT_EQ(fake::LiveAllocations().front().bytes, 16u);
  EXPECT_EQ(f.host.GlobalSetdown(), 0);
  EXPECT_TRUE(fake::LiveAllocations().empty());
}

// The halo passes run, and their buffers exist, only while the radius is
// strictly above 0.001; once allocated the pair stays for frames without halo.
TEST(StagedPaths, HaloSwitchIsStrictAndItsBuffersStay) {
  fake::Reset(1);
  Frame f(kAe, Host::FakeCudaPluginPath(), k32, k32);
  const int radius = kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)];
  f.host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)], 50);
  struct Step { double radius; int haloLaunches; size_t buffers; };
  for (const Step& step : {Step{0.001, 0, 4}, Step{0.0011, 2, 6}, Step{0.0, 0, 6}}) {
    SCOPED_TRACE(step.radius);
    f.host.SetValue(radius, step.radius);
    fake::ClearCallLog();
    ASSERT_EQ(f.Render(), 0) << f.host.outData().return_msg;
    int launches = 0;
    for (const fake::LogEntry& e : fake::CallLog()) launches += e.call == fake::Call::LaunchHalo;
    EXPECT_EQ(launches, step.haloLaunches);
    EXPECT_EQ(fake::LiveAllocations().size(), step.buffers);
  }
  EXPECT_EQ(f.host.GlobalSetdown(), 0);
  EXPECT_TRUE(fake::LiveAllocations().empty());
}

// A failed halo allocation fails its frame; frames without halo still render
// from the main four buffers, allocating nothing.
TEST(StagedPaths, FailedHaloAllocationKeepsTheMainBuffers) {
  fake::Reset(1);
  Frame f(kAe, Host::FakeCudaPluginPath(), k32, k32);
  const int radius = kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)];
  f.host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)], 50);
  f.host.SetValue(radius, 4);
  fake::InjectError(fake::Call::Malloc, cudaErrorMemoryAllocation, 5);  // halo H
  EXPECT_EQ(f.Render(), 4);
  EXPECT_EQ(fake::LiveAllocations().size(), 4u);
  f.host.SetValue(radius, 0);
  fake::ClearCallLog();
  EXPECT_EQ(f.Render(), 0) << f.host.outData().return_msg;
  for (const fake::LogEntry& e : fake::CallLog()) EXPECT_NE(e.call, fake::Call::Malloc);
  EXPECT_EQ(fake::LiveAllocations().size(), 4u);
  EXPECT_EQ(f.host.GlobalSetdown(), 0);
  EXPECT_TRUE(f.host.imbalances().empty());
}

// An illegal address stays: every later frame fails with 512 until the
// process has a new device.
TEST(StagedPaths, AStickyFaultFailsEveryLaterFrame) {
  fake::Reset(1);
  Frame f(kAe, Host::FakeCudaPluginPath(), k32, k32);
  fake::InjectError(fake::Call::LaunchHalo, cudaErrorIllegalAddress);
  f.host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)], 4);
  f.host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)], 50);
  EXPECT_EQ(f.Render(), 512);
  for (int frame = 0; frame < 2; ++frame) {
    cudatest::LogReader log;
    EXPECT_EQ(f.Render(), 512);
    EXPECT_EQ(log.NewLines(), (std::vector<std::string>{
                                  CudaLine("an illegal memory access was encountered", 700),
                                  Refusal("After Effects", 512)}));
  }
  EXPECT_EQ(f.host.GlobalSetdown(), 0);
}

}  // namespace

namespace {

// The shipping module on this machine's CUDA runtime, which has no driver:
// each frame is staged and logged once, then declined. After Effects goes to
// the fallback; Premiere fails the frame with the refusal and its status.
TEST(StagedPathsRealRuntime, AfterEffectsDeclinesAndPremiereFails) {
  const std::string prefix = "[Kalvotype][Premiere CUDA] legacy staged render failed: ";
  auto isUnavailableLine = [&](const std::string& line) {
    if (line.rfind(prefix, 0) != 0) return false;
    for (const char* code : {"(3)", "(35)", "(100)"})
      if (line.size() > std::strlen(code) && line.compare(line.size() - std::strlen(code), std::string::npos, code) == 0)
        return true;
    return false;
  };
  {
    Frame f(kAe, Host::DefaultPluginPath(), k8, k8);
    for (int frame = 0; frame < 2; ++frame) {
      cudatest::LogReader log;
      EXPECT_EQ(f.Render(), 0);
      const std::vector<std::string> lines = log.NewLines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_TRUE(isUnavailableLine(lines[0])) << lines[0];
      EXPECT_EQ(lines[1], kDecline);
    }
    EXPECT_EQ(f.host.GlobalSetdown(), 0);
    EXPECT_TRUE(f.host.imbalances().empty());
  }
  {
    Frame f(kPrem, Host::DefaultPluginPath(), kPr, kPr);
    cudatest::LogReader log;
    EXPECT_EQ(f.Render(), 514);
    const std::vector<std::string> lines = log.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isUnavailableLine(lines[0])) << lines[0];
    EXPECT_EQ(lines[1], Refusal("Premiere", 514));
    EXPECT_EQ(f.host.outData().return_msg, RefusalMessage("Premiere", 514));
    EXPECT_EQ(f.Status(), kPrFailed);
    EXPECT_EQ(f.host.GlobalSetdown(), 0);
    EXPECT_TRUE(f.host.imbalances().empty());
  }
}

// The shipping module names neither the fake device nor the driver stub's
// folder; the test build names the fake.
TEST(StagedPathsRealRuntime, ShippingModuleCarriesNoFake) {
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string shipping = bytes(Host::DefaultPluginPath());
  const std::string test = bytes(Host::FakeCudaPluginPath());
  ASSERT_FALSE(shipping.empty());
  EXPECT_EQ(shipping.find("kalv_fake_cuda"), std::string::npos);
  EXPECT_EQ(shipping.find("KalvFakeCuda"), std::string::npos);
  EXPECT_EQ(shipping.find("lib64/stubs"), std::string::npos);
  EXPECT_NE(shipping.find("libcudart"), std::string::npos);
  EXPECT_NE(test.find("KalvFakeCuda"), std::string::npos);
  EXPECT_EQ(test.find("libcudart"), std::string::npos);
}

}  // namespace
