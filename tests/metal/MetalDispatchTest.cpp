// Encoding passes: thread-group shapes, buffer checks, the single-pass
// entries against the runner, and the sequence's order, skips and waiting.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"
#include "tests/metal/MetalTestSupport.h"

namespace {

using namespace kalvmetaltest;
using KalvMetalStandIn::Fault;

// Fixture for the single-pass entries, inheriting the back end, context, device and queue from
// MetalBackEndTest.
class MetalDispatch : public MetalBackEndTest {
 protected:
  // Runs Pass 1 alone with an all-zero block (a zero window: the kernel
  // touches no pixel), so only the encoding is exercised.
  bool RunEmptyPass1(uint32_t width, uint32_t height, uint64_t offset, std::string* message) {
    // Two 64-byte buffers are enough for any width and height because the all-zero record
    // addresses no pixel. Only buffer 0 gets the caller's offset, so the offset checks are
    // exercised on the source binding.
    MTLBuffer* a = device_->newBufferWithLength(64, MTLResourceStorageModeShared);
    MTLBuffer* b = device_->newBufferWithLength(64, MTLResourceStorageModePrivate);
    const KalvMetalPassBuffers<2> buffers{{a, b}, {offset, 0}};
    const KalvMetalLaunch launch{width, height};
    KalvPass1Args args;
    std::memset(&args, 0, sizeof args);
    char text[256] = "untouched";
    // The message is copied out before the buffers are released, so callers can compare it after
    // the fact. The returned bool is the entry's own result.
    const bool ok = backEnd_->Pass1(&context_, queue_, &buffers, &launch, &args, text, sizeof text);
    *message = text;
    a->release();
    b->release();
    return ok;
  }
};

// The pipeline limits and grid size go in; the threadgroup shape and count the dispatch should
// record come out.
struct GroupCase {
  uint64_t executionWidth;
  uint64_t maxThreads;
  uint32_t width, height;
  uint64_t tw, th, groupsX, groupsY;
};

TEST_F(MetalDispatch, ThreadgroupsFollowThePipelineLimits) {
  // Worked from these rows, the group width is the execution width (16 when it is 0) capped by the
  // maximum thread count, and the height is the smaller of 16 and the maximum threads divided by
  // that width. Group counts round up: for 1920 x 1080 at 32 x 16, that is 60 x 67.5, rounded to
  // 60 x 68. For 16/8 the width falls to 8, leaving one row.
  const GroupCase cases[] = {
      {32, 1024, 100, 40, 32, 16, 4, 3},     {32, 256, 100, 40, 32, 8, 4, 5},
      {64, 64, 100, 40, 64, 1, 2, 40},       {0, 1024, 100, 40, 16, 16, 7, 3},  // width 0 counts as 16
      {16, 8, 20, 3, 8, 1, 3, 3},            // rows give way first, then width
      {32, 1024, 1920, 1080, 32, 16, 60, 68},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.executionWidth << "/" << c.maxThreads << " " << c.width << "x" << c.height);
    KalvMetalStandIn::SetPipelineLimits(context_.pass1Pipeline, c.executionWidth, c.maxThreads);
    // Clears the log so that it holds only this case's dispatch; the fixture is shared across the
    // loop.
    KalvMetalStandIn::ClearLogs();
    std::string message;
    ASSERT_TRUE(RunEmptyPass1(c.width, c.height, 0, &message)) << message;
    const auto log = KalvMetalStandIn::DispatchLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, "KalvPass1Kernel");
    EXPECT_EQ(log[0].threadsPerThreadgroup.width, c.tw);
    EXPECT_EQ(log[0].threadsPerThreadgroup.height, c.th);
    EXPECT_EQ(log[0].threadgroups.width, c.groupsX);
    EXPECT_EQ(log[0].threadgroups.height, c.groupsY);
    EXPECT_EQ(log[0].threadgroups.depth, 1u);
    // The value record is uploaded whole, so the logged values are exactly one KalvPass1Args.
    EXPECT_EQ(log[0].values.size(), sizeof(KalvPass1Args));
  }
}

