// The dense staged renderer: frames from host memory equal the runner's,
// the process-wide cache grows and keeps buffers as it should, and every
// failure leaves the cache in the state the next frame expects.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"
#include "tests/metal/MetalTestSupport.h"

namespace {

using namespace kalvmetaltest;
using KalvMetalStandIn::Fault;

struct Allocation {
  uint64_t length;
  uint64_t options;
  bool operator==(const Allocation& o) const { return length == o.length && options == o.options; }
};
std::ostream& operator<<(std::ostream& os, const Allocation& a) {
  return os << a.length << (a.options == MTLResourceStorageModePrivate ? " private" : " shared");
}

constexpr uint64_t kShared = MTLResourceStorageModeShared;
constexpr uint64_t kPrivate = MTLResourceStorageModePrivate;

class DenseMetal : public MetalTest {
 protected:
  void SetUp() override {
    MetalTest::SetUp();
    backEnd_ = LoadBackEnd(kBundleBinary);
    ASSERT_TRUE(backEnd_);
    backEnd_->FlushDense();
  }
  void TearDown() override {
    if (backEnd_) backEnd_->FlushDense();
    EXPECT_EQ(ExtraLive(), 0) << "the flush leaves nothing behind";
    backEnd_.reset();
    MetalTest::TearDown();
  }

  static KalvotypeKernelParams_t Params(int w, int h, std::map<std::string, double> overrides = {}) {
    KalvotypeKernelParams_t p;
    EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &p, std::move(overrides)));
    return p;
  }
  static std::vector<float> RunnerFrame(const KalvotypeKernelParams_t& p, const std::vector<float>& card, int w,
                                        int h) {
    std::vector<float> out(card.size(), 0.0f);
    auto runner = kalvtest::MakeRunner(KalvBackend::Cpp);
    EXPECT_TRUE(runner);
    if (runner) {
      const KalvStatus st = runner->RenderFrame(p, {card.data(), size_t(w) * h, w}, {out.data(), size_t(w) * h, w});
      EXPECT_TRUE(st.ok) << st.message;
    }
    return out;
  }
  // Renders; on failure returns false with the message.
  bool Render(const KalvotypeKernelParams_t& p, const std::vector<float>& in, std::vector<float>* out, int w, int h,
              std::string* message) {
    char text[1024] = "untouched";
    const bool ok = backEnd_->RenderDense(&p, in.data(), out->data(), w, h, text, sizeof text);
    *message = text;
    return ok;
  }
  // The buffers made since the last ClearLogs, value records left out.
  static std::vector<Allocation> Allocations() {
    std::vector<Allocation> made;
    for (const auto& b : KalvMetalStandIn::BufferLog())
      if (!b.withBytes) made.push_back({b.length, b.options});
    return made;
  }
  // Renders a frame whose GPU work fails (so no kernel runs): only the cache
  // is exercised. Returns the buffers it made.
  std::vector<Allocation> CacheOnlyFrame(int w, int h, const std::map<std::string, double>& overrides = {}) {
    KalvMetalStandIn::ClearLogs();
    KalvMetalStandIn::SetCommandBufferErrorText("skipped");
    KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
    const std::vector<float> in(size_t(w) * h * 4, 0.5f);
    std::vector<float> out(in.size(), -2.0f);
    std::string message;
    EXPECT_FALSE(Render(Params(w, h, overrides), in, &out, w, h, &message));
    EXPECT_EQ(message, "Metal sequence command buffer error: skipped");
    EXPECT_EQ(out[0], -2.0f) << "a failed frame writes no output";
    return Allocations();
  }

  std::unique_ptr<BackEnd> backEnd_;
};

struct Look {
  const char* name;
  int width, height;
  std::map<std::string, double> overrides;
};

class DenseMetalLook : public DenseMetal, public testing::WithParamInterface<Look> {};

