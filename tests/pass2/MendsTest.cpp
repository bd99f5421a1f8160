// Two promises the screens keep: a window renders the pixels of the same
// region of a whole-frame render (the tone blur included), and a plate's
// registration moves that plate's image together with its screen.
#include "tests/pass2/KalvPass2TestSupport.h"

namespace {

using kalvtest::Image;
using p2test::RunPass2;

constexpr int kW = 256, kH = 144;

class MendsTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    std::string why;
    runner_ = p2test::TryRunner(GetParam(), &why);
    if (!runner_) FAIL() << why;
  }
  Image Run(const KalvPass2Args& a, const Image& src) { return RunPass2(*runner_, a, src); }
  std::unique_ptr<KalvPassRunner> runner_;
};

// Largest difference between a window render and the same pixels of the
// whole frame, ignoring a margin along the window's edges (where the window
// clamps reads the whole frame can still make).
float WindowDeviation(const Image& whole, const Image& window, int x0, int y0, int margin) {
  float worst = 0.0f;
  for (int y = margin; y < window.height - margin; ++y)
    for (int x = margin; x < window.width - margin; ++x)
      for (int l = 0; l < 4; ++l)
        worst = std::fmax(worst, std::fabs(window.At(x, y)[l] - whole.At(x0 + x, y0 + y)[l]));
  return worst;
}

// Windows of very different shapes (so that a blur measured in window units
// would differ by a factor of up to four per axis) against the whole frame,
// with the default softness and misregistered plates: away from the edges
// the window has the whole frame's pixels, bit for bit.
TEST_P(MendsTest, WindowRendersTheWholeFramesPixels) {
  const Image src = p2test::StructuredTones(kW, kH);
  struct Win { int x0, y0, w, h; };
  for (int type : {KALV_SCREEN_VORONOI, KALV_SCREEN_BAYER, KALV_SCREEN_LINE, KALV_SCREEN_FLOYD}) {
    KalvPass2Args whole = p2test::DefaultArgs(kW, kH);
    whole.screenType = type;
    whole.scale = 36.0f;  // 4 pixel cells
    ASSERT_GT(whole.softness, 0.1f);  // the default blurs the tone reads
    whole.offMX = 2.0f;
    whole.rotY = 0.02f;
    whole.skewK = -0.03f;
    const Image ref = Run(whole, src);
    for (const Win w : {Win{64, 24, 64, 100}, Win{100, 40, 150, 40}, Win{0, 0, 128, 144}, Win{37, 51, 200, 90}}) {
      const KalvPass2Args wa = p2test::WindowArgs(whole, w.x0, w.y0, w.w, w.h);
      const Image out = Run(wa, p2test::Crop(src, w.x0, w.y0, w.w, w.h));
      EXPECT_EQ(WindowDeviation(ref, out, w.x0, w.y0, 12), 0.0f)
          << "screen " << type << " window " << w.x0 << "," << w.y0 << " " << w.w << "x" << w.h;
    }
  }
}

// Normalised cross-correlation of lane l of b against a, for a shift of b by
// (dx, dy) pixels, over the frame's interior.
double Correlation(const Image& a, const Image& b, int lane, int dx, int dy) {
  const int m = 24;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
  for (int y = m; y < a.height - m; ++y)
    for (int x = m; x < a.width - m; ++x) {
      const double va = a.At(x, y)[lane], vb = b.At(x + dx, y + dy)[lane];
      sa += va; sb += vb; saa += va * va; sbb += vb * vb; sab += va * vb; n += 1;
    }
  const double cov = sab / n - (sa / n) * (sb / n);
  const double var = (saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n));
  return var > 0 ? cov / std::sqrt(var) : 0.0;
}