// An offset equal to the length is rejected before any command buffer is made, so none is
// committed. Offset 63, the last byte, is still accepted.
TEST_F(MetalDispatch, OffsetsMustLieInsideTheBuffer) {
  std::string message;
  EXPECT_FALSE(RunEmptyPass1(4, 4, 64, &message));
  EXPECT_EQ(message, "Metal: data buffer 0 offset 64 outside Pass1 buffer length 64");
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
  EXPECT_TRUE(RunEmptyPass1(4, 4, 63, &message)) << message;
}

TEST_F(MetalDispatch, SinglePassFailuresSayWhere) {
  std::string message;
  // A zero width fails before encoding, and the message reports the dims as width x height.
  EXPECT_FALSE(RunEmptyPass1(0, 5, 0, &message));
  EXPECT_EQ(message, "Metal: invalid dispatch dims 0x5");

  KalvMetalStandIn::InjectFault(Fault::NilBuffer, 2, 1);  // the two data buffers, then the block
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: newBufferWithBytes failed for Pass1 values (size=176)");

  KalvMetalStandIn::InjectFault(Fault::NilCommandBuffer);
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: command buffer failed for Pass1");

  KalvMetalStandIn::InjectFault(Fault::NilComputeEncoder);
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: command encoder failed for Pass1");

  // The error text is set before the fault is armed and appears verbatim after the pass's prefix.
  KalvMetalStandIn::SetCommandBufferErrorText("GPU hang");
  KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: Pass1 command buffer error: GPU hang");

  // The queue is put back afterwards because the later steps and TearDown still use queue_.
  MTLCommandQueue* queue = queue_;
  queue_ = nullptr;
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: command queue is null");
  queue_ = queue;

  KalvMetalContext empty{};
  // An empty context has null pipelines, which the entry reports as Pass 1's pipeline missing. The
  // real context is restored for TearDown.
  KalvMetalContext saved = context_;
  context_ = empty;
  EXPECT_FALSE(RunEmptyPass1(4, 4, 0, &message));
  EXPECT_EQ(message, "Metal: pipeline for Pass1 not initialized");
  context_ = saved;
}

TEST_F(MetalDispatch, SinglePassEntriesRejectNullArguments) {
  const KalvMetalPassBuffers<2> two{};
  const KalvMetalPassBuffers<4> four{};
  const KalvMetalLaunch launch{4, 4};
  const KalvPass1Args a1{};
  const KalvPass2Args a2{};
  const KalvHaloKernelValues hv{};
  // Each case nulls exactly one of ctx, buffers, launch or values. All of them get the same
  // message, which names only the entry.
  struct Case {
    const char* expected;
    std::function<bool(char*, size_t)> call;
  };
  const Case cases[] = {
      {"Kalv_Metal_Dispatch_Pass1: null ctx, buffers, launch, or values",
       [&](char* m, size_t n) { return backEnd_->Pass1(&context_, queue_, &two, nullptr, &a1, m, n); }},
      {"Kalv_Metal_Dispatch_Pass1: null ctx, buffers, launch, or values",
       [&](char* m, size_t n) { return backEnd_->Pass1(&context_, queue_, &two, &launch, nullptr, m, n); }},
      {"Kalv_Metal_Dispatch_Pass2: null ctx, buffers, launch, or values",
       [&](char* m, size_t n) { return backEnd_->Pass2(&context_, queue_, nullptr, &launch, &a2, m, n); }},
      {"Kalv_Metal_Dispatch_Halo: null ctx, buffers, launch, or values",
       [&](char* m, size_t n) { return backEnd_->Halo(nullptr, queue_, &two, &launch, &hv, m, n); }},
      {"Kalv_Metal_Dispatch_Pass3: null ctx, buffers, launch, or values",
       [&](char* m, size_t n) { return backEnd_->Pass3(&context_, queue_, &four, &launch, nullptr, m, n); }},
  };
  for (const Case& c : cases) {
    // The message starts empty, so a match proves the entry wrote its own text.
    char message[128] = "";
    EXPECT_FALSE(c.call(message, sizeof message));
    EXPECT_STREQ(message, c.expected);
  }
  // Rejecting a null argument happens before any command buffer is created.
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
}