TEST_P(DenseMetalLook, FrameEqualsTheRunnerBitForBit) {
  const Look& look = GetParam();
  const int w = look.width, h = look.height;
  const KalvotypeKernelParams_t p = Params(w, h, look.overrides);
  const std::vector<float> card = MakeCard(w, h);
  const std::vector<float> expected = RunnerFrame(p, card, w, h);
  std::vector<float> out(card.size(), 0.0f);
  std::string message;
  ASSERT_TRUE(Render(p, card, &out, w, h, &message)) << message;
  EXPECT_STREQ(message.c_str(), "untouched");
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, DenseMetalLook,
    testing::Values(Look{"Default", 64, 40, {}},
                    Look{"HaloOn", 50, 36, {{"haloRadius", 4}, {"haloIntensity", 60}}},
                    // Tiny halo: on here (any positive value), read by Pass 3 only above 0.001.
                    Look{"HaloBelowPass3Threshold", 33, 17, {{"haloRadius", 0.0005}, {"haloIntensity", 1}}},
                    Look{"HaloIntensityZero", 33, 17, {{"haloRadius", 5}, {"haloIntensity", 0}}}),
    [](const testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

TEST_F(DenseMetal, HaloSwitchesOnAtAnyPositiveRadiusAndIntensity) {
  struct Case {
    double radius, intensity;
    std::vector<std::string> passes;
  };
  const std::vector<std::string> withHalo{"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel",
                                          "KalvPass3Kernel"};
  const std::vector<std::string> withoutHalo{"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"};
  const Case cases[] = {{0.0005, 1, withHalo}, {5, 0, withoutHalo}, {0, 50, withoutHalo}, {2, 0.0001, withHalo}};
  const int w = 20, h = 12;
  const std::vector<float> card = MakeCard(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << "/" << c.intensity);
    KalvMetalStandIn::ClearLogs();
    std::vector<float> out(card.size());
    std::string message;
    ASSERT_TRUE(Render(Params(w, h, {{"haloRadius", c.radius}, {"haloIntensity", c.intensity}}), card, &out, w, h,
                       &message))
        << message;
    std::vector<std::string> passes;
    const auto log = KalvMetalStandIn::DispatchLog();
    for (const auto& d : log) passes.push_back(d.function);
    ASSERT_EQ(passes, c.passes);
    // Pass 3's halo input: the vertical halo result, or the pass-2 result
    // (Pass 3's first input, Pass 2's output) when the halo is off.
    const auto& pass2 = log[1];
    const auto& pass3 = log.back();
    EXPECT_EQ(pass3.buffers[0], pass2.buffers[1]);
    EXPECT_EQ(pass3.buffers[2], c.passes.size() == 5 ? log[3].buffers[1] : pass2.buffers[1]);
    EXPECT_EQ(pass3.buffers[1], log[0].buffers[0]);  // the source
    EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 1);
  }
  // The halo buffers made for the first frame stay while the halo is off.
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), 6);
}

TEST_F(DenseMetal, IntermediatesArePaddedAndEveryBlockUsesTheirPitch) {
  const int w = 100, h = 50;
  const std::vector<Allocation> made = CacheOnlyFrame(w, h);
  // 100 x 50 x 16 = 80,000; (100 + 32) x (50 + 32) x 16 = 173,184.
  EXPECT_EQ(made, (std::vector<Allocation>{{80000, kShared}, {80000, kShared}, {173184, kPrivate}, {173184, kPrivate}}));

  // Pitches as the kernels see them (the blocks are recorded as they ran).
  KalvMetalStandIn::ClearLogs();
  const std::vector<float> card = MakeCard(w, h);
  std::vector<float> out(card.size());
  std::string message;
  ASSERT_TRUE(Render(Params(w, h, {{"haloRadius", 2}, {"haloIntensity", 30}}), card, &out, w, h, &message)) << message;
  const auto log = KalvMetalStandIn::DispatchLog();
  ASSERT_EQ(log.size(), 5u);
  KalvPass1Args a1;
  KalvPass2Args a2;
  KalvHaloKernelValues hv;
  KalvPass3Args a3;
  std::memcpy(&a1, log[0].values.data(), sizeof a1);
  std::memcpy(&a2, log[1].values.data(), sizeof a2);
  std::memcpy(&hv, log[2].values.data(), sizeof hv);
  std::memcpy(&a3, log[4].values.data(), sizeof a3);
  EXPECT_EQ(a1.inSrcPitch, w);
  EXPECT_EQ(a1.inDstPitch, w + 32);
  EXPECT_EQ(a2.inSrcPitch, w + 32);
  EXPECT_EQ(a2.inDstPitch, w + 32);
  EXPECT_EQ(hv.inSrcPitch, w + 32);
  EXPECT_EQ(hv.inDstPitch, w + 32);
  EXPECT_EQ(a3.inSrcPitch, w + 32);
  EXPECT_EQ(a3.inOrigPitch, w);
  EXPECT_EQ(a3.inHaloPitch, w + 32);
  EXPECT_EQ(a3.inDstPitch, w);
  EXPECT_EQ(a3.inWidth, uint32_t(w));
  EXPECT_EQ(a3.inHeight, uint32_t(h));
}

