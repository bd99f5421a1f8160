// The C++ build of the kernels and the OpenCL build on PoCL agree within
// 1e-5 per channel on the hash-free passes (halo, Pass 1).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

using kalvtest::Image;

namespace {

// Fixture with one runner per backend, the C++ build and the OpenCL build, so each test feeds the
// same input to both; SetUp fails the test with the runner's own status message if either cannot
// be made.
class CrossBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    KalvStatus st;
    cpp_ = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
    ASSERT_TRUE(cpp_) << st.message;
    cl_ = kalvtest::MakeRunner(KalvBackend::OpenCL, &st);
    ASSERT_TRUE(cl_) << st.message;
  }
  // Checks all four lanes of every pixel in the w x h window. The negated `<=` also counts a NaN
  // on either side as a mismatch. Because `&&` short-circuits, `reported` counts only failing
  // lanes, and just the first five are printed.
  void ExpectClose(const Image& a, const Image& b, int w, int h, double tol, const std::string& what) {
    int reported = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          if (!(std::fabs(a.At(x, y)[c] - b.At(x, y)[c]) <= tol) && reported++ < 5)
            ADD_FAILURE() << what << " pixel " << x << "," << y << " lane " << c << ": "
                          << a.At(x, y)[c] << " vs " << b.At(x, y)[c];
  }
  std::unique_ptr<KalvPassRunner> cpp_, cl_;
};

// Every float of `img.data` gets a uniform value in [0, 1) from a generator with a fixed seed, so
// each run sees the same image.
Image RandomImage(int w, int h, int pitch, uint32_t seed) {
  Image img(w, h, pitch);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : img.data) v = u(rng);
  return img;
}

// Premultiplied colours with soft alpha, dark and saturated regions.
Image TestCard(int w, int h, int pitch) {
  Image img(w, h, pitch);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // u and v are pixel centres inside (0, 1). For example, x = 0 of w = 48 gives u = 0.5 / 48.
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      // The top quarter of the rows (rows 0 to 7 when h = 32) gets an alpha that ramps with u.
      // Every colour is multiplied by that alpha, which keeps the pixels premultiplied.
      const float a = y < h / 4 ? u : 1.0f;
      img.Set(x, y, a * u, a * v, a * (1.0f - u) * (1.0f - v), a);
    }
  return img;
}

TEST_F(CrossBackendTest, HaloAgrees) {
  const Image src = RandomImage(61, 37, 64, 7);
  for (float radius : {0.5f, 2.5f, 7.3f, 20.0f}) {
    for (int dir = 0; dir < 3; ++dir) {
      // dir 0 gives (1, 0), dir 1 gives (0, 1) and dir 2 gives the diagonal (1, 1).
      const float dx = dir == 1 ? 0.0f : 1.0f, dy = dir == 0 ? 0.0f : 1.0f;
      // The source pitch of 64 matches `src`. The destination pitch of 61 equals the width,
      // because `a` and `b` have no row padding.
      const KalvHaloKernelValues v{64, 61, 0, 61u, 37u, dx, dy, radius};
      Image a(61, 37), b(61, 37);
      ASSERT_TRUE(cpp_->RunHalo(v, src.In(), a.Out()).ok);
      ASSERT_TRUE(cl_->RunHalo(v, src.In(), b.Out()).ok);
      ExpectClose(a, b, 61, 37, 1e-5, "halo radius " + std::to_string(radius));
    }
  }
}

// Pass 1 over a test card for colour modes and tone settings (catalogue units).
TEST_F(CrossBackendTest, Pass1Agrees) {
  const std::map<std::string, double> cases[] = {
      {},
      {{"colorMode", 2}},
      {{"colorMode", 2}, {"spotSeparation", 2}},
      {{"brightness", 20}, {"contrast", -30}, {"gamma", 1.8}, {"saturation", 40}},
      {{"colorSpace", 2}},
  };
  const Image src = TestCard(48, 32, 50);
  KalvImageLayout layout = kalvtest::WholeFrameLayout(48, 32);
  // The pitch of 50 matches TestCard's padded rows, so each row read skips two padding pixels.
  layout.srcPitch = 50;
  KalvotypeKernelParams_t defaults;
  ASSERT_TRUE(kalvtest::DefaultParams(layout, &defaults));
  for (const auto& overrides : cases) {
    KalvotypeKernelParams_t params;
    ASSERT_TRUE(kalvtest::DefaultParams(layout, &params, overrides))
        << "unknown parameter '" << kalvtest::UnknownOverride(overrides) << "'";
    // Each case other than the first must change the block it runs.
    EXPECT_EQ(std::memcmp(&params, &defaults, sizeof params) == 0, overrides.empty())
        << "pass 1 case " << overrides.size();
    KalvPass1Args a1;
    // Source pitch 50, destination pitch 48, and a 48 x 32 window.
    KalvBuildPass1Args(&params, 50, 48, 48, 32, &a1);
    Image a(48, 32), b(48, 32);
    ASSERT_TRUE(cpp_->RunPass1(a1, src.In(), a.Out()).ok);
    ASSERT_TRUE(cl_->RunPass1(a1, src.In(), b.Out()).ok);
    ExpectClose(a, b, 48, 32, 1e-5, "pass 1 case " + std::to_string(overrides.size()));
  }
}

}  // namespace
