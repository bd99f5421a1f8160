// Global set-down through the effect's own entry point, in this process with
// the staged renderer on the fake CUDA device and the OpenGL side substituted
// so its release can fail every way it can: whatever set-down answers, the
// staging arrays and the device buffers of the frames before it are freed.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeParamTable.h"
#include "ae/KalvEffectMain.h"
#include "ae/KalvOpenGLFallback.h"
#include "ae/gpu/StagedCudaRenderer.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "hosts/ae/KalvAeHost.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/cuda/CudaTestSupport.h"

namespace fake = KalvFakeCuda;
using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;

namespace {

const cudatest::LogInScratch kLogInScratch;

enum class Release { Succeeds, OpenGLFault, HostError, OutOfMemory, Other };
Release gRelease = Release::Succeeds;
int gReleases = 0;

}  // namespace

// The substitutes for the OpenGL renderer: set-down's release does what the
// case says; the fallback is never reached (every frame here renders staged).
void ReleaseOpenGLRenderData() {
  ++gReleases;
  switch (gRelease) {
    case Release::Succeeds: return;
    case Release::OpenGLFault: throw AESDK_OpenGL::AESDK_OpenGL_Fault(AESDK_OpenGL::AESDK_OpenGL_OS_Load_Err);
    case Release::HostError: throw PF_Err(7);
    case Release::OutOfMemory: throw std::bad_alloc();
    case Release::Other: throw std::runtime_error("release failed");
  }
}
void RenderOpenGLFallback(PF_InData*, PF_OutData*, KalvAegpSuites&, PF_EffectWorld*, PF_EffectWorld*,
                          const PF_WorldSuite2*, const ParamSnapshot&) {
  ADD_FAILURE() << "a staged frame went to the OpenGL fallback";
}
// The GPU-device commands are not sent here.
PF_Err SmartRenderGPU(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err GPUDeviceSetup(PF_InData*, PF_OutData*, PF_GPUDeviceSetupExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err GPUDeviceSetdown(PF_InData*, PF_OutData*, PF_GPUDeviceSetdownExtra*) {
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

namespace {

TEST(GlobalSetdown, StagedCachesAreFreedWhateverSetdownAnswers) {
  struct Case {
    const char* name;
    Release release;
    PF_Err result;
    const char* message;  // the host's error text afterwards
  };
  const Case cases[] = {
      {"set-down succeeds", Release::Succeeds, 0, ""},
      {"OpenGL fault", Release::OpenGLFault, 512,
       "Kalvotype OpenGL error in GlobalSetdown: OS specific calls failed!"},
      {"host error thrown", Release::HostError, 7, ""},
      {"out of memory", Release::OutOfMemory, 4, "Kalvotype ran out of memory in GlobalSetdown."},
      {"other exception", Release::Other, 512, "Kalvotype internal error in GlobalSetdown. See diagnostic log."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset(1);
    gRelease = Release::Succeeds;
    Host host(HostApp::AfterEffects);
    host.Attach(KalvPluginDataEntry, KalvEffectMain);
    ASSERT_EQ(host.Start(), PF_Err_NONE);
    HostWorld input(PF_PixelFormat_ARGB128, 24, 12), output(PF_PixelFormat_ARGB128, 24, 12);
    host.SetLayers(&input, &output);
    host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)], 3);
    host.SetValue(kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)], 50);
    ASSERT_EQ(host.SmartPreRender(), PF_Err_NONE);
    ASSERT_EQ(host.SmartRender(), PF_Err_NONE) << host.outData().return_msg;
    ASSERT_EQ(fake::LiveAllocations().size(), 6u);  // the main four and the halo pair
    ASSERT_FALSE(TheStagingCache().input.empty());

    gRelease = c.release;
    gReleases = 0;
    EXPECT_EQ(host.GlobalSetdown(), c.result);
    EXPECT_EQ(gReleases, 1);
    EXPECT_STREQ(host.outData().return_msg, c.message);
    EXPECT_TRUE(fake::LiveAllocations().empty()) << "device buffers kept after set-down";
    EXPECT_EQ(TheStagingCache().input.capacity(), 0u) << "staging memory kept after set-down";
    EXPECT_EQ(TheStagingCache().output.capacity(), 0u) << "staging memory kept after set-down";
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  }
  gRelease = Release::Succeeds;
}

}  // namespace
