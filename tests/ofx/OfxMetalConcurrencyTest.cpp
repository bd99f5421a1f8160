// Metal renders of two instances on one host queue from two threads, while
// a third thread purges one of them between its frames. Also run under
// ThreadSanitizer and AddressSanitizer builds.
#include <atomic>
#include <thread>

#include "OfxMetalSupport.h"

namespace {

using namespace KalvOfxTest;

class OfxMetalConcurrency : public OfxMetalTest {};

TEST_F(OfxMetalConcurrency, TwoInstancesShareTheQueueWhileOneIsPurged) {
  setParam("haloRadius", 2.0);
  setParam("haloIntensity", 50.0);
  const std::vector<float> expected = runnerFrame();

  // A second instance with the same parameters and images of its own.
  KalvOfxHost::Effect* other = createdInstance();
  other->params().find("haloRadius")->numbers.assign(1, 2.0);
  other->params().find("haloIntensity")->numbers.assign(1, 50.0);
  auto otherSource = KalvOfxHost::MakeMetalImage(host, "src2", frame, queue.device());
  auto otherOutput = KalvOfxHost::MakeMetalImage(host, "dst2", frame, queue.device());
  std::copy(card.rgba.begin(), card.rgba.end(), KalvOfxHost::MetalImageFloats(*otherSource));
  other->findClip("Source")->image = otherSource;
  other->findClip("Output")->image = otherOutput;

  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto renderLoop = [&](KalvOfxHost::Effect* effect, const KalvOfxHost::Image& out) {
    for (int frameIndex = 0; frameIndex < 6; ++frameIndex) {
      if (host.render(effect, request) != kOfxStatOK) ++failures;
      const float* pixels = KalvOfxHost::MetalImageFloats(out);
      if (!std::equal(expected.begin(), expected.end(), pixels)) ++failures;
    }
  };
  std::thread purger([&] {
    while (!done.load()) host.action(kOfxActionPurgeCaches, other->handle());
  });
  std::thread a(renderLoop, instance, std::cref(*output));
  std::thread b(renderLoop, other, std::cref(*otherOutput));
  a.join();
  b.join();
  done.store(true);
  purger.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(host.messages().empty());

  ASSERT_EQ(host.destroyInstance(instance), kOfxStatOK);
  ASSERT_EQ(host.destroyInstance(other), kOfxStatOK);
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 0);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Library), 0);
}

} // namespace
