// Two render threads through the macOS entry point and the staged Metal
// renderer at once (After Effects 32-bit and Premiere BGRA), with global
// set-downs in between: every frame renders what it renders alone, and no
// Metal object is left afterwards. Built with KALV_SANITIZER=thread this is
// the race check of the staging mutex and the Metal renderer's two.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ae/mac/KalvMacEffectMain.h"
#include "metal/KalvMetal.h"
#include "platform/metal/KalvMetalStandIn.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "tests/aerender/KalvThreadHost.h"

namespace {

using kalvthreads::ThreadHost;

// The log goes to the scratch folder.
const bool kLogInScratch = [] {
  mkdir(KALV_MAC_TEST_SCRATCH, 0700);
  return setenv("TMPDIR", KALV_MAC_TEST_SCRATCH, 1) == 0;
}();

PF_Err SmartRender(ThreadHost& host) {
  return KalvMacEffectMain(PF_Cmd_SMART_RENDER, &host.in, &host.out, nullptr, nullptr, &host.extra);
}
void GlobalSetdown() { KalvMacEffectMain(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, nullptr, nullptr, nullptr); }

TEST(StagedMetalThreads, TwoRenderThreadsAndSetDowns) {
  // The back end linked into this test finds its kernel library through the
  // bundle registered under the plug-ins' identifier.
  KalvMetalStandIn::RegisterBundle(kKalvMetalBundleIdentifier, KALV_MAC_PLUGIN_BUNDLE);
  MTLDevice* device = MTLCreateSystemDefaultDevice();
  ASSERT_NE(device, nullptr);
  const long baseline = KalvMetalStandIn::LiveObjects();

  ThreadHost ae(false, 40, 24), premiere(true, 56, 30);
  ASSERT_EQ(SmartRender(ae), 0) << ae.out.return_msg;
  const std::vector<float> aeAlone = ae.outputPixels;
  ASSERT_EQ(SmartRender(premiere), 0) << premiere.out.return_msg;
  const std::vector<float> premiereAlone = premiere.outputPixels;
  GlobalSetdown();

  constexpr int kFrames = 6;
  std::atomic<int> failures{0};
  auto renderLoop = [&](ThreadHost* host, const std::vector<float>* alone) {
    for (int frame = 0; frame < kFrames; ++frame) {
      std::fill(host->outputPixels.begin(), host->outputPixels.end(), -1.0f);
      if (SmartRender(*host) != 0 || host->outputPixels != *alone) ++failures;
    }
  };
  std::thread a(renderLoop, &ae, &aeAlone), b(renderLoop, &premiere, &premiereAlone);
  for (int i = 0; i < 4; ++i) {
    GlobalSetdown();  // between frames: the next frame makes its buffers again
    std::this_thread::yield();
  }
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ae.layersOut, 0);
  EXPECT_EQ(premiere.layersOut, 0);
  GlobalSetdown();
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);
  device->release();
}

}  // namespace
