// The halo blur: tap positions and weights, clamping at the window edge,
// direction handling, lanes, and the half-buffer path.
#include <array>
#include <cmath>

#include "tests/gpu/KalvGpuTestSupport.h"

using kalvtest::Image;

namespace {

// exp(-k^2/8) normalised over k = -4..4, by |k|.
constexpr std::array<double, 5> kWeights = {0.20416368871516756, 0.18017382291138086,
                                            0.12383154862992032, 0.06628224528792877,
                                            0.02763055259194701};

KalvHaloKernelValues Values(const Image& src, const Image& dst, float dx, float dy, float radius) {
  return KalvHaloKernelValues{src.pitch, dst.pitch, 0,  uint32_t(src.width), uint32_t(src.height),
                              dx,        dy,        radius};
}

class HaloTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    KalvStatus st;
    runner_ = kalvtest::MakeRunner(GetParam(), &st);
    ASSERT_TRUE(runner_) << st.message;
  }
  void Run(const KalvHaloKernelValues& v, const Image& src, Image& dst) {
    const KalvStatus st = runner_->RunHalo(v, src.In(), dst.Out());
    ASSERT_TRUE(st.ok) << st.message;
  }
  std::unique_ptr<KalvPassRunner> runner_;
};

// Response to a single lit pixel in lane 0, read back by pixel offset of the
// source relative to the output pixel.
std::array<double, 17> ImpulseResponse(const Image& out, int x0, int y0, bool vertical) {
  std::array<double, 17> r{};
  for (int d = -8; d <= 8; ++d) {
    const int x = vertical ? x0 : x0 - d;
    const int y = vertical ? y0 - d : y0;
    r[d + 8] = out.At(x, y)[0];
  }
  return r;
}

// Small radii step half a pixel; truncating coordinate + 0.5 sends the taps
// k = +1..+4 / -1..-4 to offsets +1, +1, +2, +2 / 0, -1, -1, -2.
TEST_P(HaloTest, SmallRadiusTapsFallOnWholePixelsWithHalvesGoingUp) {
  for (float radius : {0.0f, 1.0f, 2.0f, -3.0f}) {
    for (bool vertical : {false, true}) {
      Image src(24, 24), dst(24, 24);
      src.Set(12, 12, 1.0f, 0.0f, 0.0f, 0.0f);
      Run(Values(src, dst, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f, radius), src, dst);
      const auto r = ImpulseResponse(dst, 12, 12, vertical);
      std::array<double, 17> expected{};
      expected[8 + 0] = kWeights[0] + kWeights[1];
      expected[8 + 1] = kWeights[1] + kWeights[2];
      expected[8 - 1] = kWeights[2] + kWeights[3];
      expected[8 + 2] = kWeights[3] + kWeights[4];
      expected[8 - 2] = kWeights[4];
      for (int i = 0; i < 17; ++i)
        EXPECT_NEAR(r[i], expected[i], 1e-6) << "radius " << radius << " offset " << i - 8;
      // The rounded effective weights: the small halo leans toward +x / +y.
      EXPECT_NEAR(r[8 - 2], 0.0276, 5e-5);
      EXPECT_NEAR(r[8 - 1], 0.1901, 5e-5);
      EXPECT_NEAR(r[8 + 0], 0.3843, 5e-5);
      EXPECT_NEAR(r[8 + 1], 0.3040, 5e-5);
      EXPECT_NEAR(r[8 + 2], 0.0939, 5e-5);
    }
  }
}

TEST_P(HaloTest, RadiusEightStepsTwoPixels) {
  for (bool vertical : {false, true}) {
    Image src(40, 40), dst(40, 40);
    src.Set(20, 20, 1.0f, 0.0f, 0.0f, 0.0f);
    Run(Values(src, dst, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f, 8.0f), src, dst);
    const auto r = ImpulseResponse(dst, 20, 20, vertical);
    for (int d = -8; d <= 8; ++d) {
      const double expected = (d % 2 == 0) ? kWeights[std::abs(d) / 2] : 0.0;
      EXPECT_NEAR(r[d + 8], expected, 1e-6) << "offset " << d;
    }
  }
}

TEST_P(HaloTest, UniformBufferStaysUniform) {
  Image src(19, 11, 23), dst(19, 11, 21);
  for (size_t i = 0; i < src.Pixels(); ++i) {
    float* p = src.At(i);
    p[0] = 0.25f; p[1] = 0.5f; p[2] = 0.75f; p[3] = 1.0f;
  }
  for (float radius : {0.5f, 3.0f, 20.0f}) {
    Run(Values(src, dst, 1.0f, 0.0f, radius), src, dst);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 19; ++x)
        for (int c = 0; c < 4; ++c)
          EXPECT_NEAR(dst.At(x, y)[c], 0.25f * float(c + 1), 1e-6) << x << "," << y;
  }
}

// Taps beyond the window repeat the edge pixel; lanes are blurred independently.
TEST_P(HaloTest, TapsOutsideTheWindowRepeatTheEdgePixel) {
  Image src(5, 3, 7), dst(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src.Set(x, y, float(x), 10.0f * float(x), -float(x), 1.0f);
  Run(Values(src, dst, 1.0f, 0.0f, 8.0f), src, dst);
  // Pixel 0: taps +2, +4, +6, +8 read 2, 4, 4, 4; all negative taps read 0.
  const double left = kWeights[1] * 2 + kWeights[2] * 4 + kWeights[3] * 4 + kWeights[4] * 4;
  // Pixel 4: positive taps read 4; negative taps read 2, 0, 0, 0.
  const double right = kWeights[0] * 4 + kWeights[1] * (4 + 2) + kWeights[2] * 4 +
                       kWeights[3] * 4 + kWeights[4] * 4;
  for (int y = 0; y < 3; ++y) {
    EXPECT_NEAR(dst.At(0, y)[0], left, 1e-5);
    EXPECT_NEAR(dst.At(0, y)[1], 10.0 * left, 1e-4);
    EXPECT_NEAR(dst.At(0, y)[2], -left, 1e-5);
    EXPECT_NEAR(dst.At(4, y)[0], right, 1e-5);
    EXPECT_NEAR(dst.At(0, y)[3], 1.0, 1e-6);
  }
}

// A diagonal direction moves both coordinates of every tap.
TEST_P(HaloTest, DiagonalDirectionIsFollowed) {
  Image src(40, 40), dst(40, 40);
  src.Set(20, 20, 1.0f, 0.0f, 0.0f, 0.0f);
  Run(Values(src, dst, 1.0f, 1.0f, 8.0f), src, dst);
  for (int k = -4; k <= 4; ++k)
    EXPECT_NEAR(dst.At(20 - 2 * k, 20 - 2 * k)[0], kWeights[std::abs(k)], 1e-6) << k;
  EXPECT_EQ(dst.At(22, 20)[0], 0.0f);
  EXPECT_EQ(dst.At(20, 22)[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Backends, HaloTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
