// The CUDA pass sequence on the fake device: the runner's frame from a
// GpuPassPlan, the launch order, and every launch and the synchronisation
// failing with their log lines and host errors.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/gpu/CudaPassSequence.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/cuda/CudaTestSupport.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace fake = KalvFakeCuda;

namespace {

// Built at namespace scope, so the log is pointed at the scratch folder during static
// initialisation, before any test can write a line.
const cudatest::LogInScratch kLogInScratch;

// A plan over fresh fake allocations, the source uploaded.
struct PlanOnFake {
  // plan.params is set to the address of this member, so a copy of a PlanOnFake would leave its
  // plan pointing at the original's params.
  KalvotypeKernelParams_t params{};
  GpuPassPlan plan{};
  std::vector<float> source;
  size_t bytes = 0;

  // With halo off, the halo radius and intensity are 0 and haloH/haloV share the pass-2 buffer, so
  // pass 3 reads pass 2 as its halo input.
  PlanOnFake(int w, int h, bool halo) {
    EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params,
                                        {{"haloRadius", halo ? 5.0 : 0.0}, {"haloIntensity", halo ? 70.0 : 0.0}}));
    source.resize(size_t(w) * h * 4);
    // A fixed pattern in [0, 1] whose colour channels are scaled by 0.8. For example, i = 1 gives
    // 37 % 101 = 37, so 0.37 * 0.8 = 0.296. The alpha at i = 3 gives 111 % 101 = 10, so 0.10.
    for (size_t i = 0; i < source.size(); ++i) source[i] = float((i * 37) % 101) / 100.0f * (i % 4 == 3 ? 1.0f : 0.8f);
    bytes = source.size() * sizeof(float);
    // Six full-frame buffers, with only the input uploaded. buffers[3] and buffers[4] are left
    // allocated but unused when the halo is off.
    void* buffers[6];
    for (void*& b : buffers) EXPECT_EQ(fake::Malloc(&b, bytes), cudaSuccess);
    EXPECT_EQ(fake::Memcpy(buffers[0], source.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    plan.params = &params;
    plan.input = buffers[0];
    plan.pass1 = buffers[1];
    plan.pass2 = buffers[2];
    plan.haloH = halo ? buffers[3] : buffers[2];
    plan.haloV = halo ? buffers[4] : buffers[2];
    plan.output = buffers[5];
    // Every pitch equals the width, so all six buffers have packed rows of the same shape.
    plan.inputPitch = plan.outputPitch = plan.pass1Pitch = plan.pass2Pitch = plan.haloHPitch = plan.haloVPitch = w;
    plan.width = w;
    plan.height = h;
    plan.halo = halo;
  }
};

// The call log also holds the setup allocations and uploads. Dropping Malloc and Memcpy leaves
// only the launches and synchronisations, in the order they were made.
std::vector<fake::Call> Launches() {
  std::vector<fake::Call> calls;
  for (const fake::LogEntry& e : fake::CallLog())
    if (e.call != fake::Call::Malloc && e.call != fake::Call::Memcpy) calls.push_back(e.call);
  return calls;
}

TEST(CudaPassSequence, RendersTheRunnerFrameInPassOrder) {
  using C = fake::Call;
  for (bool halo : {false, true}) {
    SCOPED_TRACE(halo ? "halo on" : "halo off");
    // The fake is reset for each case, so the call log and allocations start empty.
    fake::Reset(1);
    const int w = 23, h = 11;
    PlanOnFake p(w, h, halo);
    // The synchronised form returns 0 on success. On failure, the fake's last fault text is
    // printed.
    ASSERT_EQ(RunCudaPassSequenceSync(p.plan), 0) << fake::LastFault();
    // The halo adds two LaunchHalo calls, horizontal then vertical, between pass 2 and pass 3. The
    // synchronised form ends with exactly one StreamSynchronize.
    const std::vector<C> want = halo ? std::vector<C>{C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo,
                                                      C::LaunchPass3, C::StreamSynchronize}
                                     : std::vector<C>{C::LaunchPass1, C::LaunchPass2, C::LaunchPass3,
                                                      C::StreamSynchronize};
    EXPECT_EQ(Launches(), want);
    // Every entry, setup allocations and copies included, is on the default (null) stream.
    for (const fake::LogEntry& e : fake::CallLog()) EXPECT_EQ(e.stream, nullptr) << fake::CallName(e.call);
    std::vector<float> got(p.source.size());
    ASSERT_EQ(fake::Memcpy(got.data(), p.plan.output, p.bytes, cudaMemcpyDeviceToHost), cudaSuccess);

    KalvStatus st;
    auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
    ASSERT_TRUE(runner) << st.message;
    std::vector<float> want0(p.source.size());
    ASSERT_TRUE(runner->RenderFrame(p.params, {p.source.data(), p.source.size() / 4, w},
                                    {want0.data(), want0.size() / 4, w}));
    // The device frame must match the C++ runner's frame bit for bit, for the same params and
    // source.
    EXPECT_EQ(0, std::memcmp(got.data(), want0.data(), p.bytes));
  }
}

// The unsynchronised form leaves the passes queued on the caller's stream:
// every launch goes there, nothing runs until that stream is waited for, and
// then the frame is the synchronised form's.
TEST(CudaPassSequence, UnsynchronisedFormLaunchesEveryPassOnTheGivenStream) {
  for (bool halo : {false, true}) {
    SCOPED_TRACE(halo ? "halo on" : "halo off");
    fake::Reset(1);
    const int w = 8, h = 4;
    PlanOnFake p(w, h, halo);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(fake::StreamCreate(&stream), cudaSuccess);
    std::vector<float> before(p.source.size());
    // The fake's device memory is read directly on the host. This snapshot of the unwritten output
    // shows whether any pass ran early.
    std::memcpy(before.data(), p.plan.output, p.bytes);
    // The log is cleared after setup, so the count below covers only the sequence's own calls.
    fake::ClearCallLog();
    ASSERT_EQ(RunCudaPassSequence(p.plan, stream), 0);
    const std::vector<fake::LogEntry> log = fake::CallLog();
    // Five launches with the halo and three without, with no synchronisation among them.
    EXPECT_EQ(log.size(), halo ? 5u : 3u);
    for (const fake::LogEntry& e : log) {
      EXPECT_NE(e.call, fake::Call::StreamSynchronize);
      EXPECT_EQ(e.stream, stream) << fake::CallName(e.call);
    }
    // Every logged call is still queued.
    EXPECT_EQ(fake::PendingLaunches(), log.size());
    EXPECT_EQ(0, std::memcmp(p.plan.output, before.data(), p.bytes)) << "a pass ran before its stream was waited for";

    // Waiting for the default stream leaves the caller's stream alone.
    ASSERT_EQ(fake::StreamSynchronize(nullptr), cudaSuccess);
    EXPECT_EQ(0, std::memcmp(p.plan.output, before.data(), p.bytes));
    ASSERT_EQ(fake::StreamSynchronize(stream), cudaSuccess) << fake::LastFault();
    EXPECT_EQ(fake::PendingLaunches(), 0u);
    std::vector<float> got(p.source.size());
    std::memcpy(got.data(), p.plan.output, p.bytes);
    // Running the synchronised form on the same plan rewrites the output. An identical result
    // shows the two forms render the same frame.
    ASSERT_EQ(RunCudaPassSequenceSync(p.plan), 0) << fake::LastFault();
    EXPECT_EQ(0, std::memcmp(p.plan.output, got.data(), p.bytes));
    EXPECT_EQ(fake::StreamDestroy(stream), cudaSuccess);
  }
}

TEST(CudaPassSequence, EachFailureIsLoggedMappedAndStopsTheSequence) {
  using C = fake::Call;
  struct Case {
    C call;
    int nth;
    int error;
    PF_Err result;
    std::vector<C> calls;  // what ran, the failing call included
    const char* line;
  };
  // Each case fails the nth call of one kind. nth = 2 on LaunchHalo hits the vertical halo, so its
  // line names "Halo V". Out of memory maps to 4, and every other code maps to 512.
  const Case cases[] = {
      {C::LaunchPass1, 1, cudaErrorMemoryAllocation, 4, {C::LaunchPass1},
       "[Kalvotype][CUDA] Pass 1 failed: out of memory (2), mapped PF_Err=4"},
      {C::LaunchPass2, 1, cudaErrorInvalidConfiguration, 512, {C::LaunchPass1, C::LaunchPass2},
       "[Kalvotype][CUDA] Pass 2 failed: invalid configuration argument (9), mapped PF_Err=512"},
      {C::LaunchHalo, 1, cudaErrorInsufficientDriver, 512, {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo},
       "[Kalvotype][CUDA] Halo H failed: CUDA driver version is insufficient for CUDA runtime version (35), "
       "mapped PF_Err=512"},
      {C::LaunchHalo, 2, cudaErrorIllegalAddress, 512,
       {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo},
       "[Kalvotype][CUDA] Halo V failed: an illegal memory access was encountered (700), mapped PF_Err=512"},
      {C::LaunchPass3, 1, cudaErrorNoDevice, 512,
       {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo, C::LaunchPass3},
       "[Kalvotype][CUDA] Pass 3 failed: no CUDA-capable device is detected (100), mapped PF_Err=512"},
      {C::StreamSynchronize, 1, cudaErrorInitializationError, 512,
       {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo, C::LaunchPass3, C::StreamSynchronize},
       "[Kalvotype][CUDA] staged pass sequence completion failed: initialization error (3), mapped PF_Err=512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fake::Reset(1);
    PlanOnFake p(8, 4, true);
    fake::ClearCallLog();
    // The injection comes after the plan's allocations and upload, so it can only hit calls made
    // by the sequence.
    fake::InjectError(c.call, c.error, c.nth);
    cudatest::LogReader log;
    // The result is the mapped value, and no calls after the failing one run.
    EXPECT_EQ(RunCudaPassSequenceSync(p.plan), c.result);
    EXPECT_EQ(Launches(), c.calls);
    // Each failure writes exactly one line. It names the stage, the runtime's error text and code,
    // and the mapped value.
    EXPECT_EQ(log.NewLines(), std::vector<std::string>{c.line});
    // An illegal address stays: the next frame fails too.
    EXPECT_EQ(fake::StickyError(), c.error == cudaErrorIllegalAddress ? c.error : 0);
  }
  // The final reset clears the sticky illegal-address fault left by the Halo V case.
  fake::Reset(1);
}

// A null or empty name falls back to "CUDA dispatch". Success returns 0 and writes no line, which
// is why only two lines are expected.
TEST(CudaPassSequence, ReportCudaFailureNamesAndMaps) {
  cudatest::LogReader log;
  EXPECT_EQ(ReportCudaFailure("Pass 1", cudaSuccess), 0);
  EXPECT_EQ(ReportCudaFailure(nullptr, cudaErrorMemoryAllocation), 4);
  // A no-device code still maps to 512 here, not to a decline.
  EXPECT_EQ(ReportCudaFailure("", cudaErrorNoDevice), 512);  // never a decline here
  EXPECT_EQ(log.NewLines(), (std::vector<std::string>{
                                "[Kalvotype][CUDA] CUDA dispatch failed: out of memory (2), mapped PF_Err=4",
                                "[Kalvotype][CUDA] CUDA dispatch failed: no CUDA-capable device is detected "
                                "(100), mapped PF_Err=512"}));
}

}  // namespace