TEST_F(DenseMetal, CacheGrowsToExactSizesAndReusesLargerBuffers) {
  const std::vector<Allocation> none;
  EXPECT_EQ(CacheOnlyFrame(1920, 1080).size(), 4u);
  EXPECT_EQ(CacheOnlyFrame(640, 480), none);  // fits both capacities
  EXPECT_EQ(CacheOnlyFrame(1920, 1080), none);

  backEnd_->FlushDense();
  const std::vector<Allocation> square{{16000000, kShared}, {16000000, kShared}, {17040384, kPrivate},
                                       {17040384, kPrivate}};
  EXPECT_EQ(CacheOnlyFrame(1000, 1000), square);
  // 4000 x 240 fits the dense capacity but not the padded one: all four are
  // made again at its sizes, and the dense capacity drops.
  EXPECT_EQ(CacheOnlyFrame(4000, 240), (std::vector<Allocation>{{15360000, kShared}, {15360000, kShared},
                                                                 {17547264, kPrivate}, {17547264, kPrivate}}));
  EXPECT_EQ(CacheOnlyFrame(1000, 1000), square);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), 4);

  // Halo buffers come with the first haloed frame, at the padded capacity,
  // and are made again with the others when the cache grows.
  const std::map<std::string, double> halo{{"haloRadius", 3}, {"haloIntensity", 20}};
  EXPECT_EQ(CacheOnlyFrame(1000, 1000, halo), (std::vector<Allocation>{{17040384, kPrivate}, {17040384, kPrivate}}));
  EXPECT_EQ(CacheOnlyFrame(500, 500, halo), none);
  EXPECT_EQ(CacheOnlyFrame(1100, 1000, halo).size(), 6u);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), 6);
}

// One cache through a sequence of frames: a small haloed frame inside a
// larger capacity, frames that fit one capacity but not the other, height
// alone and width alone growing. Every frame equals the runner's (the
// stand-in fails any pass that reaches past a buffer), and the buffers made
// are those worked out by hand: dense w x h x 16, padded (w + 32) x (h + 32)
// x 16, halo pairs at the padded capacity.
TEST_F(DenseMetal, AFrameSequenceThroughOneCacheEqualsTheRunner) {
  struct Frame {
    int w, h;
    bool halo;
    std::vector<Allocation> made;
  };
  const auto grown = [](uint64_t dense, uint64_t padded) {
    return std::vector<Allocation>{{dense, kShared},   {dense, kShared},   {padded, kPrivate},
                                   {padded, kPrivate}, {padded, kPrivate}, {padded, kPrivate}};
  };
  const Frame frames[] = {
      {64, 64, false, {{65536, kShared}, {65536, kShared}, {147456, kPrivate}, {147456, kPrivate}}},
      {24, 16, true, {{147456, kPrivate}, {147456, kPrivate}}},  // the halo pair at capacity, not at 56 x 48
      {64, 64, true, {}},                                        // larger again, within capacity
      {200, 16, true, grown(51200, 178176)},   // fits the dense capacity, not the padded one
      {64, 64, true, grown(65536, 147456)},    // fits the padded capacity, not the dense one
      {64, 100, true, grown(102400, 202752)},  // height alone grows
      {120, 100, true, grown(192000, 321024)}, // width alone grows
      {24, 16, false, {}},
      {120, 100, true, {}},                    // the halo pair kept while the halo was off
  };
  const std::map<std::string, double> halo{{"haloRadius", 3}, {"haloIntensity", 50}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << f.w << "x" << f.h << (f.halo ? " halo" : ""));
    const KalvotypeKernelParams_t p = Params(f.w, f.h, f.halo ? halo : std::map<std::string, double>{});
    const std::vector<float> card = MakeCard(f.w, f.h);
    std::vector<float> out(card.size(), -5.0f);
    KalvMetalStandIn::ClearLogs();
    std::string message;
    ASSERT_TRUE(Render(p, card, &out, f.w, f.h, &message)) << message;
    EXPECT_EQ(Allocations(), f.made);
    EXPECT_EQ(KalvMetalStandIn::DispatchLog().size(), f.halo ? 5u : 3u);
    EXPECT_EQ(out, RunnerFrame(p, card, f.w, f.h));
  }
}

