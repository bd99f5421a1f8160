// The alternate screens through the pass runner: which pixels of the ordered
// matrix ink at given tones (also across negative plate positions), the line
// screen's period and direction, full and empty tones, the constant
// threshold of unknown screen types, the soft edge, the tone response and the
// hashed screens' thresholds pixel by pixel.
#include "tests/pass2/KalvPass2TestSupport.h"

namespace {

using kalvtest::Image;
using p2test::FlatTones;
using p2test::MeanLane;
using p2test::PlainArgs;
using p2test::RunPass2;

constexpr int kW = 256, kH = 144;

constexpr int kBayer[8][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21},     {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29},   {10, 11, 14, 15, 26, 27, 30, 31},
    {32, 33, 36, 37, 48, 49, 52, 53}, {34, 35, 38, 39, 50, 51, 54, 55},
    {40, 41, 44, 45, 56, 57, 60, 61}, {42, 43, 46, 47, 58, 59, 62, 63}};

int Mod8(int v) { return ((v % 8) + 8) % 8; }

class AlternateScreensTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    std::string why;
    runner_ = p2test::TryRunner(GetParam(), &why);
    if (!runner_) FAIL() << why;
  }
  Image Run(const KalvPass2Args& a, const Image& src) { return RunPass2(*runner_, a, src); }

  // Hard-edged Bayer screen with 8 pixel tiles (one matrix entry per pixel).
  static KalvPass2Args HardBayer() {
    KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_BAYER);
    a.scale = 18.0f;  // 8 pixel screen period
    a.dotSmoothness = 0.0f;
    return a;
  }
  std::unique_ptr<KalvPassRunner> runner_;
};

// With a hard edge entry v inks when v / 64 >= 1 - tone: rows 4..7 of every
// tile at 0.5, the 16 entries 48..63 at 0.25, the 48 entries 16..63 at 0.75.
TEST_P(AlternateScreensTest, BayerTilesInkTheEntriesAtOrAboveOneMinusTone) {
  for (float tone : {0.25f, 0.5f, 0.75f}) {
    const Image out = Run(HardBayer(), FlatTones(kW, kH, tone, tone, tone, tone));
    int inked = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool expected = kBayer[y % 8][x % 8] >= int(64.0f * (1.0f - tone));
        for (int l = 0; l < 4; ++l) ASSERT_EQ(out.At(x, y)[l], expected ? 1.0f : 0.0f) << x << "," << y;
        inked += expected;
      }
    EXPECT_EQ(inked, int(tone * kW * kH)) << tone;
    if (tone == 0.5f) {
      for (int y = 0; y < 16; ++y) EXPECT_EQ(out.At(5, y)[0], (y % 8) >= 4 ? 1.0f : 0.0f);  // bands four rows high
    }
  }
}

// Negative plate positions continue the tiling without a seam: the pattern
// of a plate moved by (-3, -5) pixels is the matrix read at (x - 3, y - 5).
TEST_P(AlternateScreensTest, BayerWrapsThroughNegativePlatePositions) {
  KalvPass2Args a = HardBayer();
  a.offCX = -3.0f;
  a.offMY = -5.0f;
  a.offYX = -11.0f;
  a.offYY = -17.0f;
  const Image out = Run(a, FlatTones(kW, kH, 0.5f, 0.25f, 0.75f, 0.5f));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(out.At(x, y)[0], kBayer[Mod8(y)][Mod8(x - 3)] >= 32 ? 1.0f : 0.0f) << x << "," << y;
      ASSERT_EQ(out.At(x, y)[1], kBayer[Mod8(y - 5)][Mod8(x)] >= 48 ? 1.0f : 0.0f) << x << "," << y;
      ASSERT_EQ(out.At(x, y)[2], kBayer[Mod8(y - 17)][Mod8(x - 11)] >= 16 ? 1.0f : 0.0f) << x << "," << y;
      ASSERT_EQ(out.At(x, y)[3], kBayer[Mod8(y)][Mod8(x)] >= 32 ? 1.0f : 0.0f) << x << "," << y;
    }
}

