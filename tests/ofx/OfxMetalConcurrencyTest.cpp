// Metal renders of two instances on one host queue from two threads, while
// a third thread purges one of them between its frames. Also run under
// ThreadSanitizer and AddressSanitizer builds.
#include <atomic>
#include <future>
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
  ASSERT_TRUE(KalvOfxHost::WritePictureToMetalImage(*otherSource, card.rgba.data()));
  other->findClip("Source")->image = otherSource;
  other->findClip("Output")->image = otherOutput;

  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto renderLoop = [&](KalvOfxHost::Effect* effect, const KalvOfxHost::Image& out) {
    std::vector<float> picture(expected.size());
    for (int frameIndex = 0; frameIndex < 6; ++frameIndex) {
      if (host.render(effect, request) != kOfxStatOK) ++failures;
      if (!KalvOfxHost::ReadPictureFromMetalImage(out, picture.data()) || picture != expected) ++failures;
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

// A destroy that arrives while a Metal render is held inside a suite call
// waits for it: the frame completes on the queue, then the destroy releases
// every Metal object of the instance.
TEST_F(OfxMetalConcurrency, DestroyWaitsForAMetalRender) {
  KalvMetalStandIn::WaitIdle();
  const long baseline = KalvMetalStandIn::LiveObjects();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> latched{false};
  host.onSuiteCall = [&](const std::string& function, const std::string& name) {
    if (function == "clipGetImage" && name == "Source" && !latched.exchange(true)) {
      entered.set_value();
      released.wait();
    }
  };
  std::future<OfxStatus> render = std::async(std::launch::async, [&] { return host.render(instance, request); });
  entered.get_future().wait();
  std::future<OfxStatus> destroy = std::async(std::launch::async, [&] { return host.destroyInstance(instance); });
  while (instance->props().getPointer(kOfxPropInstanceData) != nullptr) std::this_thread::yield();
  release.set_value();
  EXPECT_EQ(render.get(), kOfxStatOK);
  EXPECT_EQ(destroy.get(), kOfxStatOK);
  host.onSuiteCall = nullptr;
  EXPECT_EQ(outputPixels(), runnerFrame());
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);
  EXPECT_EQ(host.render(instance, request), kOfxStatErrBadHandle);
}

} // namespace
