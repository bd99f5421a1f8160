// Pass 3 proof views: dot mask, separations, the 4-up grid and its guide cross.
#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Expect.h"
#include "Pass3Harness.h"

namespace KalvPass3Test {
namespace {

class Pass3Proof : public ::testing::TestWithParam<Backend> {
 protected:
  // The halftone is passed as the halo as well.
  Image Run(const KalvPass3Args& a, const Image& halftone, const Image& original) {
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, original, halftone, &out, &error)) << error;
    return out;
  }
};

// Mixes white toward the ink by the clamped t, then premultiplies by alpha. For example, black ink
// at t 0.7 and alpha 0.75 gives 0.225 in each colour lane and 0.75 alpha.
Px ProofPixel(Rgb ink, float t, float alpha) {
  t = Clamp01(t);
  return Px{Mix(1.0f, ink.r, t) * alpha, Mix(1.0f, ink.g, t) * alpha, Mix(1.0f, ink.b, t) * alpha, alpha};
}

TEST_P(Pass3Proof, DotMaskAndSeparations) {
  const int w = 24, h = 12;
  KalvPass3Args a = NeutralArgs(w, h);
  // Black coverage doubles here, from 0.3 to 0.6, which is why cov differs from dots only in the
  // last lane.
  a.multiplyK = 2.0f;  // the boosted black shows in the views
  const Px dots{0.2f, 0.7f, 0.45f, 0.3f};
  const Px cov{0.2f, 0.7f, 0.45f, 0.6f};
  const Image original(w, h, Px{0.3f, 0.3f, 0.3f, 0.75f});
  a.proofMode = 2;
  Image out = Run(a, Image(w, h, dots), original);
  // Mode 2 is expected to be black at 0.7, with alpha taken from the source's 0.75.
  ExpectPixelNear(out.at(5, 5), ProofPixel(Rgb{0, 0, 0}, 0.7f, 0.75f), 1e-6f);
  for (int plate = 0; plate < 4; ++plate) {
    // Modes 3 to 6 each show one plate, in C, M, Y, K order.
    a.proofMode = 3 + plate;
    out = Run(a, Image(w, h, dots), original);
    SCOPED_TRACE(::testing::Message() << "separation " << plate);
    ExpectPixelNear(out.at(5, 5), ProofPixel(InkOf(a, plate), cov[plate], 0.75f), 1e-6f);
  }
  // The ink stages, paper and light do not act on the views.
  a.proofMode = 4;
  // Each of these settings would change a normal render, yet the separation must match the plain
  // view above.
  a.inkColorFactor = 1.0f;
  a.inkFade = 1.0f;
  a.lightIntensity = 1.0f;
  a.paperStructure = 1.0f;
  a.outputGamma = 2.0f;
  a.negativeOutput = 1;
  out = Run(a, Image(w, h, dots), original);
  ExpectPixelNear(out.at(5, 5), ProofPixel(InkOf(a, 1), cov[1], 0.75f), 1e-6f);
}

TEST_P(Pass3Proof, HiddenPlateSeparationIsWhite) {
  const int w = 16, h = 16;
  KalvPass3Args a = NeutralArgs(w, h);
  // The yellow plate is masked out, and mode 5 shows that plate.
  a.plateMaskY = 0.0f;
  a.proofMode = 5;
  Image out = Run(a, Image(w, h, Px{1, 1, 1, 1}), Image(w, h, Px{1, 1, 1, 1}));
  ExpectPixelNear(out.at(8, 8), Px{1, 1, 1, 1}, 0.0f);
}

TEST_P(Pass3Proof, UnknownModesAreWhiteWithSourceAlpha) {
  const int w = 16, h = 16;
  // These modes lie outside 2 to 7: below, above, and negative.
  for (int mode : {0, 8, -3}) {
    KalvPass3Args a = NeutralArgs(w, h);
    a.proofMode = mode;
    Image out = Run(a, Image(w, h, Px{1, 1, 1, 1}), Image(w, h, Px{0.2f, 0.2f, 0.2f, 0.4f}));
    // White premultiplied by the source alpha of 0.4 gives 0.4 in every lane.
    ExpectPixelNear(out.at(3, 9), Px{0.4f, 0.4f, 0.4f, 0.4f}, 1e-7f);
  }
}

TEST_P(Pass3Proof, LinearWorkingSpaceEncodesTheView) {
  const int w = 16, h = 16;
  KalvPass3Args a = NeutralArgs(w, h);
  a.colorSpaceMode = 2;
  a.proofMode = 3;
  Image out = Run(a, Image(w, h, Px{0.6f, 0, 0, 0}), Image(w, h, Px{1, 1, 1, 1}));
  // The view is built in linear space and then encoded per colour channel, while alpha stays 1.
  const Px lin = ProofPixel(InkOf(a, 0), 0.6f, 1.0f);
  ExpectPixelNear(out.at(4, 4), Px{LinearToSrgb(lin[0]), LinearToSrgb(lin[1]), LinearToSrgb(lin[2]), 1.0f}, 2e-5f);
}