// The four single-pass entries, chained by hand at pitch w, give the
// runner's frame bit for bit (halo on).
TEST_F(MetalDispatch, SinglePassesChainedEqualTheRunnersFrame) {
  const int w = 48, h = 32;
  KalvotypeKernelParams_t p;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &p,
                                      {{"haloRadius", 4}, {"haloIntensity", 60}}));
  const std::vector<float> card = MakeCard(w, h);
  std::vector<float> expected(card.size(), 0.0f);
  // The C++ runner renders the reference frame from the same params and card; the hand-chained
  // Metal passes must reproduce it exactly.
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp);
  ASSERT_TRUE(runner);
  ASSERT_TRUE(runner->RenderFrame(p, {card.data(), size_t(w) * h, w}, {expected.data(), size_t(w) * h, w}).ok);

  // Sixteen bytes per pixel, four floats, matching Pass 1's full-float reach in the buffer-reach
  // tests.
  const uint64_t bytes = uint64_t(w) * h * 16;
  MTLBuffer* src = SharedBuffer(card);
  MTLBuffer* mid[4];
  // The intermediate buffers, in order, are Pass 1 out, Pass 2 out, horizontal halo out and
  // vertical halo out. Each pass reads the previous pass's output.
  for (MTLBuffer*& b : mid) b = device_->newBufferWithLength(bytes, MTLResourceStorageModePrivate);
  MTLBuffer* dst = device_->newBufferWithLength(bytes, MTLResourceStorageModeShared);
  const KalvMetalLaunch launch{uint32_t(w), uint32_t(h)};
  KalvPass1Args a1;
  KalvPass2Args a2;
  KalvPass3Args a3;
  KalvBuildPass1Args(&p, w, w, w, h, &a1);
  KalvBuildPass2Args(&p, w, w, w, h, &a2);
  KalvBuildPass3Args(&p, w, w, w, w, w, h, &a3);
  // The two halo passes differ only in direction: (1, 0) for the horizontal pass over Pass 2's
  // output, then (0, 1) for the vertical pass over that result.
  const KalvHaloKernelValues hH{w, w, 0, uint32_t(w), uint32_t(h), 1.0f, 0.0f, p.haloRadius};
  const KalvHaloKernelValues hV{w, w, 0, uint32_t(w), uint32_t(h), 0.0f, 1.0f, p.haloRadius};
  const KalvMetalPassBuffers<2> b1{{src, mid[0]}, {0, 0}}, b2{{mid[0], mid[1]}, {0, 0}},
      bH{{mid[1], mid[2]}, {0, 0}}, bV{{mid[2], mid[3]}, {0, 0}};
  // Pass 3's bindings are halftone (Pass 2 out), the original card, the vertical halo result and
  // the destination. This is the same order as the pitch arguments of KalvBuildPass3Args.
  const KalvMetalPassBuffers<4> b3{{mid[1], src, mid[3], dst}, {0, 0, 0, 0}};
  char message[256] = "";
  ASSERT_TRUE(backEnd_->Pass1(&context_, queue_, &b1, &launch, &a1, message, sizeof message)) << message;
  ASSERT_TRUE(backEnd_->Pass2(&context_, queue_, &b2, &launch, &a2, message, sizeof message)) << message;
  ASSERT_TRUE(backEnd_->Halo(&context_, queue_, &bH, &launch, &hH, message, sizeof message)) << message;
  ASSERT_TRUE(backEnd_->Halo(&context_, queue_, &bV, &launch, &hV, message, sizeof message)) << message;
  ASSERT_TRUE(backEnd_->Pass3(&context_, queue_, &b3, &launch, &a3, message, sizeof message)) << message;
  // Vector equality compares every float exactly, with no tolerance.
  EXPECT_EQ(Read(dst), expected);
  src->release();
  dst->release();
  for (MTLBuffer* b : mid) b->release();
}

