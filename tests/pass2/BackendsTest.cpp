// The C++ build of the screens against OpenCL (PoCL): tight agreement where
// no hash is involved (ordered matrix and line screen without distortion),
// statistical agreement where hashed jitter and noise are (Voronoi).
#include "tests/pass2/KalvPass2TestSupport.h"

namespace {

using kalvtest::Image;
using p2test::RunPass2;

constexpr int kW = 256, kH = 144;

class BackendsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    cpp_ = p2test::TryRunner(KalvBackend::Cpp, &why);
    ASSERT_TRUE(cpp_) << why;
    opencl_ = p2test::TryRunner(KalvBackend::OpenCL, &why);
    if (!opencl_) FAIL() << "no OpenCL: " << why;
  }
  std::unique_ptr<KalvPassRunner> cpp_, opencl_;
};

// Tones read at texel centres (no blur), plates moved by whole pixels, lines
// along the frame axes: both builds compute the same bits up to the last
// place, so coverage agrees within 1e-5 even through the soft edge.
TEST_F(BackendsTest, HashFreeScreensAgreeWithinOneHundredThousandth) {
  const Image src = p2test::StructuredTones(kW, kH);
  for (int type : {KALV_SCREEN_BAYER, KALV_SCREEN_LINE}) {
    for (bool offsets : {false, true}) {
      KalvPass2Args a = p2test::DefaultArgs(kW, kH);
      a.screenType = type;
      a.distortion = 0.0f;
      a.softness = 0.0f;
      a.scale = 40.0f;
      a.angleC = a.angleY = 0.0f;
      a.angleM = a.angleK = 1.5707964f;
      if (offsets) {
        a.offCX = 3.0f; a.offMY = -6.0f; a.offYX = -11.0f; a.offKY = 7.0f;
      }
      const Image c = RunPass2(*cpp_, a, src);
      const Image o = RunPass2(*opencl_, a, src);
      EXPECT_LE(p2test::MaxAbsDiff(c, o), 1e-5f) << "screen " << type << " offsets " << offsets;
      EXPECT_GT(p2test::MeanLane(c, 0), 0.05);  // something was screened
    }
  }
}

// With the default tone blur, plate rotation, skew and the magnifier the
// positions pick up last-place differences (the OpenCL build contracts
// multiply-adds, its sin and cos round differently), which the soft edge
// (slope up to 1.5 / (2 x 0.015) = 50) magnifies; a line screen at an
// oblique angle takes the sine of arguments near 100 radians, where one unit
// in the last place of the argument moves the threshold by about 1e-5.
TEST_F(BackendsTest, HashFreeScreensAgreeClosely) {
  const Image src = p2test::StructuredTones(kW, kH);
  struct Case { int type; float tolerance; };
  for (const Case k : {Case{KALV_SCREEN_BAYER, 1e-4f}, Case{KALV_SCREEN_LINE, 2e-3f}}) {
    KalvPass2Args a = p2test::DefaultArgs(kW, kH);
    a.screenType = k.type;
    a.distortion = 0.0f;
    a.scale = 40.0f;
    a.offCX = 3.25f; a.offMY = -6.0f; a.rotY = 0.04f; a.skewK = 0.02f;
    a.magZoom = 1.8f; a.magCenterX = 0.3f; a.magCenterY = 0.6f;
    const Image c = RunPass2(*cpp_, a, src);
    const Image o = RunPass2(*opencl_, a, src);
    EXPECT_LE(p2test::MaxAbsDiff(c, o), k.tolerance) << "screen " << k.type;
  }
}

TEST_F(BackendsTest, VoronoiAgreesStatistically) {
  const Image src = p2test::StructuredTones(kW, kH);
  for (float distortion : {0.0f, 0.6f}) {
    KalvPass2Args a = p2test::DefaultArgs(kW, kH);
    a.distortion = distortion;
    a.scale = 48.0f;
    a.offKX = 5.0f;
    const Image c = RunPass2(*cpp_, a, src);
    const Image o = RunPass2(*opencl_, a, src);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_NEAR(p2test::MeanLane(c, lane), p2test::MeanLane(o, lane), 0.01)
          << "lane " << lane << " distortion " << distortion;
      EXPECT_GT(p2test::MeanLane(c, lane), 0.01);
    }
  }
}

}  // namespace