// Plate ramps that bilinear reads reproduce exactly away from the edges.
float Ramp(int plate, float px, float py, int w, int h) {
  // Each ramp is linear in px and py, so a bilinear read at any interior point returns exactly the
  // ramp's value there.
  switch (plate) {
    case 0: return px / w;
    case 1: return py / h;
    case 2: return (px + py) / (w + h);
    default: return 1.0f - px / w;
  }
}

TEST_P(Pass3Proof, FourUpQuadrantsShowEachPlateAtHalfSize) {
  const int w = 32, h = 32;
  KalvPass3Args a = NeutralArgs(w, h);
  a.proofMode = 7;
  Image halftone(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      halftone.at(x, y) = Px{Ramp(0, x, y, w, h), Ramp(1, x, y, w, h), Ramp(2, x, y, w, h), Ramp(3, x, y, w, h)};
  Image out = Run(a, halftone, Image(w, h, Px{1, 1, 1, 1}));
  int checked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // At size 32 this skips columns 15 and 16 and rows 15 and 16.
      if (x == w / 2 - 1 || x == w / 2 || y == h / 2 - 1 || y == h / 2) continue;  // guide cross
      const int qx = x < w / 2 ? 0 : 1, qy = y < h / 2 ? 0 : 1;
      // The quadrant reads the full-size buffer at twice the position.
      const float sx = 2.0f * x + 0.5f - qx * w, sy = 2.0f * y + 0.5f - qy * h;
      // Beyond w - 1 the bilinear read clamps, so the linear ramp no longer predicts the value.
      if (sx > w - 1 || sy > h - 1) continue;  // clamped at the far edge
      // The top-left quadrant shows plate 0, top-right plate 1, bottom-left plate 2 and
      // bottom-right plate 3.
      const int plate = qx + 2 * qy;
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " plate " << plate);
      ExpectPixelNear(out.at(x, y), ProofPixel(InkOf(a, plate), Ramp(plate, sx, sy, w, h), 1.0f), 2e-6f);
      ++checked;
    }
  }
  // The lower bound ensures the skips do not leave the test checking almost nothing.
  EXPECT_GT(checked, 4 * 40);
}

TEST_P(Pass3Proof, GuideCrossIsTwoPixelsAtEvenSizes) {
  const int w = 32, h = 32;
  KalvPass3Args a = NeutralArgs(w, h);
  a.proofMode = 7;
  Image out = Run(a, Image(w, h), Image(w, h, Px{1, 1, 1, 1}));
  for (int i = 0; i < w; ++i) {
    // The guide cross is opaque black and two pixels wide.
    ExpectPixelNear(out.at(15, i), Px{0, 0, 0, 1}, 0.0f);
    ExpectPixelNear(out.at(16, i), Px{0, 0, 0, 1}, 0.0f);
    ExpectPixelNear(out.at(i, 15), Px{0, 0, 0, 1}, 0.0f);
    ExpectPixelNear(out.at(i, 16), Px{0, 0, 0, 1}, 0.0f);
  }
  // The columns on either side of the cross hold zero coverage and therefore show white.
  ExpectPixelNear(out.at(14, 3), Px{1, 1, 1, 1}, 0.0f);
  ExpectPixelNear(out.at(17, 3), Px{1, 1, 1, 1}, 0.0f);
}

TEST_P(Pass3Proof, FourUpUsesSourceAlphaAtTheQuadrantPosition) {
  const int w = 32, h = 32;
  KalvPass3Args a = NeutralArgs(w, h);
  a.proofMode = 7;
  Image original(w, h, Px{1, 1, 1, 1});
  // Transparent source here...
  original.at(3, 3) = Px{0, 0, 0, 0};
  // ...and a transparent quadrant position: quadrant (0, 0) pixel (10, 2)
  // reads the source at (20, 4).
  original.at(20, 4) = Px{0, 0, 0, 0};
  // Source alpha 0 where the guide cross would be drawn: pixel (15, 2) reads (30, 4).
  original.at(30, 4) = Px{0, 0, 0, 0};
  const Image halftone(w, h, Px{0.5f, 0.5f, 0.5f, 0.5f});
  Image out = Run(a, halftone, original);
  // The transparent source pixel at (3, 3) has no effect here, because this output pixel reads its
  // alpha from the quadrant position (6.5, 6.5).
  ExpectPixelNear(out.at(3, 3), ProofPixel(InkOf(a, 0), 0.5f, 1.0f), 1e-6f);
  // Source alpha 0 at the read position makes the premultiplied pixel all zero.
  ExpectPixelNear(out.at(10, 2), Px{0, 0, 0, 0}, 0.0f);
  // This pixel lies on the guide cross, but its quadrant position (30, 4) is transparent, so the
  // cross is not drawn there.
  ExpectPixelNear(out.at(15, 2), Px{0, 0, 0, 0}, 0.0f);
  // This pixel is in the right quadrant, so it reads 2 × 16 + 0.5 - 32 = 0.5 in x, where the
  // source is opaque, and the cross shows.
  ExpectPixelNear(out.at(16, 2), Px{0, 0, 0, 1}, 0.0f);
}

// Runs every case on both back ends, with each test named after its back end.
INSTANTIATE_TEST_SUITE_P(Backends, Pass3Proof, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
