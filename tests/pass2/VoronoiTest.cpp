// The Voronoi AM screen through the pass runner: tone response, solid and
// empty plates, equal plates, out-of-range shapes and aspects, quality, and
// bit-for-bit agreement with the plain per-sample evaluation.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include "tests/pass2/KalvPass2Reference.h"
#include "tests/pass2/KalvPass2TestSupport.h"

namespace {

using kalvtest::Image;
using p2test::FlatTones;
using p2test::MeanLane;
using p2test::PlainArgs;
using p2test::RunPass2;

constexpr int kW = 256, kH = 144;

class VoronoiTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    std::string why;
    runner_ = p2test::TryRunner(GetParam(), &why);
    if (!runner_) FAIL() << why;
  }
  Image Run(const KalvPass2Args& a, const Image& src) { return RunPass2(*runner_, a, src); }
  std::unique_ptr<KalvPassRunner> runner_;
};

// Bit-for-bit checks run on the C++ flavour only: only the same C++
// arithmetic can be expected to give the same bits as the plain evaluation.
class VoronoiCppTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    runner_ = p2test::TryRunner(KalvBackend::Cpp, &why);
    if (!runner_) FAIL() << why;
  }
  Image Run(const KalvPass2Args& a, const Image& src) { return RunPass2(*runner_, a, src); }
  std::unique_ptr<KalvPassRunner> runner_;
};

// Mean coverage of a flat tone rises with the tone: nothing at tone 0 with a
// hard edge, solid from 0.99 on.
TEST_P(VoronoiTest, MeanCoverageRisesWithTone) {
  for (float smoothness : {0.0f, 0.3f}) {
    KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_VORONOI);
    a.scale = 24.0f;  // 6 pixel cells
    a.dotSmoothness = smoothness;
    double previous = -1.0;
    for (int i = 0; i <= 10; ++i) {
      const float tone = 0.1f * float(i);
      const Image out = Run(a, FlatTones(kW, kH, tone, tone, tone, tone));
      const double mean = MeanLane(out, 0);
      EXPECT_GE(mean, previous - 1e-9) << "tone " << tone << " smoothness " << smoothness;
      previous = mean;
      for (int lane = 1; lane < 4; ++lane) EXPECT_GE(MeanLane(out, lane), 0.0);
      if (i == 0 && smoothness == 0.0f) {
        EXPECT_EQ(mean, 0.0);
      }
      // The two lattices share their cell centres, so their mid-tone dots
      // overlap; dark dots outgrow their cells and close the paper.
      if (i == 5) {
        EXPECT_GT(mean, 0.08) << smoothness;
        EXPECT_LT(mean, 0.3) << smoothness;
      }
      if (i == 9) {
        EXPECT_GT(mean, 0.9) << smoothness;
      }
    }
    const Image solid = Run(a, FlatTones(kW, kH, 0.99f, 0.995f, 1.0f, 0.99f));
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(MeanLane(solid, lane), 1.0) << lane;
  }
}

TEST_P(VoronoiTest, EveryLaneStaysWithinZeroAndOne) {
  KalvPass2Args a = p2test::DefaultArgs(kW, kH);
  a.factorK = 2.0f;
  a.specksAmount = 1.0f;
  a.distortion = 0.7f;
  const Image out = Run(a, p2test::StructuredTones(kW, kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int l = 0; l < 4; ++l) {
        ASSERT_GE(out.At(x, y)[l], 0.0f);
        ASSERT_LE(out.At(x, y)[l], 1.0f);
      }
}

// The jitter hash has no plate term: plates with the same geometry put
// their dots at the same places.
TEST_P(VoronoiTest, EqualPlateGeometryAndTonesGiveEqualCoverage) {
  KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_VORONOI);
  a.softness = 0.23f;
  a.scale = 30.0f;
  a.angleC = a.angleM = a.angleY = a.angleK = 0.6f;
  a.offCX = a.offMX = a.offYX = a.offKX = 2.5f;
  a.offCY = a.offMY = a.offYY = a.offKY = -1.0f;
  a.rotC = a.rotM = a.rotY = a.rotK = 0.02f;
  a.skewC = a.skewM = a.skewY = a.skewK = 0.01f;
  const Image src = p2test::ToneImage(kW, kH, [](int x, int y) {
    const float t = 0.1f + 0.8f * float((x / 16 + y / 16) % 5) / 4.0f;
    return std::array<float, 4>{t, t, t, t};
  });
  const Image out = Run(a, src);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float* p = out.At(x, y);
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[0], p[2]);
      ASSERT_EQ(p[0], p[3]);
    }
  // Another angle for one plate moves its dots.
  a.angleK = 0.9f;
  EXPECT_GT(p2test::MaxAbsDiff(Run(a, src), out), 0.5f);
}

