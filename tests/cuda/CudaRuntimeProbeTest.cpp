// The shipping binding on this machine's real CUDA runtime, which has no
// driver or device: every call must answer "CUDA unavailable" (3, 35 or 100),
// never the driver stub's 34, so the staged renderer declines instead of
// failing the frame.
#include <gtest/gtest.h>

#include "ae/gpu/CudaBufferCache.h"
#include "ae/gpu/CudaPassSequence.h"
#include "ae/gpu/KalvCudaSeam.h"
#include "tests/cuda/CudaTestSupport.h"

namespace {

const cudatest::LogInScratch kLogInScratch;

bool MeansUnavailable(cudaError_t e) {
  return e == cudaErrorInitializationError || e == cudaErrorInsufficientDriver || e == cudaErrorNoDevice;
}

TEST(CudaRuntimeProbe, NoDeviceAnswerIsADecline) {
  const KalvCudaSeam& cuda = KalvCuda();
  int device = -1;
  const cudaError_t e = cuda.cudaGetDevice(&device);
  EXPECT_TRUE(MeansUnavailable(e)) << int(e) << " " << cuda.cudaGetErrorString(e);
  void* p = nullptr;
  EXPECT_TRUE(MeansUnavailable(cuda.cudaMalloc(&p, 256)));
  EXPECT_EQ(p, nullptr);

  // The cache stays empty and makes the same answer.
  CudaBufferCache cache;
  EXPECT_TRUE(MeansUnavailable(EnsureCudaBuffers(1024, true, &cache)));
  EXPECT_EQ(cache.device, -1);
  EXPECT_EQ(cache.in, nullptr);
}

// A launch on the real runtime fails, and the pass sequence maps that to 512
// with its log line: a failure inside the sequence is never a decline.
TEST(CudaRuntimeProbe, PassSequenceFailureIsNotADecline) {
  KalvotypeKernelParams_t params{};
  GpuPassPlan plan{};
  plan.params = &params;
  plan.width = plan.height = 4;
  plan.inputPitch = plan.outputPitch = plan.pass1Pitch = plan.pass2Pitch = plan.haloHPitch = plan.haloVPitch = 4;
  cudatest::LogReader log;
  EXPECT_EQ(RunCudaPassSequenceSync(plan), 512);
  const auto lines = log.NewLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[Kalvotype][CUDA] Pass 1 failed: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("mapped PF_Err=512"), std::string::npos) << lines[0];
}

}  // namespace