// The shift of b relative to a with the highest correlation, searched over
// +-(range) pixels on each axis.
std::pair<int, int> BestShift(const Image& a, const Image& b, int lane, int range) {
  double best = -2.0;
  std::pair<int, int> at{0, 0};
  for (int dy = -range; dy <= range; ++dy)
    for (int dx = -range; dx <= range; ++dx) {
      const double c = Correlation(a, b, lane, dx, dy);
      if (c > best) { best = c; at = {dx, dy}; }
    }
  return at;
}

// A plate offset of N pixels moves that plate's ink N pixels on the sheet
// (the way its screen lattice moves: toward -offset), image and dots alike;
// the other plates stay where they were.
TEST_P(MendsTest, PlateOffsetMovesThatPlatesInk) {
  const Image src = p2test::StructuredTones(kW, kH);
  for (int type : {KALV_SCREEN_VORONOI, KALV_SCREEN_BAYER, KALV_SCREEN_STIPPLED}) {
    KalvPass2Args a = p2test::DefaultArgs(kW, kH);
    a.screenType = type;
    const Image base = Run(a, src);
    a.offCX = 6.0f;
    a.offCY = -4.0f;
    a.offKY = 9.0f;
    const Image moved = Run(a, src);
    const auto c = BestShift(base, moved, 0, 12);
    EXPECT_EQ(c.first, -6) << "screen " << type;
    EXPECT_EQ(c.second, 4) << "screen " << type;
    const auto k = BestShift(base, moved, 3, 12);
    EXPECT_EQ(k.first, 0) << "screen " << type;
    EXPECT_EQ(k.second, -9) << "screen " << type;
    // A whole-pixel offset reproduces the plate pixel for pixel, shifted.
    int same = 0, sameK = 0, total = 0;
    for (int y = 24; y < kH - 24; ++y)
      for (int x = 24; x < kW - 24; ++x, ++total) {
        same += std::fabs(moved.At(x - 6, y + 4)[0] - base.At(x, y)[0]) < 1e-3f;
        sameK += std::fabs(moved.At(x, y - 9)[3] - base.At(x, y)[3]) < 1e-3f;
      }
    EXPECT_GT(same, total * 98 / 100) << "screen " << type;
    EXPECT_GT(sameK, total * 98 / 100) << "screen " << type;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(moved.At(x, y)[1], base.At(x, y)[1]) << x << "," << y;
        ASSERT_EQ(moved.At(x, y)[2], base.At(x, y)[2]) << x << "," << y;
      }
  }
}

// A rotated plate carries its image with it: plate 1's disc (tone 0.85 on
// 0.15) turns about the frame centre by the plate's rotation.
TEST_P(MendsTest, PlateRotationTurnsThatPlatesImage) {
  const Image src = p2test::StructuredTones(kW, kH);
  KalvPass2Args a = p2test::DefaultArgs(kW, kH);
  a.scale = 72.0f;
  const Image base = Run(a, src);
  const float rot = 0.5f;
  a.rotC = rot;
  const Image turned = Run(a, src);
  auto meanAround = [&](const Image& img, double ox, double oy) {
    double s = 0, n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
        if (dx * dx + dy * dy < 36.0) { s += img.At(x, y)[0]; n += 1; }
      }
    return s / n;
  };
  // Where the plate shows the disc centre: the frame centre plus the disc
  // centre's offset turned back by the rotation.
  const double dx = 0.35 * kW - 0.5 * kW;
  const double tx = 0.5 * kW + dx * std::cos(-rot), ty = 0.5 * kH + dx * std::sin(-rot);
  EXPECT_GT(meanAround(turned, tx, ty), 0.6);
  EXPECT_GT(meanAround(base, 0.35 * kW, 0.5 * kH), 0.6);
  // The top of the unturned disc lies outside the turned one.
  const double topX = 0.35 * kW, topY = 0.5 * kH - 35.0;
  EXPECT_GT(meanAround(base, topX, topY), 0.6);
  EXPECT_LT(meanAround(turned, topX, topY), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Backends, MendsTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