// Fixture for the whole-frame sequence entry. SetUp allocates the card, four intermediates and the
// destination; TearDown releases them before the base fixture tears down the context.
class MetalSequence : public MetalBackEndTest {
 protected:
  static constexpr int kW = 40, kH = 24;
  void SetUp() override {
    MetalBackEndTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(kW, kH), &params_,
                                        {{"haloRadius", 3}, {"haloIntensity", 40}}));
    card_ = MakeCard(kW, kH);
    src_ = SharedBuffer(card_);
    const uint64_t bytes = uint64_t(kW) * kH * 16;
    for (MTLBuffer*& b : mid_) b = device_->newBufferWithLength(bytes, MTLResourceStorageModePrivate);
    // The destination starts at -1 everywhere, so tests can tell whether any pass wrote to it.
    dst_ = SharedBuffer(std::vector<float>(size_t(kW) * kH * 4, -1.0f));
  }
  void TearDown() override {
    // Releases each buffer and clears its pointer, so a SetUp that bailed out early with null
    // buffers is also handled.
    KalvReleaseAndClear(src_);
    KalvReleaseAndClear(dst_);
    for (MTLBuffer*& b : mid_) KalvReleaseAndClear(b);
    MetalBackEndTest::TearDown();
  }
  KalvMetalPassSequence Sequence(bool halo) const {
    KalvMetalPassSequence s;
    // Zeroing the whole struct leaves the halo buffers null and every unset field 0 when halo is
    // false.
    std::memset(&s, 0, sizeof s);
    s.pass1Buffers[0] = src_;
    s.pass1Buffers[1] = mid_[0];
    s.pass2Buffers[0] = mid_[0];
    s.pass2Buffers[1] = mid_[1];
    if (halo) {
      s.haloHBuffers[0] = mid_[1];
      s.haloHBuffers[1] = mid_[2];
      s.haloVBuffers[0] = mid_[2];
      s.haloVBuffers[1] = mid_[3];
    }
    s.pass3Buffers[0] = mid_[1];
    s.pass3Buffers[1] = src_;
    // With the halo off, Pass 3's halo binding still gets a non-null buffer, Pass 2's output. The
    // haloEnabled flag and the pass3 record decide whether it is read.
    s.pass3Buffers[2] = halo ? mid_[3] : mid_[1];
    s.pass3Buffers[3] = dst_;
    // Passes 1, 2 and the halo share gridWidth and gridHeight, while Pass 3 has its own grid,
    // which is what the zero-width check below targets.
    s.gridWidth = s.pass3GridWidth = kW;
    s.gridHeight = s.pass3GridHeight = kH;
    KalvBuildPass1Args(&params_, kW, kW, kW, kH, &s.pass1Args);
    KalvBuildPass2Args(&params_, kW, kW, kW, kH, &s.pass2Args);
    s.haloHValues = KalvHaloKernelValues{kW, kW, 0, kW, kH, 1.0f, 0.0f, params_.haloRadius};
    s.haloVValues = KalvHaloKernelValues{kW, kW, 0, kW, kH, 0.0f, 1.0f, params_.haloRadius};
    KalvBuildPass3Args(&params_, kW, kW, kW, kW, kW, kH, &s.pass3Args);
    s.haloEnabled = halo ? 1 : 0;
    return s;
  }
  std::vector<std::string> DispatchedFunctions() const {
    std::vector<std::string> names;
    for (const auto& d : KalvMetalStandIn::DispatchLog()) names.push_back(d.function);
    return names;
  }

  KalvotypeKernelParams_t params_;
  std::vector<float> card_;
  MTLBuffer* src_ = nullptr;
  MTLBuffer* mid_[4] = {};
  MTLBuffer* dst_ = nullptr;
};

TEST_F(MetalSequence, RunsEveryPassInOneCommandBufferAndEqualsTheRunner) {
  std::vector<float> expected(card_.size(), 0.0f);
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp);
  ASSERT_TRUE(runner);
  ASSERT_TRUE(runner->RenderFrame(params_, {card_.data(), size_t(kW) * kH, kW},
                                  {expected.data(), size_t(kW) * kH, kW}).ok);
  const KalvMetalPassSequence s = Sequence(true);
  char message[256] = "";
  // true asks the entry to wait for the command buffer, so dst_ can be read right after it
  // returns.
  ASSERT_TRUE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message)) << message;
  EXPECT_EQ(Read(dst_), expected);
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 1);
  EXPECT_EQ(DispatchedFunctions(), (std::vector<std::string>{"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel",
                                                             "KalvHaloKernel", "KalvPass3Kernel"}));
  // The halo passes got their own directions.
  const auto log = KalvMetalStandIn::DispatchLog();
  KalvHaloKernelValues v;
  // Dispatch 3 is the second halo pass; dispatch 2 is the horizontal one.
  std::memcpy(&v, log[3].values.data(), sizeof v);
  EXPECT_EQ(v.directionX, 0.0f);
  EXPECT_EQ(v.directionY, 1.0f);
}