// Below 8 pixel cells the matrix steps per pixel; larger cells make one
// tile span about one cell.
TEST_P(AlternateScreensTest, BayerBlocksFollowTheScreenPeriod) {
  KalvPass2Args a = HardBayer();
  a.scale = 6.0f;  // 24 pixel period: blocks of 3 pixels
  const Image out = Run(a, FlatTones(kW, kH, 0.5f, 0.5f, 0.5f, 0.5f));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(out.At(x, y)[0], kBayer[Mod8(y / 3)][Mod8(x / 3)] >= 32 ? 1.0f : 0.0f) << x << "," << y;
}

// The line screen: lines across each plate's screen angle, two screen
// periods apart, inked where the sine reaches 1 - tone.
TEST_P(AlternateScreensTest, LineScreenPeriodAndDirection) {
  KalvPass2Args a = PlainArgs(kW, kH, KALV_SCREEN_LINE);
  a.scale = 18.0f;  // 8 pixel screen period, 16 pixel line period
  a.dotSmoothness = 0.0f;
  a.angleC = 0.0f;
  a.angleM = 1.5707964f;
  const Image out = Run(a, FlatTones(kW, kH, 0.5f, 0.5f, 0.5f, 0.5f));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(out.At(x, y)[0], (x % 16) < 8 ? 1.0f : 0.0f) << x << "," << y;
      ASSERT_EQ(out.At(x, y)[1], (y % 16) < 8 ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST_P(AlternateScreensTest, FullToneInksEveryPixelAndZeroToneNone) {
  for (int type : {1, 2, 3, 4, 5, 6, 7, 0, 8, -2}) {
    KalvPass2Args a = PlainArgs(kW, kH, type);
    a.dotSmoothness = 0.0f;
    a.distortion = 0.3f;  // jitter and warp do not matter at full tone
    const Image full = Run(a, FlatTones(kW, kH, 1.0f, 1.0f, 1.0f, 1.0f));
    for (int l = 0; l < 4; ++l) EXPECT_EQ(MeanLane(full, l), 1.0) << "type " << type << " lane " << l;
    if (type == KALV_SCREEN_LINE) continue;  // its threshold reaches exactly 1 on the line centres
    const Image none = Run(a, FlatTones(kW, kH, 0.0f, 0.0f, 0.0f, 0.0f));
    for (int l = 0; l < 4; ++l) EXPECT_EQ(MeanLane(none, l), 0.0) << "type " << type << " lane " << l;
  }
}

// Unknown screen types compare every tone with 0.5.
TEST_P(AlternateScreensTest, UnknownScreenTypesUseTheConstantThreshold) {
  const Image ramp = p2test::ToneImage(kW, kH, [](int x, int) {
    const float t = float(x) / float(kW);
    return std::array<float, 4>{t, t, t, t};
  });
  for (int type : {0, 8, 99, -1}) {
    KalvPass2Args a = PlainArgs(kW, kH, type);
    a.dotSmoothness = 0.0f;
    const Image hard = Run(a, ramp);
    for (int x = 0; x < kW; ++x) EXPECT_EQ(hard.At(x, 7)[2], x >= kW / 2 ? 1.0f : 0.0f) << type << " " << x;
    a.dotSmoothness = 0.3f;  // soft band of +-0.015 around the threshold
    const Image soft = Run(a, ramp);
    for (int x = 0; x < kW; ++x) {
      const double t = double(x) / kW;
      double s = (0.5 - (1.0 - t - 0.015)) / 0.03;
      s = std::fmin(std::fmax(s, 0.0), 1.0);
      EXPECT_NEAR(soft.At(x, 9)[1], s * s * (3.0 - 2.0 * s), 1e-5) << type << " " << x;
    }
  }
}

// With a soft edge a threshold within the edge half-width below 1 - tone
// already inks: at tone 0 the top Bayer entry 63/64 takes ink once the edge
// softness exceeds 0.3125, and only that entry.
TEST_P(AlternateScreensTest, SoftEdgeLetsTheTopBayerEntryInkAtToneZero) {
  KalvPass2Args a = HardBayer();
  a.dotSmoothness = 0.3f;
  EXPECT_EQ(MeanLane(Run(a, FlatTones(kW, kH, 0, 0, 0, 0)), 0), 0.0);
  a.dotSmoothness = 0.35f;
  const Image out = Run(a, FlatTones(kW, kH, 0, 0, 0, 0));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (x % 8 == 7 && y % 8 == 7) EXPECT_GT(out.At(x, y)[0], 0.0f);
      else EXPECT_EQ(out.At(x, y)[0], 0.0f) << x << "," << y;
    }
}

TEST_P(AlternateScreensTest, HardnessTwoPrintsTonesFromOneHalfSolid) {
  KalvPass2Args a = HardBayer();
  a.halftoneIntensity = 2.0f;
  const Image out = Run(a, FlatTones(kW, kH, 0.5f, 0.6f, 0.49f, 0.5f));
  EXPECT_EQ(MeanLane(out, 0), 1.0);
  EXPECT_EQ(MeanLane(out, 1), 1.0);
  EXPECT_LT(MeanLane(out, 2), 1.0);
}

// Mean coverage of a flat tone rises with the tone on every screen and
// tracks it on the ordered and hashed ones.
TEST_P(AlternateScreensTest, MeanCoverageRisesWithTone) {
  for (int type = KALV_SCREEN_BAYER; type <= KALV_SCREEN_FLOYD; ++type) {
    KalvPass2Args a = PlainArgs(kW, kH, type);
    a.scale = 18.0f;
    double previous = -1.0;
    for (int i = 0; i <= 10; ++i) {
      const float tone = 0.1f * float(i);
      const double mean = MeanLane(Run(a, FlatTones(kW, kH, tone, tone, tone, tone)), 3);
      EXPECT_GE(mean, previous - 1e-3) << "type " << type << " tone " << tone;
      previous = mean;
    }
  }
}

// Share of inked pixels at tone 0.3 against the threshold distributions:
// uniform for the matrix (v / 64 >= 0.7: 19 of 64 entries), the mean of three
// uniform hashes for the blue noise (Irwin-Hall: 0.9^3 / 6), the sine for
// the line screen ((pi - 2 asin 0.4) / 2 pi).
TEST_P(AlternateScreensTest, InkedShareFollowsTheThresholdDistribution) {
  struct Case { int type; double share; };
  for (const Case c : {Case{KALV_SCREEN_BAYER, 19.0 / 64.0}, Case{KALV_SCREEN_BLUENOISE, 0.729 / 6.0},
                       Case{KALV_SCREEN_LINE, (M_PI - 2.0 * std::asin(0.4)) / (2.0 * M_PI)}}) {
    KalvPass2Args a = PlainArgs(kW, kH, c.type);
    a.scale = 18.0f;
    a.dotSmoothness = 0.0f;
    EXPECT_NEAR(MeanLane(Run(a, FlatTones(kW, kH, 0.3f, 0.3f, 0.3f, 0.3f)), 0), c.share, 0.015) << c.type;
  }
}

// The hashed screens' thresholds, worked out pixel by pixel from their
// formulas with a hash written here in single precision, as the formula
// defines it. The hash of a large argument depends on the last bit of the
// sine, so this runs on the C++ flavour only.
float HashAt(float x, float y) {
  const float s = std::sin(127.1f * x + 311.7f * y) * 43758.5453123f;
  return s - std::floor(s);
}

// Threshold of screen type at plate pixel (x, y) for the plate value val.
double ExpectedThreshold(int type, int x, int y, double val) {
  const float fx = float(x), fy = float(y);
  switch (type) {
    case KALV_SCREEN_BLUENOISE:  // mean of three hashes, blocks of one pixel here
      return (double(HashAt(fx, fy)) + HashAt(fx + 13.7f, fy + 7.3f) + HashAt(fx - 5.1f, fy - 17.9f)) / 3.0;
    case KALV_SCREEN_STIPPLED: {
      const double adapt = 0.5 + 0.45 * (4.0 * val * (1.0 - val) - 1.0);
      const double weight = std::fmin(std::fmax(1.0 - adapt, 0.0), 1.0);
      const double mean = (double(HashAt(fx, fy)) + HashAt(fx + 13.7f, fy + 7.3f)) * 0.5;
      return 0.5 + (mean - 0.5) * weight;
    }
    case KALV_SCREEN_ATKINSON: {
      const double level = (std::floor(double(HashAt(fx, fy)) * 3.999) + 0.5) * 0.25;
      return level * 0.7 + (val * val * 0.85 + val * 0.15) * 0.3;
    }
    default: {  // Floyd-Steinberg: east 7/16, south-west 3/16, south 5/16, south-east 1/16
      const double spread = HashAt(fx + 1.0f, fy) * 7.0 / 16.0 + HashAt(fx - 1.0f, fy + 1.0f) * 3.0 / 16.0 +
                            HashAt(fx, fy + 1.0f) * 5.0 / 16.0 + HashAt(fx + 1.0f, fy + 1.0f) * 1.0 / 16.0;
      return HashAt(fx, fy) * 0.4 + spread * 0.6;
    }
  }
}

TEST(AlternateScreensCppTest, HashedScreenThresholdsOnAFlatTone) {
  std::string why;
  const auto runner = p2test::TryRunner(KalvBackend::Cpp, &why);
  ASSERT_TRUE(runner) << why;
  const int w = 64, h = 40;
  struct Case { int type; float tone; };
  const Case cases[] = {
      {KALV_SCREEN_BLUENOISE, 0.5f}, {KALV_SCREEN_STIPPLED, 0.4f}, {KALV_SCREEN_STIPPLED, 0.5f},
      {KALV_SCREEN_ATKINSON, 0.45f}, {KALV_SCREEN_ATKINSON, 0.8f}, {KALV_SCREEN_FLOYD, 0.5f},
      {KALV_SCREEN_FLOYD, 0.35f}};
  for (const Case& c : cases) {
    KalvPass2Args a = PlainArgs(w, h, c.type);
    a.scale = 200.0f;  // screen period under one pixel: one threshold per pixel
    a.dotSmoothness = 2.0f;  // widest soft edge, +-0.1: coverage tells the threshold apart
    a.halftoneAspect = 1.0f;
    a.magZoom = 1.0f;
    const Image out = RunPass2(*runner, a, FlatTones(w, h, c.tone, c.tone, c.tone, c.tone));
    int inBand = 0, reported = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double edge = 1.0 - c.tone;
        const double t = std::fmin(std::fmax((ExpectedThreshold(c.type, x, y, c.tone) - (edge - 0.1)) / 0.2, 0.0), 1.0);
        const double want = t * t * (3.0 - 2.0 * t);
        inBand += t > 0.0 && t < 1.0;
        for (int l = 0; l < 4; ++l)
          if (!(std::fabs(out.At(x, y)[l] - want) <= 2e-5) && reported++ < 5)
            ADD_FAILURE() << "screen " << c.type << " tone " << c.tone << " pixel " << x << "," << y << " lane "
                          << l << ": " << out.At(x, y)[l] << ", want " << want;
      }
    // The tone puts many thresholds inside the soft edge, where coverage shows them.
    EXPECT_GT(inBand, w * h / 5) << "screen " << c.type << " tone " << c.tone;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, AlternateScreensTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
