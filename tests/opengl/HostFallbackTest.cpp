// The OpenGL fallback in the shipping Kalvotype.aex, driven by the stand-in
// After Effects host through the module's entry points: CUDA has no driver
// here, the staged renderer declines, and the frame renders through OpenGL
// on llvmpipe. Bodies run in child processes (the log and the contexts are
// per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ae/KalvAeParamTable.h"
#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/KalvGLFrameRender.h"
#include "ae/opengl/KalvGLSnapshotValues.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/KalvAeHostGL.h"
#include "tests/ae/KalvForkedRun.h"
#include "platform/wgl/KalvWglControl.h"
#include "tests/opengl/KalvGLFakeHost.h"

using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;

namespace {

constexpr int kStatusParam = 4;

void InChild(const std::function<void(const std::string& logFolder)>& body) {
  KalvTest::ScratchFolder scratch;
  const KalvTest::ChildResult r = KalvTest::RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    body(scratch.path());
  });
  EXPECT_EQ(r.status, 0) << "child failed";
}

std::vector<std::string> PluginLog(const std::string& folder) {
  return KalvTest::ReadLines(folder + "/" + KalvTest::DiagLogName(getpid()));
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

void FillCard(HostWorld& world) {
  const PF_EffectWorld& w = *world.world();
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      uint8_t* p = world.Row(y) + x * 4;
      p[0] = 255;
      p[1] = uint8_t(255 * x / w.width);
      p[2] = uint8_t(128 + 100 * ((x / 6 + y / 5) % 2));
      p[3] = uint8_t(255 - 200 * y / w.height);
    }
}

void Start(Host& host) {
  std::string error;
  ASSERT_TRUE(host.Load(Host::DefaultPluginPath(), &error)) << error;
  ASSERT_EQ(host.Start(), 0);
}

constexpr int kW = 48, kH = 32;

void SetLook(Host& host) {
  host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)], 3);
  host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)], 40);
}

// The host's frame through the module equals the same values rendered by
// the fallback directly: the module reads every value from its own slot.
// The direct render runs in a child of its own, where the module's copy of
// the framework has made no window classes.
TEST(HostOpenGLFallback, AfterEffectsFramesRenderThroughOpenGL) {
  KalvTest::ScratchFolder shared;
  const std::string direct = shared.path() + "/direct.bin";
  InChild([&](const std::string&) {
    Host host(HostApp::AfterEffects);
    Start(host);  // parameters only: nothing of OpenGL in the module yet
    SetLook(host);
    std::vector<PF_ParamDef> defs;
    std::vector<PF_ParamIndex> indices;
    for (int i = 1; i < int(host.params().size()); ++i) {
      defs.push_back(host.param(i).def);
      indices.push_back(i);
    }
    KalvGLParamValues values;
    ASSERT_TRUE(KalvGLParamValuesFromDefs(defs.data(), indices.data(), int(indices.size()), &values));
    HostWorld card(PF_PixelFormat_ARGB32, kW, kH);
    FillCard(card);
    kalvgltest::FakeSuites suites;
    kalvgltest::FakeWorld in(PF_PixelFormat_ARGB32, kW, kH), out(PF_PixelFormat_ARGB32, kW, kH);
    for (int y = 0; y < kH; ++y) std::memcpy(in.Row(y), card.Row(y), kW * 4);
    PF_InData inData = host.inData();
    PF_OutData outData{};
    AESDK_OpenGL::RenderGLFrame(&inData, &outData, suites.Host(), in.world(), out.world(), &suites.world, values);
    std::FILE* f = std::fopen(direct.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < kH; ++y) std::fwrite(out.Row(y), 1, kW * 4, f);
    std::fclose(f);
  });
  InChild([&](const std::string& folder) {
    Host host(HostApp::AfterEffects);
    Start(host);
    HostWorld input(PF_PixelFormat_ARGB32, kW, kH, 8), output(PF_PixelFormat_ARGB32, kW, kH, 4);
    FillCard(input);
    host.SetLayers(&input, &output);
    SetLook(host);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
    EXPECT_TRUE(output.CanariesIntact());
    ASSERT_EQ(host.UpdateParamsUI(), 0);
    EXPECT_EQ(std::string(host.param(kStatusParam).def.name).rfind("OpenGL: llvmpipe", 0), 0u)
        << host.param(kStatusParam).def.name;
    const std::vector<std::string> log = PluginLog(folder);
    EXPECT_EQ(Count(log, "After Effects SMART_RENDER staged GPU does not support this world; using host fallback."), 1u);
    EXPECT_EQ(Count(log, "GL_ERROR @"), 0u);

    std::vector<uint8_t> expected(size_t(kW) * kH * 4);
    std::FILE* f = std::fopen(direct.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(expected.data(), 1, expected.size(), f), expected.size());
    std::fclose(f);
    size_t differing = 0, changed = 0;
    for (int y = 0; y < kH; ++y) {
      differing += std::memcmp(expected.data() + size_t(y) * kW * 4, output.Row(y), kW * 4) != 0;
      changed += std::memcmp(input.Row(y), output.Row(y), kW * 4) != 0;
    }
    EXPECT_EQ(differing, 0u) << "rows differ from the direct render";
    EXPECT_GT(changed, size_t(kH / 2)) << "the print is not the input";
  });
}