struct FailureCase {
  const char* name;
  std::function<void()> inject;
  bool halo;
  const char* message;
  long buffersAfter;  // live Metal buffers after the failed frame
};

class DenseMetalFailure : public DenseMetal, public testing::WithParamInterface<FailureCase> {};

TEST_P(DenseMetalFailure, LeavesTheCacheReadyForTheNextFrame) {
  const FailureCase& c = GetParam();
  const int w = 24, h = 16;
  const std::map<std::string, double> halo{{"haloRadius", c.halo ? 3.0 : 0.0}, {"haloIntensity", 40}};
  const KalvotypeKernelParams_t p = Params(w, h, halo);
  const std::vector<float> card = MakeCard(w, h);
  std::vector<float> out(card.size(), -3.0f);
  c.inject();
  std::string message;
  EXPECT_FALSE(Render(p, card, &out, w, h, &message));
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(out, std::vector<float>(card.size(), -3.0f));
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), c.buffersAfter);

  // The next frame, with the fault gone, renders the runner's frame.
  KalvMetalStandIn::Reset();
  ASSERT_TRUE(Render(p, card, &out, w, h, &message)) << message;
  EXPECT_EQ(out, RunnerFrame(p, card, w, h));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DenseMetalFailure,
    testing::Values(
        FailureCase{"NoDevice", [] { KalvMetalStandIn::InjectFault(Fault::NoDevice); }, false,
                    "Metal staged render: no default Metal device", 0},
        FailureCase{"NoQueue", [] { KalvMetalStandIn::InjectFault(Fault::NoQueue); }, false,
                    "Metal staged render: failed to create command queue", 0},
        FailureCase{"ContextSetUp", [] { KalvMetalStandIn::HideFunction("KalvPass3Kernel"); }, false,
                    "Metal: function KalvPass3Kernel not found in library", 0},
        FailureCase{"ThirdBuffer", [] { KalvMetalStandIn::InjectFault(Fault::NilBuffer, 2, 1); }, false,
                    "Metal staged render: failed to allocate cached buffers", 0},
        FailureCase{"SecondHaloBuffer", [] { KalvMetalStandIn::InjectFault(Fault::NilBuffer, 5, 1); }, true,
                    "Metal staged render: failed to allocate cached halo buffers", 4},
        FailureCase{"Sequence", [] { KalvMetalStandIn::InjectFault(Fault::NilBuffer, 4, 1); }, false,
                    "Metal: newBufferWithBytes failed for Pass1 values (size=176)", 4}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DenseMetal, InvalidArgumentsTouchNothing) {
  const KalvotypeKernelParams_t p = Params(4, 4);
  const std::vector<float> in(64, 0.5f);
  std::vector<float> out(64, -1.0f);
  struct Case {
    const KalvotypeKernelParams_t* params;
    const float* input;
    float* output;
    int w, h;
  };
  const Case cases[] = {{&p, in.data(), out.data(), 0, 4},  {&p, in.data(), out.data(), 4, -1},
                        {nullptr, in.data(), out.data(), 4, 4}, {&p, nullptr, out.data(), 4, 4},
                        {&p, in.data(), nullptr, 4, 4}};
  for (const Case& c : cases) {
    char message[128] = "";
    EXPECT_FALSE(backEnd_->RenderDense(c.params, c.input, c.output, c.w, c.h, message, sizeof message));
    EXPECT_STREQ(message, "Metal staged render: invalid arguments");
  }
  EXPECT_EQ(out, std::vector<float>(64, -1.0f));
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::CommandQueue), 0);  // nothing was set up
}