TEST_P(VoronoiTest, DotShapesOutsideTwoToFourDrawCircles) {
  KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_VORONOI);
  a.scale = 20.0f;
  const Image src = FlatTones(kW, kH, 0.3f, 0.5f, 0.7f, 0.9f);
  a.dotShape = 1;
  const Image circles = Run(a, src);
  for (int shape : {0, 5, -3, 1000}) {
    a.dotShape = shape;
    EXPECT_EQ(p2test::MaxAbsDiff(Run(a, src), circles), 0.0f) << shape;
  }
  for (int shape : {2, 3, 4}) {
    a.dotShape = shape;
    EXPECT_GT(p2test::MaxAbsDiff(Run(a, src), circles), 0.5f) << shape;
  }
}

TEST_P(VoronoiTest, AspectAtOrBelowOneHundredthActsAsOneHundredth) {
  KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_VORONOI);
  a.scale = 20.0f;
  const Image src = FlatTones(kW, kH, 0.3f, 0.5f, 0.7f, 0.9f);
  a.halftoneAspect = 0.01f;
  const Image floorAspect = Run(a, src);
  for (float aspect : {0.0f, -1.0f, 0.004f}) {
    a.halftoneAspect = aspect;
    EXPECT_EQ(p2test::MaxAbsDiff(Run(a, src), floorAspect), 0.0f) << aspect;
  }
  a.halftoneAspect = 1.0f;
  EXPECT_GT(p2test::MaxAbsDiff(Run(a, src), floorAspect), 0.5f);
}

// With distortion 0 no noise is evaluated: the quality (octave count) has no
// effect, and the drum phase acts only through the specks.
TEST_P(VoronoiTest, QualityMattersOnlyThroughDistortion) {
  KalvPass2Args a = p2test::DefaultArgs(kW, kH);
  a.distortion = 0.0f;
  const Image src = p2test::StructuredTones(kW, kH);
  a.quality = 0;
  const Image low = Run(a, src);
  for (int q : {1, 2, 3}) {
    a.quality = q;
    EXPECT_EQ(p2test::MaxAbsDiff(Run(a, src), low), 0.0f) << q;
  }
  a.drumAnimW = 3.7f;
  EXPECT_EQ(p2test::MaxAbsDiff(Run(a, src), low), 0.0f);  // default specks stay below their threshold
  a.drumAnimW = 0.0f;
  a.distortion = 0.5f;
  a.quality = 0;
  const Image warpedLow = Run(a, src);
  a.quality = 3;
  EXPECT_GT(p2test::MaxAbsDiff(Run(a, src), warpedLow), 0.1f);
}