TEST_F(MetalSequence, HaloOffSkipsTheHaloPassesAndNeverLooksAtTheirBuffers) {
  KalvMetalPassSequence s = Sequence(false);
  s.haloHBuffers[0] = nullptr;  // null halo buffers are fine when off
  char message[256] = "";
  ASSERT_TRUE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message)) << message;
  EXPECT_EQ(DispatchedFunctions(),
            (std::vector<std::string>{"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}));
}

TEST_F(MetalSequence, AnEncodingFailureCommitsNothing) {
  KalvMetalPassSequence s = Sequence(true);
  // A null Pass 2 destination fails while encoding, before commit. Neither the log nor the
  // destination may change.
  s.pass2Buffers[1] = nullptr;
  const std::vector<float> before = Read(dst_);
  char message[256] = "";
  EXPECT_FALSE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal: data buffer 1 for Pass2 is null");
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
  EXPECT_TRUE(KalvMetalStandIn::DispatchLog().empty());
  EXPECT_EQ(Read(dst_), before);

  s = Sequence(true);
  // Only Pass 3's grid is broken; the message reports it as 0 x 24, with kH = 24.
  s.pass3GridWidth = 0;
  EXPECT_FALSE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal: invalid dispatch dims 0x24");
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
}

TEST_F(MetalSequence, WaitingReportsGpuErrorsAndNotWaitingReturnsAtCommit) {
  const KalvMetalPassSequence s = Sequence(true);
  char message[256] = "untouched";
  KalvMetalStandIn::SetCommandBufferErrorText("GPU hang");
  KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
  // Without the wait the error never reaches the caller.
  EXPECT_TRUE(backEnd_->Sequence(&context_, queue_, &s, false, message, sizeof message));
  EXPECT_STREQ(message, "untouched");
  // Drains the faulted buffer before arming the fault again for the waiting call.
  KalvMetalStandIn::WaitIdle();
  KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
  EXPECT_FALSE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal sequence command buffer error: GPU hang");
  // Both faulted command buffers left the destination at its -1 fill.
  EXPECT_EQ(Read(dst_), std::vector<float>(size_t(kW) * kH * 4, -1.0f));  // nothing ran

  // A frame committed without waiting lands once the queue has run it.
  EXPECT_TRUE(backEnd_->Sequence(&context_, queue_, &s, false, message, sizeof message));
  // The unwaited frame appears in dst_ only after the queue is drained.
  KalvMetalStandIn::WaitIdle();
  EXPECT_NE(Read(dst_), std::vector<float>(size_t(kW) * kH * 4, -1.0f));
}

TEST_F(MetalSequence, SetUpFailuresSayWhich) {
  const KalvMetalPassSequence s = Sequence(true);
  char message[256] = "";
  EXPECT_FALSE(backEnd_->Sequence(nullptr, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal sequence: null context, queue, or sequence");
  EXPECT_FALSE(backEnd_->Sequence(&context_, nullptr, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal sequence: null context, queue, or sequence");
  KalvMetalStandIn::InjectFault(Fault::NilCommandBuffer);
  EXPECT_FALSE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal sequence: command buffer creation failed");
  KalvMetalStandIn::InjectFault(Fault::NilComputeEncoder);
  EXPECT_FALSE(backEnd_->Sequence(&context_, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal sequence: command encoder creation failed");
  // An empty context with a valid queue reaches the pipeline check, which reports Pass 1 as the
  // first pass it looks at.
  KalvMetalContext empty{};
  EXPECT_FALSE(backEnd_->Sequence(&empty, queue_, &s, true, message, sizeof message));
  EXPECT_STREQ(message, "Metal: pipeline for Pass1 not initialized");
}

}  // namespace