TEST(HostOpenGLFallback, HostHandleFailuresFailTheFrameWithTheirStep) {
  InChild([](const std::string& folder) {
    Host host(HostApp::AfterEffects);
    Start(host);
    HostWorld input(PF_PixelFormat_ARGB64, 16, 8), output(PF_PixelFormat_ARGB64, 16, 8);
    host.SetLayers(&input, &output);
    host.faults().newHandle = true;
    ASSERT_EQ(host.SmartPreRender(), 0);
    EXPECT_EQ(host.SmartRender(), PF_Err_OUT_OF_MEMORY);
    EXPECT_NE(std::strstr(host.outData().return_msg, "DownloadTexture"), nullptr) << host.outData().return_msg;
    EXPECT_EQ(Count(PluginLog(folder), "DownloadTexture: PF_Err thrown inside OpenGL fallback = 4"), 1u);
    host.faults().newHandle = false;
    host.outData().return_msg[0] = '\0';
    EXPECT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  });
}

// A host with its own context current (and a texture bound in it) finds
// both as they were after every frame: rendered, failed at the root, failed
// at the upload. The check itself notices a context that is gone.
TEST(HostOpenGLFallback, TheHostsContextSurvivesEveryFrame) {
  InChild([](const std::string&) {
    Host host(HostApp::AfterEffects);
    Start(host);
    KalvAeHost::HostGLContext context;
    std::string error;
    ASSERT_TRUE(context.Create(&error)) << error;
    host.SetHostGLContext(&context);
    HostWorld input(PF_PixelFormat_ARGB32, 16, 8), output(PF_PixelFormat_ARGB32, 16, 8);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);

    KalvWgl::FaultSwitches noCreateContext;
    noCreateContext.dropCreateContextExtension = true;
    KalvWgl::SetFaults(noCreateContext);
    EXPECT_EQ(host.SmartRender(), PF_Err_INTERNAL_STRUCT_DAMAGED) << "the root cannot be made";
    KalvWgl::ClearFaults();
    EXPECT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    EXPECT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    host.faults().lockHandle = true;
    EXPECT_EQ(host.SmartRender(), PF_Err_OUT_OF_MEMORY);
    host.faults().lockHandle = false;
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();

    wglMakeCurrent(nullptr, nullptr);
    EXPECT_EQ(host.UpdateParamsUI(), 0);
    ASSERT_EQ(host.imbalances().size(), 1u);
    EXPECT_NE(host.imbalances().front().find("host OpenGL context not current"), std::string::npos);
  });
}

// Global set-down on another thread than the renders': the contexts go, the
// hidden windows that thread cannot destroy are reported, and the next frame
// starts over.
TEST(HostOpenGLFallback, SetDownFromAnotherThread) {
  InChild([](const std::string& folder) {
    Host host(HostApp::AfterEffects);
    Start(host);
    HostWorld input(PF_PixelFormat_ARGB128, 16, 8), output(PF_PixelFormat_ARGB128, 16, 8);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    PF_Err setdown = -1;
    std::thread([&] { setdown = host.GlobalSetdown(); }).join();
    EXPECT_EQ(setdown, 0);
    EXPECT_EQ(Count(PluginLog(folder), "[GL_base] WINDOW_LEAK: hidden window of class AESDK_OpenGL_Win_Class"), 2u)
        << "the root's window and the render thread's";
    ASSERT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  });
}

// A render thread whose context cannot start fails its frames and keeps
// nothing of the attempt, however often it retries: the WGL layer holds only
// what the working thread made, and after set-down on that thread nothing
// at all.
TEST(HostOpenGLFallback, FailedThreadStartsLeakNothing) {
  InChild([](const std::string& folder) {
    Host host(HostApp::AfterEffects);
    Start(host);
    HostWorld input(PF_PixelFormat_ARGB32, 16, 8), output(PF_PixelFormat_ARGB32, 16, 8);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    const KalvWgl::Records working = KalvWgl::Snapshot();
    EXPECT_EQ(working.liveWindows, 2u) << "the root's window and this thread's";

    std::thread([&] {
      KalvWgl::FaultSwitches noDeviceContext;
      noDeviceContext.failGetDC = true;
      KalvWgl::SetFaults(noDeviceContext);
      for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_NE(host.SmartRender(), 0) << "attempt " << attempt;
        const KalvWgl::Records now = KalvWgl::Snapshot();
        EXPECT_EQ(now.liveWindows, working.liveWindows) << "attempt " << attempt;
        EXPECT_EQ(now.liveDeviceContexts, working.liveDeviceContexts) << "attempt " << attempt;
        EXPECT_EQ(now.liveContexts, working.liveContexts) << "attempt " << attempt;
        EXPECT_EQ(now.registeredClasses, working.registeredClasses) << "attempt " << attempt;
      }
      KalvWgl::ClearFaults();
    }).join();

    EXPECT_EQ(host.GlobalSetdown(), 0);
    const KalvWgl::Records after = KalvWgl::Snapshot();
    EXPECT_EQ(after.liveWindows, 0u);
    EXPECT_EQ(after.liveDeviceContexts, 0u);
    EXPECT_EQ(after.liveContexts, 0u);
    EXPECT_TRUE(after.registeredClasses.empty());
    EXPECT_EQ(Count(PluginLog(folder), "WINDOW_LEAK"), 0u);
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  });
}

}  // namespace