// The shared feature points and the skipped cells change no bit: the kernel
// equals the plain evaluation over a spread of configurations.
TEST_F(VoronoiCppTest, KernelEqualsThePlainEvaluation) {
  const int w = 96, h = 64;
  const Image src = p2test::StructuredTones(w, h);
  struct Config {
    float scale, smoothness, intensity, distortion, specks, mag, aspect;
    int shape;
    bool registration;
  };
  const Config configs[] = {
      {200.0f, 0.3f, 1.1f, 0.0f, 0.1f, 1.0f, 1.0f, 1, false},   // sub-pixel cells (plain path)
      {16.0f, 0.3f, 1.1f, 0.0f, 0.1f, 1.0f, 1.0f, 1, false},    // 4 pixel cells
      {8.0f, 0.0f, 1.1f, 0.0f, 0.0f, 1.0f, 1.0f, 2, true},      // hard edge, ellipses, registration
      {11.0f, 0.6f, 0.5f, 0.4f, 0.9f, 1.0f, 0.7f, 3, true},     // soft diamonds, distortion, specks
      {12.0f, 1.0f, 3.0f, 0.0f, 0.0f, 2.5f, 1.6f, 4, false},    // squares under the magnifier
      {5.0f, 0.05f, 1.1f, 0.2f, 0.0f, 1.0f, 1.0f, 1, true},     // large cells, nearly hard edge
      {40.0f, 0.3f, 1.1f, 0.0f, 0.0f, 1.0f, 1.0f, 2, true},     // 1.6 pixel cells: the widest jitter
      {24.0f, 0.3f, 0.6f, 0.0f, 0.0f, 1.0f, 1.3f, 4, false},    // soft hardness: dots merge early
  };
  for (const Config& c : configs) {
    KalvPass2Args a = p2test::DefaultArgs(w, h);
    a.scale = c.scale;
    a.dotSmoothness = c.smoothness;
    a.halftoneIntensity = c.intensity;
    a.distortion = c.distortion;
    a.specksAmount = c.specks;
    a.magZoom = c.mag;
    a.magCenterX = 0.4f;
    a.magCenterY = 0.6f;
    a.halftoneAspect = c.aspect;
    a.dotShape = c.shape;
    a.factorM = 1.7f;
    if (c.registration) {
      a.offCX = 3.5f; a.offCY = -2.0f; a.rotM = 0.03f; a.skewY = -0.04f; a.offKX = -7.0f;
    }
    const Image out = Run(a, src);
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto ref = p2ref::VoronoiPixel(src, a, x, y);
        for (int l = 0; l < 4; ++l)
          if (out.At(x, y)[l] != ref[l] && ++mismatches <= 5)
            ADD_FAILURE() << "scale " << c.scale << " pixel " << x << "," << y << " lane " << l << ": "
                          << out.At(x, y)[l] << " vs " << ref[l];
      }
    EXPECT_EQ(mismatches, 0) << "scale " << c.scale;
  }
}

// The same for the alternate screens: the kernel's select-based clamps,
// integer floors and shared reads change no bit.
TEST_F(VoronoiCppTest, AlternateScreensEqualThePlainEvaluation) {
  const int w = 96, h = 64;
  const Image src = p2test::StructuredTones(w, h);
  for (int type : {0, 2, 3, 4, 5, 6, 7, 9}) {
    for (int variant = 0; variant < 3; ++variant) {
      KalvPass2Args a = p2test::DefaultArgs(w, h);
      a.screenType = type;
      a.scale = variant == 0 ? 200.0f : 9.0f;
      if (variant >= 1) {
        a.offCX = 3.5f; a.offCY = -2.0f; a.rotM = 0.03f; a.skewY = -0.04f; a.offKX = -7.0f;
        a.distortion = 0.4f;
        a.factorM = 1.7f;
        a.halftoneAspect = 0.7f;
      }
      if (variant == 2) {
        a.magZoom = 2.5f; a.magCenterX = 0.4f; a.magCenterY = 0.6f;
        a.dotSmoothness = 0.0f;
        a.specksAmount = 0.9f;
      }
      const Image out = Run(a, src);
      int mismatches = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto ref = p2ref::AlternatePixel(src, a, x, y);
          for (int l = 0; l < 4; ++l)
            if (out.At(x, y)[l] != ref[l] && ++mismatches <= 5)
              ADD_FAILURE() << "screen " << type << " variant " << variant << " pixel " << x << "," << y
                            << " lane " << l << ": " << out.At(x, y)[l] << " vs " << ref[l];
        }
      EXPECT_EQ(mismatches, 0) << "screen " << type << " variant " << variant;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, VoronoiTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
