// Two render threads through smart render and the staged renderer at once,
// on the fake device, with global set-downs in between: every frame renders
// what it renders alone, and nothing is left on the device. Built with
// KALV_SANITIZER=thread this is the renderer's race check (staging mutex,
// then cache mutex; set-down takes them one after the other).
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeHandlers.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/aerender/KalvThreadHost.h"
#include "tests/cuda/CudaTestSupport.h"

namespace {

using kalvthreads::ThreadHost;

const cudatest::LogInScratch kLogInScratch;

TEST(StagedThreads, TwoRenderThreadsAndSetDowns) {
  KalvFakeCuda::Reset(1);
  ThreadHost ae(false, 40, 24), premiere(true, 56, 30);

  // What each host's frame is alone.
  std::vector<float> aeAlone, premiereAlone;
  ASSERT_EQ(SmartRender(&ae.in, &ae.out, &ae.extra), 0) << ae.out.return_msg;
  aeAlone = ae.outputPixels;
  ASSERT_EQ(SmartRender(&premiere.in, &premiere.out, &premiere.extra), 0) << premiere.out.return_msg;
  premiereAlone = premiere.outputPixels;
  ReleaseStagingCache();

  constexpr int kFrames = 6;
  std::atomic<int> failures{0};
  auto renderLoop = [&](ThreadHost* host, const std::vector<float>* alone) {
    for (int frame = 0; frame < kFrames; ++frame) {
      std::fill(host->outputPixels.begin(), host->outputPixels.end(), -1.0f);
      if (SmartRender(&host->in, &host->out, &host->extra) != 0 || host->outputPixels != *alone) ++failures;
    }
  };
  std::thread a(renderLoop, &ae, &aeAlone), b(renderLoop, &premiere, &premiereAlone);
  for (int i = 0; i < 4; ++i) {
    ReleaseStagingCache();  // a set-down between frames: the next frame allocates again
    std::this_thread::yield();
  }
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ae.layersOut, 0);
  EXPECT_EQ(premiere.layersOut, 0);
  ReleaseStagingCache();
  EXPECT_TRUE(KalvFakeCuda::LiveAllocations().empty());
  EXPECT_EQ(KalvFakeCuda::StickyError(), 0) << KalvFakeCuda::LastFault();
}

}  // namespace
