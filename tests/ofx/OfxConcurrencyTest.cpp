// Renders, creation and destruction on several threads at once. These also
// run under ThreadSanitizer and AddressSanitizer builds.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "OfxTestSupport.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Effect;
using KalvOfxHost::Image;

// Each test starts from a host that has passed prepare. A failed assertion in SetUp ends the test
// before its body runs.
class OfxConcurrency : public OfxBundleTest {
protected:
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
  }
  // A created instance with its own source (filled with `seed`) and output.
  Effect* renderable(unsigned char seed) {
    Effect* instance = createdInstance();
    auto source = KalvOfxHost::MakeCpuImage(host, "src", frame);
    // Bytes wrap at 256, so the seeds 1 and 101 give different sources, and a render that writes
    // one instance's data into the other's output is caught by copied.
    for (size_t i = 0; i < source->block.size(); ++i) source->block[i] = static_cast<unsigned char>(seed + i);
    instance->findClip("Source")->image = source;
    instance->findClip("Output")->image = KalvOfxHost::MakeCpuImage(host, "dst", frame);
    return instance;
  }
  // A render of this effect is expected to leave its output equal to its source, byte for byte.
  static bool copied(Effect* instance) {
    return instance->findClip("Source")->image->block == instance->findClip("Output")->image->block;
  }
  KalvOfxHost::RenderRequest request() const {
    KalvOfxHost::RenderRequest r;
    r.window = frame;
    return r;
  }
  const OfxRectI frame{0, 0, 16, 9};
};

TEST_F(OfxConcurrency, TwoInstancesRenderWhileAThirdComesAndGoes) {
  Effect* first = renderable(1);
  Effect* second = renderable(101);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  auto renderLoop = [&](Effect* instance) {
    int renders = 0;
    // A loop continues until stop is set and it has done at least 20 renders, so each thread
    // renders throughout the create/destroy cycles and at least 20 times.
    while (!stop.load() || renders < 20) {
      if (host.render(instance, request()) != kOfxStatOK || !copied(instance)) ++failures;
      ++renders;
    }
  };
  std::thread a(renderLoop, first);
  std::thread b(renderLoop, second);
  for (int i = 0; i < 20; ++i) {
    Effect* third = host.newInstance();
    if (host.createInstance(third) != kOfxStatOK) ++failures;
    if (host.destroyInstance(third) != kOfxStatOK) ++failures;
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Every image fetched by any render must have been released, with no imbalance left by the
  // threads overlapping.
  EXPECT_EQ(host.imagesFetched(), host.imagesReleased());
  EXPECT_TRUE(log().empty());
}

// A destroy that arrives while a render of the instance is held inside a
// suite call waits for it; the render completes, later renders find nothing.
TEST_F(OfxConcurrency, DestroyDuringALatchedRender) {
  Effect* instance = renderable(7);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> latched{false};
  host.onSuiteCall = [&](const std::string& function, const std::string& name) {
    // exchange lets only the first Source fetch block. Later fetches pass straight through, so the
    // renders made after the release are not latched.
    if (function == "clipGetImage" && name == "Source" && !latched.exchange(true)) {
      entered.set_value();
      released.wait();
    }
  };
  std::future<OfxStatus> render = std::async(std::launch::async, [&] { return host.render(instance, request()); });
  entered.get_future().wait();

  std::atomic<bool> destroyed{false};
  std::future<OfxStatus> destroy = std::async(std::launch::async, [&] {
    const OfxStatus status = host.destroyInstance(instance);
    destroyed = true;
    return status;
  });
  // The destroy unregisters and clears the instance-data property, then
  // waits for the render's lock.
  while (instance->props().getPointer(kOfxPropInstanceData) != nullptr) std::this_thread::yield();
  // This gives a destroy that does not wait time to finish, so that it would be caught by the next
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load()) << "the destroy waits for the running render";
  // Registration was already cleared, so this render returns at once even though the first render
  // still holds the instance.
  EXPECT_EQ(host.render(instance, request()), kOfxStatErrBadHandle) << "a new render finds no instance";

  release.set_value();
  EXPECT_EQ(render.get(), kOfxStatOK);
  EXPECT_EQ(destroy.get(), kOfxStatOK);
  EXPECT_TRUE(copied(instance));
  host.onSuiteCall = nullptr;
  EXPECT_EQ(host.render(instance, request()), kOfxStatErrBadHandle);
  EXPECT_EQ(host.imagesFetched(), host.imagesReleased());
  const auto lines = log();
  // The render made while the destroy waited and the one made after it each logged one line, and
  // nothing else was logged.
  EXPECT_EQ(lines, std::vector<std::string>(2, "Render: NO INSTANCE"));
}

} // namespace