TEST_F(DenseMetal, FlushEmptiesTheCacheAndTheNextFrameStartsOver) {
  backEnd_->FlushDense();  // nothing cached: nothing happens
  EXPECT_EQ(ExtraLive(), 0);
  const int w = 16, h = 8;
  const KalvotypeKernelParams_t p = Params(w, h, {{"haloRadius", 2}, {"haloIntensity", 20}});
  const std::vector<float> card = MakeCard(w, h);
  std::vector<float> out(card.size());
  std::string message;
  ASSERT_TRUE(Render(p, card, &out, w, h, &message)) << message;
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), 6);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 4);
  backEnd_->FlushDense();
  EXPECT_EQ(ExtraLive(), 0);
  KalvMetalStandIn::ClearLogs();
  ASSERT_TRUE(Render(p, card, &out, w, h, &message)) << message;
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::CommandQueue), 1);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Library), 1);
  EXPECT_EQ(Allocations().size(), 6u);
  EXPECT_EQ(out, RunnerFrame(p, card, w, h));
}

TEST_F(DenseMetal, TwoThreadsRenderTheirOwnFramesCorrectly) {
  struct Job {
    int w, h;
    KalvotypeKernelParams_t params;
    std::vector<float> card, expected, out;
    bool ok = true;
  };
  Job jobs[2];
  const int sizes[2][2] = {{32, 20}, {20, 28}};
  for (int i = 0; i < 2; ++i) {
    Job& j = jobs[i];
    j.w = sizes[i][0];
    j.h = sizes[i][1];
    j.params = Params(j.w, j.h, {{"haloRadius", 2.0 + i}, {"haloIntensity", 30}});
    j.card = MakeCard(j.w, j.h);
    j.expected = RunnerFrame(j.params, j.card, j.w, j.h);
    j.out.assign(j.card.size(), 0.0f);
  }
  auto work = [this](Job* j) {
    for (int round = 0; round < 3; ++round) {
      char message[256];
      std::fill(j->out.begin(), j->out.end(), 0.0f);
      j->ok = j->ok && backEnd_->RenderDense(&j->params, j->card.data(), j->out.data(), j->w, j->h, message,
                                             sizeof message) &&
              j->out == j->expected;
    }
  };
  std::thread a(work, &jobs[0]), b(work, &jobs[1]);
  a.join();
  b.join();
  EXPECT_TRUE(jobs[0].ok);
  EXPECT_TRUE(jobs[1].ok);
}

}  // namespace

namespace {

using namespace kalvmetaltest;

// A host that does not link the stand-in loads a copy of the bundle moved
// elsewhere: the copy brings its stand-in (RUNPATH $ORIGIN) and finds its
// own kernel library; the frame equals the runner's.
TEST(DenseMetalBundleCopy, RendersFromACopyMovedElsewhere) {
  const std::string folder = MakeTempFolder();
  ASSERT_EQ(std::system(("cp -r '" + kBundle + "' '" + folder + "/Moved.bundle'").c_str()), 0);
  const std::string binary = folder + "/Moved.bundle/Contents/MacOS/KalvMetalTest";
  const std::string outPath = folder + "/frame.raw";
  const int w = 40, h = 24;
  const std::string command = std::string("'") + KALV_METAL_BUNDLE_PROBE + "' '" + binary + "' " +
                              std::to_string(w) + " " + std::to_string(h) + " '" + outPath + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<float> out(size_t(w) * h * 4);
  FILE* file = std::fopen(outPath.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fread(out.data(), sizeof(float), out.size(), file), out.size());
  std::fclose(file);
  KalvotypeKernelParams_t p;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &p));
  const std::vector<float> card = MakeCard(w, h);
  std::vector<float> expected(card.size());
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp);
  ASSERT_TRUE(runner);
  ASSERT_TRUE(runner->RenderFrame(p, {card.data(), size_t(w) * h, w}, {expected.data(), size_t(w) * h, w}).ok);
  EXPECT_EQ(out, expected);

  // Without the stand-in beside it the copy cannot load.
  ASSERT_EQ(std::remove((folder + "/Moved.bundle/Contents/MacOS/libKalvMetalStandIn.so").c_str()), 0);
  EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
  RemoveTree(folder);
}

}  // namespace
