// The runner's failure paths come back as values, and nothing runs after a
// refused call; half buffers work where the back end takes them.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"
#include "tests/gpu/KalvPartialKernelLibraries.h"

using kalvtest::Image;
using kalvtest::kSentinel;

namespace {

TEST(RunnerErrors, MissingKernelLibraryIsReported) {
  KalvRunnerOptions options;
  options.kernelLibraryPath = "/nonexistent/Kalvotype_Kernel.metallib";
  KalvStatus st;
  EXPECT_EQ(KalvPassRunner::Create(options, &st), nullptr);
  EXPECT_FALSE(st.ok);
  EXPECT_NE(st.message.find("/nonexistent/Kalvotype_Kernel.metallib"), std::string::npos);
}

// A kernel library from other source is refused when the runner is made,
// naming the first kernel it lacks, so no frame runs with a pass left out;
// the refused library is closed again.
TEST(RunnerErrors, AKernelLibraryLackingAKernelIsRefused) {
  for (const kalvtest::PartialKernelLibrary& c : kalvtest::kPartialKernelLibraries) {
    KalvRunnerOptions options;
    options.kernelLibraryPath = c.path;
    KalvStatus st;
    EXPECT_EQ(KalvPassRunner::Create(options, &st), nullptr) << c.path;
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, std::string("kernel library ") + c.path + " has no " + c.missing);
    EXPECT_EQ(dlopen(c.path, RTLD_NOW | RTLD_NOLOAD), nullptr) << c.path;
  }
  // The same check holds for the library named in the environment.
  const char* before = std::getenv("KALV_KERNEL_LIBRARY");
  const std::string saved = before ? before : "";
  ASSERT_EQ(setenv("KALV_KERNEL_LIBRARY", KALV_KERNELS_WITHOUT_HALO, 1), 0);
  KalvStatus st;
  const bool refused = KalvPassRunner::Create(KalvRunnerOptions{}, &st) == nullptr;
  if (before) setenv("KALV_KERNEL_LIBRARY", saved.c_str(), 1);
  else unsetenv("KALV_KERNEL_LIBRARY");
  EXPECT_TRUE(refused);
  EXPECT_EQ(st.message, std::string("kernel library ") + KALV_KERNELS_WITHOUT_HALO + " has no KalvHaloKernel");
}

class RunnerErrorsTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    KalvStatus st;
    runner_ = kalvtest::MakeRunner(GetParam(), &st);
    ASSERT_TRUE(runner_) << st.message;
  }
  std::unique_ptr<KalvPassRunner> runner_;
};

TEST_P(RunnerErrorsTest, MalformedPassCallsAreRefused) {
  Image src(8, 8), dst(8, 8, 0, kSentinel);
  const KalvHaloKernelValues v{8, 8, 0, 8u, 8u, 1.0f, 0.0f, 1.0f};
  const KalvHostImage two[2] = {src.In(), src.In()};
  // Wrong block size, wrong number of sources, no memory, pitch below width.
  EXPECT_FALSE(runner_->RunPass(KalvKernelId::Halo, &v, sizeof v - 4, two, 1, dst.Out()).ok);
  EXPECT_FALSE(runner_->RunPass(KalvKernelId::Halo, &v, sizeof v, two, 2, dst.Out()).ok);
  EXPECT_FALSE(runner_->RunHalo(v, KalvHostImage{nullptr, 64, 8}, dst.Out()).ok);
  KalvHaloKernelValues narrow = v;
  narrow.inDstPitch = 7;
  EXPECT_FALSE(runner_->RunHalo(narrow, src.In(), dst.Out()).ok);
  for (float f : dst.data) ASSERT_EQ(f, kSentinel);
  // An empty window is no error and writes nothing.
  KalvHaloKernelValues empty = v;
  empty.inWidth = 0;
  EXPECT_TRUE(runner_->RunHalo(empty, src.In(), dst.Out()).ok);
  for (float f : dst.data) ASSERT_EQ(f, kSentinel);
}

TEST_P(RunnerErrorsTest, FramesNeedAWindowAndBuffersThatHoldIt) {
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(8, 8), &params));
  Image src(8, 8), dst(8, 8), small(8, 7);
  EXPECT_FALSE(runner_->RenderFrame(params, src.In(), small.Out()).ok);
  EXPECT_FALSE(runner_->RenderFrame(params, small.In(), dst.Out()).ok);
  KalvotypeKernelParams_t empty = params;
  empty.width = 0;
  EXPECT_FALSE(runner_->RenderFrame(empty, src.In(), dst.Out()).ok);
  std::vector<float> pixels;
  EXPECT_FALSE(runner_->ReadIntermediate(KalvIntermediate::Pass1, &pixels).ok);  // no frame rendered
}

// Half buffers: each pixel is four halves at 8 bytes; the blur of a uniform
// half buffer comes back as the same halves.
TEST_P(RunnerErrorsTest, HalfBuffersWhereTheBackEndTakesThem) {
  const uint16_t half4[4] = {0x3c00, 0x3800, 0x3400, 0x0000};  // 1, 0.5, 0.25, 0
  Image src(4, 4), dst(4, 4);  // float4 storage: twice what 16 half pixels need
  for (int p = 0; p < 16; ++p) std::memcpy(reinterpret_cast<unsigned char*>(src.data.data()) + 8 * p, half4, 8);
  const KalvHaloKernelValues v{4, 4, 1, 4u, 4u, 1.0f, 0.0f, 3.0f};
  const KalvStatus st = runner_->RunHalo(v, src.In(), dst.Out());
  if (GetParam() == KalvBackend::OpenCL) {
    EXPECT_FALSE(st.ok) << "the shipped OpenCL build takes float buffers only";
    KalvStatus created;
    auto halfRunner = kalvtest::MakeRunner(KalvBackend::OpenCL, &created, true);
    ASSERT_TRUE(halfRunner) << created.message;
    ASSERT_TRUE(halfRunner->RunHalo(v, src.In(), dst.Out()).ok);
  } else {
    ASSERT_TRUE(st.ok) << st.message;
  }
  for (int p = 0; p < 16; ++p) {
    uint16_t out[4];
    std::memcpy(out, reinterpret_cast<const unsigned char*>(dst.data.data()) + 8 * p, 8);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], half4[c]) << "pixel " << p << " lane " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RunnerErrorsTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
