// Pass 3 composite on hand-made buffers, checked against values worked out
// from the ink, overprint, limit and output formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Harness.h"
#include "Pass3Expect.h"

namespace KalvPass3Test {
namespace {

// Frame width shared by every test; reads such as (kW - 1, kH - 1) probe the last column and row,
// and the window guard test sizes its window from it.
constexpr int kW = 32;
constexpr int kH = 16;

// Each test runs once per backend parameter, so the C++ and OpenCL paths must meet the same
// expectations.
class Pass3Composite : public ::testing::TestWithParam<Backend> {
 protected:
  // Runs Pass 3 on the parameter's backend and reports the error text as a non-fatal failure; the
  // output image is still returned, so later pixel checks run and fail on their own.
  Image Run(const KalvPass3Args& a, const Image& halftone, const Image& original, const Image& halo) {
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, original, halo, &out, &error)) << error;
    return out;
  }
  // For tests that vary only the dots: the source is opaque mid grey, and the halftone also serves
  // as the halo buffer.
  Image Run(const KalvPass3Args& a, const Image& halftone) {
    return Run(a, halftone, Image(kW, kH, Px{0.5f, 0.5f, 0.5f, 1.0f}), halftone);
  }
};

// A few coverage sets, each filling a whole frame so no read position matters.
const Px kCoverages[] = {
    {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.75f, 0.1f},
    {0.9f, 0.0f, 0.3f, 0.6f}, {0.0f, 1.0f, 0.0f, 0.5f},
};

// Each coverage set fills the frame, so an inner pixel (7,5) and the bottom-right corner must both
// equal the plate-by-plate multiply result on the paper colour, within 2e-6.
TEST_P(Pass3Composite, MultiplyOverprintMixesEachPlateInTurn) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  for (const Px& c : kCoverages) {
    Image out = Run(a, Image(kW, kH, c));
    const Rgb expect = ExpectMultiply(a, c, PaperOf(a));
    ExpectPixelNear(out.at(7, 5), Px{expect.r, expect.g, expect.b, 1.0f}, 2e-6f);
    ExpectPixelNear(out.at(kW - 1, kH - 1), Px{expect.r, expect.g, expect.b, 1.0f}, 2e-6f);
  }
}

// At zero coverage no Mix step moves, so the paper colour must come out exactly (tolerance 0). At
// full coverage each step returns result x ink, so the expected value is paper times all four inks
// per channel.
TEST_P(Pass3Composite, MultiplyBareAndSolidSheet) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  Image bare = Run(a, Image(kW, kH, Px{0, 0, 0, 0}));
  ExpectPixelNear(bare.at(3, 3), Px{a.paperColorX, a.paperColorY, a.paperColorZ, 1.0f}, 0.0f);
  Image solid = Run(a, Image(kW, kH, Px{1, 1, 1, 1}));
  const float r = a.paperColorX * a.inkCx * a.inkMx * a.inkYx * a.inkKx;
  const float g = a.paperColorY * a.inkCy * a.inkMy * a.inkYy * a.inkKy;
  const float b = a.paperColorZ * a.inkCz * a.inkMz * a.inkYz * a.inkKz;
  ExpectPixelNear(solid.at(3, 3), Px{r, g, b, 1.0f}, 1e-6f);
}

// overprintMode 2 selects the Beer-Lambert path; the four unequal opacities give each plate a
// distinct weight in the exponent, so a swapped opacity would change the result.
TEST_P(Pass3Composite, BeerLambertAbsorbsByOpacity) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.overprintMode = 2;
  a.inkOpacityC = 0.8f;
  a.inkOpacityM = 0.5f;
  a.inkOpacityY = 1.0f;
  a.inkOpacityK = 0.3f;
  for (const Px& c : kCoverages) {
    Image out = Run(a, Image(kW, kH, c));
    const Rgb expect = ExpectBeerLambert(a, c, PaperOf(a));
    ExpectPixelNear(out.at(10, 9), Px{expect.r, expect.g, expect.b, 1.0f}, 2e-5f);
  }
}

// With white paper, black ink at 0 and opacity 1, the exponent is 1 x 1 x (1 - 0) = 1, so the
// pixel is exp(-1), about 0.368, not 0.
TEST_P(Pass3Composite, BeerLambertBlackNeverFullyOpaque) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.overprintMode = 2;
  a.paperColorX = a.paperColorY = a.paperColorZ = 1.0f;
  a.inkKx = a.inkKy = a.inkKz = 0.0f;
  a.inkOpacityK = 1.0f;
  Image out = Run(a, Image(kW, kH, Px{0, 0, 0, 1}));
  const float e = std::exp(-1.0f);
  ExpectPixelNear(out.at(1, 1), Px{e, e, e, 1.0f}, 2e-5f);
  // Opacity 0 takes a plate out of the print entirely.
  a.inkOpacityK = 0.0f;
  // The exponent term becomes coverage x 0 x 1 = 0 and exp(0) = 1, so the white sheet must come
  // back exactly.
  out = Run(a, Image(kW, kH, Px{0, 0, 0, 1}));
  ExpectPixelNear(out.at(1, 1), Px{1, 1, 1, 1}, 0.0f);
}

// One row of the impression table: the count and jitter set on the arguments, and the number of
// coverage layers the expectation assumes.
struct ImpressionCase {
  int impressions;
  float jitter;
  int stacked;  // how many times the same coverage stacks
};

// In this table, two impressions at jitter 0 or 0.0005 count as one layer, and five impressions at
// jitter 1 count as three, so the stacked layers do not simply equal the impression count.
TEST_P(Pass3Composite, ImpressionsStackAsTransmittance) {
  const ImpressionCase cases[] = {{1, 1.0f, 1}, {2, 0.0f, 1}, {2, 0.0005f, 1},
                                  {2, 1.0f, 2}, {3, 0.5f, 3}, {5, 1.0f, 3}};
  const Px c{0.3f, 0.5f, 0.1f, 0.7f};
  for (const ImpressionCase& ic : cases) {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.impressions = ic.impressions;
    a.impressionJitter = ic.jitter;
    Image out = Run(a, Image(kW, kH, c));
    Px stacked;
    // n layers of coverage c stack as transmittance, 1 - (1 - c)^n: c = 0.5 with n = 2 gives 1 -
    // 0.25 = 0.75.
    for (int i = 0; i < 4; ++i) stacked[i] = 1.0f - std::pow(1.0f - c[i], static_cast<float>(ic.stacked));
    const Rgb expect = ExpectMultiply(a, stacked, PaperOf(a));
    SCOPED_TRACE(::testing::Message() << "impressions " << ic.impressions << " jitter " << ic.jitter);
    ExpectPixelNear(out.at(16, 8), Px{expect.r, expect.g, expect.b, 1.0f}, 1e-5f);
  }
}

TEST_P(Pass3Composite, LaterImpressionShiftsWholeSheetByUnderTwoPixels) {
  // A single vertical ink line: the second impression lands beside it at the
  // same offset in every row.
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.impressions = 2;
  a.impressionJitter = 1.0f;
  Image halftone(kW, kH);
  // Only the cyan plate is inked, in column 16 of every row.
  for (int y = 0; y < kH; ++y) halftone.at(16, y) = Px{1, 0, 0, 0};
  Image out = Run(a, halftone);
  // Row 8 is scanned for columns whose red falls more than 1e-4 below the paper red, which marks
  // where cyan ink landed.
  int firstInked = -1, lastInked = -1;
  for (int x = 0; x < kW; ++x) {
    if (out.at(x, 8)[0] < a.paperColorX - 1e-4f) {
      if (firstInked < 0) firstInked = x;
      lastInked = x;
    }
  }
  ASSERT_GE(firstInked, 0);
  // The inked span must stay within two columns of 16 on each side and cover more than one column:
  // the second impression moved, but by less than two pixels.
  EXPECT_GE(firstInked, 16 - 2);
  EXPECT_LE(lastInked, 16 + 2);
  EXPECT_GT(lastInked - firstInked, 0) << "the second impression did not move";
  // Every inner row must match row 8 to 1e-6, so the shift is the same over the whole sheet; the
  // first and last rows are not checked.
  for (int y = 1; y < kH - 1; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_NEAR(out.at(x, y)[0], out.at(x, 8)[0], 1e-6f) << x << "," << y;
}

TEST_P(Pass3Composite, HaloAndGhostOnlyAddInk) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  const Px dots{0.4f, 0.2f, 0.0f, 0.9f};
  const Px haloValue{0.5f, 0.1f, 0.6f, 0.2f};
  a.haloRadius = 5.0f;
  a.haloIntensity = 0.8f;
  Image out = Run(a, Image(kW, kH, dots), Image(kW, kH, Px{0.5f, 0.5f, 0.5f, 1}), Image(kW, kH, haloValue));
  Px expectCov;
  // Halo coverage is the halo value times intensity 0.8, merged with the dots by maximum. Cyan
  // max(0.4, 0.4) = 0.4, magenta max(0.2, 0.08) = 0.2, yellow max(0, 0.48) = 0.48, black max(0.9,
  // 0.16) = 0.9, so coverage never drops.
  for (int i = 0; i < 4; ++i) expectCov[i] = std::fmax(dots[i], haloValue[i] * 0.8f);
  Rgb e = ExpectMultiply(a, expectCov, PaperOf(a));
  ExpectPixelNear(out.at(4, 4), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);

  // Intensity 0 with a radius reads no halo at all.
  a.haloIntensity = 0.0f;
  out = Run(a, Image(kW, kH, dots), Image(kW, kH, Px{0.5f, 0.5f, 0.5f, 1}), Image(kW, kH, haloValue));
  e = ExpectMultiply(a, dots, PaperOf(a));
  ExpectPixelNear(out.at(4, 4), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);

  // Ghost: a copy of the dots offset by whole pixels, taken as a maximum.
  a = NeutralArgs(kW, kH);
  a.ghostOffsetX = 3.0f;
  a.ghostOffsetY = 0.0f;
  a.ghostOpacity = 0.5f;
  Image halftone(kW, kH);
  halftone.at(20, 6) = Px{1.0f, 0.0f, 0.0f, 0.0f};
  halftone.at(17, 6) = Px{0.2f, 0.0f, 0.0f, 0.0f};
  out = Run(a, halftone);
  // Column 17 expects max(0.2, 0.5 x 1.0) = 0.5, which takes the ghost from column 20, three
  // pixels to its right. Column 20 reads an empty pixel and keeps its own 1.0.
  e = ExpectMultiply(a, Px{0.5f, 0, 0, 0}, PaperOf(a));
  ExpectPixelNear(out.at(17, 6), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);
  e = ExpectMultiply(a, Px{1.0f, 0, 0, 0}, PaperOf(a));
  ExpectPixelNear(out.at(20, 6), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);
}

TEST_P(Pass3Composite, InkAmountBlackBoostMasksGainAndCurves) {
  const Px dots{0.3f, 0.6f, 0.9f, 0.4f};
  struct Case {
    float inkIntensity, multiplyK, maskM, dotGain, curveY;
  } cases[] = {{1.0f, 2.0f, 1.0f, 1.0f, 1.0f},
               {1.5f, 1.0f, 0.0f, 1.0f, 1.0f},
               {1.0f, 1.0f, 1.0f, 2.0f, 1.0f},
               {1.0f, 1.0f, 1.0f, 1.0f, 0.5f},
               {0.8f, 3.0f, 1.0f, 1.5f, 2.0f}};
  for (const Case& c : cases) {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.inkIntensity = c.inkIntensity;
    a.multiplyK = c.multiplyK;
    a.plateMaskM = c.maskM;
    a.dotGain = c.dotGain;
    a.inkCurveY = c.curveY;
    Image out = Run(a, Image(kW, kH, dots));
    // Each plate is scaled by ink intensity and clamped; magenta is then multiplied by its mask,
    // and black gets multiplyK before its clamp. For example, black 0.4 x 1 x 2 = 0.8, and yellow
    // 0.9 x 1.5 clamps to 1.
    Px cov{Clamp01(dots[0] * c.inkIntensity), Clamp01(dots[1] * c.inkIntensity) * c.maskM,
           Clamp01(dots[2] * c.inkIntensity), Clamp01(dots[3] * c.inkIntensity * c.multiplyK)};
    // Dot gain above 1.001 raises every plate to the power 1/gain, which lifts midtones: 0.3 at
    // gain 2 becomes sqrt(0.3), about 0.548. Gains within the dead band leave coverage unchanged.
    if (c.dotGain > 1.001f)
      for (float& v : cov) v = std::pow(v, 1.0f / c.dotGain);
    // The yellow curve applies only to cov[2], and only when it differs from 1 by more than 0.005.
    // A curve of 0.5 squares the value, so 0.9 becomes 0.81.
    if (std::fabs(c.curveY - 1.0f) > 0.005f) cov[2] = std::pow(cov[2], 1.0f / c.curveY);
    const Rgb e = ExpectMultiply(a, cov, PaperOf(a));
    ExpectPixelNear(out.at(5, 5), Px{e.r, e.g, e.b, 1.0f}, 1e-5f);
  }
}

TEST_P(Pass3Composite, RollerStreaksFollowTheirAngle) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.rollerAmount = 1.0f;
  a.rollerFreq = 40.0f;
  // At angle 0 every row must be uniform across x, and at least one row must differ from row 0 by
  // more than 1e-3, so the streaks vary only with y.
  a.rollerAngleRad = 0.0f;
  const Image halftone(kW, kH, Px{0.5f, 0.5f, 0.5f, 0.5f});
  Image out = Run(a, halftone);
  bool variesWithY = false;
  for (int y = 0; y < kH; ++y) {
    for (int x = 1; x < kW; ++x) EXPECT_NEAR(out.at(x, y)[0], out.at(0, y)[0], 1e-6f);
    if (std::fabs(out.at(0, y)[0] - out.at(0, 0)[0]) > 1e-3f) variesWithY = true;
  }
  EXPECT_TRUE(variesWithY);
  // About pi/2: columns must now be uniform down y (tolerance 1e-5 here) and vary across x.
  a.rollerAngleRad = 1.5707963f;
  out = Run(a, halftone);
  bool variesWithX = false;
  for (int x = 0; x < kW; ++x) {
    for (int y = 1; y < kH; ++y) EXPECT_NEAR(out.at(x, y)[0], out.at(x, 0)[0], 1e-5f);
    if (std::fabs(out.at(x, 0)[0] - out.at(0, 0)[0]) > 1e-3f) variesWithX = true;
  }
  EXPECT_TRUE(variesWithX);
}

TEST_P(Pass3Composite, InkLimitScalesAndPools) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  const Image full(kW, kH, Px{1, 1, 1, 1});
  // At 3 or above the limit does nothing even at a sum of 4.
  a.tacLimit = 3.0f;
  Image out = Run(a, full);
  Rgb e = ExpectMultiply(a, Px{1, 1, 1, 1}, PaperOf(a));
  ExpectPixelNear(out.at(2, 2), Px{e.r, e.g, e.b, 1.0f}, 1e-6f);

  // With limit 2.2 and a coverage sum of 4, every plate is scaled by 2.2 / 4 = 0.55, so the sum
  // equals the limit.
  a.tacLimit = 2.2f;
  out = Run(a, full);
  const float k = 2.2f / 4.0f;
  e = ExpectMultiply(a, Px{k, k, k, k}, PaperOf(a));
  ExpectPixelNear(out.at(2, 2), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);

  // Excess 1.8 with full pooling saturates the pool at 0.6.
  a.inkPool = 1.0f;
  out = Run(a, full);
  // The dominant ink is the coverage-weighted average of the four inks, with 1e-4 added to the
  // weight. With equal coverage k it is almost the plain mean of the inks.
  const float weight = 4.0f * k + 1e-4f;
  const Rgb dominant{(a.inkCx * k + a.inkMx * k + a.inkYx * k + a.inkKx * k) / weight,
                     (a.inkCy * k + a.inkMy * k + a.inkYy * k + a.inkKy * k) / weight,
                     (a.inkCz * k + a.inkMz * k + a.inkYz * k + a.inkKz * k) / weight};
  // The pooled result per channel is Mix(e, e x dominant, 0.6).
  const Rgb pooled{e.r + (e.r * dominant.r - e.r) * 0.6f, e.g + (e.g * dominant.g - e.g) * 0.6f,
                   e.b + (e.b * dominant.b - e.b) * 0.6f};
  ExpectPixelNear(out.at(2, 2), Px{pooled.r, pooled.g, pooled.b, 1.0f}, 2e-6f);
}

TEST_P(Pass3Composite, SoftProofMultipliersAndNegative) {
  // Proofs 0, 3 and 6 expect no change; each other proof scales a white sheet by the per-channel
  // multipliers in its row.
  const Rgb rows[] = {{1, 1, 1}, {0.96f, 0.91f, 0.78f}, {0.94f, 0.97f, 1.02f},
                      {1, 1, 1}, {0.91f, 0.93f, 0.96f}, {0.98f, 1.00f, 1.06f}, {1, 1, 1}};
  for (int proof = 0; proof <= 6; ++proof) {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.paperColorX = a.paperColorY = a.paperColorZ = 1.0f;
    a.softProof = proof;
    // White paper and an empty halftone make the output the soft-proof multipliers themselves.
    Image out = Run(a, Image(kW, kH));
    SCOPED_TRACE(::testing::Message() << "softProof " << proof);
    // No clamp after the multipliers: blue may exceed 1.
    ExpectPixelNear(out.at(0, 0), Px{rows[proof].r, rows[proof].g, rows[proof].b, 1.0f}, 1e-6f);

    // The negative follows the soft proof and clamps first.
    a.negativeOutput = 1;
    out = Run(a, Image(kW, kH));
    // The negative clamps before it inverts, so proof 2's blue of 1.02 gives 1 - 1 = 0, not -0.02.
    ExpectPixelNear(out.at(0, 0),
                    Px{1.0f - Clamp01(rows[proof].r), 1.0f - Clamp01(rows[proof].g), 1.0f - Clamp01(rows[proof].b), 1.0f},
                    1e-6f);
  }
  // In the linear working space the encoding clamps the lifted blue back to 1.
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.paperColorX = a.paperColorY = a.paperColorZ = 1.0f;
  a.softProof = 5;
  // colorSpaceMode 2 is expected to apply the sRGB encoding to the output: red 0.98 becomes
  // LinearToSrgb(0.98), and green 1.0 and blue 1.06 both encode to 1.
  a.colorSpaceMode = 2;
  Image out = Run(a, Image(kW, kH));
  ExpectPixelNear(out.at(0, 0), Px{LinearToSrgb(0.98f), 1.0f, 1.0f, 1.0f}, 2e-5f);
}

TEST_P(Pass3Composite, ReversePrintThenGamma) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.paperColorX = a.paperColorY = a.paperColorZ = 1.0f;
  a.reversePrint = 1;
  a.outputGamma = 2.2f;
  Image out = Run(a, Image(kW, kH));
  // Reverse print of unprinted white paper gives 1 - 1 = 0, and 0 to any gamma stays 0, so black
  // must come out exactly.
  ExpectPixelNear(out.at(4, 4), Px{0, 0, 0, 1}, 0.0f);

  a = NeutralArgs(kW, kH);
  a.reversePrint = 1;
  a.outputGamma = 0.5f;
  const Px c{0.3f, 0.0f, 0.6f, 0.2f};
  out = Run(a, Image(kW, kH, c));
  const Rgb m = ExpectMultiply(a, c, PaperOf(a));
  // Reverse (1 - m) is applied before the gamma power: m = 0.75 at gamma 0.5 gives sqrt(0.25) =
  // 0.5.
  ExpectPixelNear(out.at(4, 4),
                  Px{std::pow(1.0f - m.r, 0.5f), std::pow(1.0f - m.g, 0.5f), std::pow(1.0f - m.b, 0.5f), 1.0f}, 2e-6f);

  // Gamma alone.
  a.reversePrint = 0;
  a.outputGamma = 1.8f;
  out = Run(a, Image(kW, kH, c));
  // Without reverse, the multiply result is raised to 1.8 directly.
  ExpectPixelNear(out.at(4, 4), Px{std::pow(m.r, 1.8f), std::pow(m.g, 1.8f), std::pow(m.b, 1.8f), 1.0f}, 2e-6f);
}

TEST_P(Pass3Composite, TransparentSourceWritesZeros) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  Image original(kW, kH, Px{0.5f, 0.5f, 0.5f, 1.0f});
  // A single source pixel has alpha 0.
  original.at(3, 2) = Px{0.7f, 0.2f, 0.1f, 0.0f};
  const Image halftone(kW, kH, Px{0.5f, 0.5f, 0.5f, 0.5f});
  for (int mode = 1; mode <= 6; ++mode) {
    a.proofMode = mode;
    Image out = Run(a, halftone, original, halftone);
    SCOPED_TRACE(::testing::Message() << "proofMode " << mode);
    // For every proofMode from 1 to 6 that pixel must be all zeros, while its neighbour (4,2)
    // keeps a positive alpha, so the zeroing is per pixel.
    ExpectPixelNear(out.at(3, 2), Px{0, 0, 0, 0}, 0.0f);
    EXPECT_GT(out.at(4, 2)[3], 0.0f);
  }
}

TEST_P(Pass3Composite, PremultipliedWriteInHostLayout) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.backgroundMode = 3;  // the source shows through as the sheet
  const Image halftone(kW, kH);
  // Straight colour (0.8, 0.4, 0.2) at alpha 0.5, premultiplied.
  a.hostPixelLayout = 2;
  // The expected output equals the premultiplied source, which passes straight through as the
  // sheet.
  Image out = Run(a, halftone, Image(kW, kH, Px{0.4f, 0.2f, 0.1f, 0.5f}), halftone);
  ExpectPixelNear(out.at(6, 6), Px{0.4f, 0.2f, 0.1f, 0.5f}, 1e-6f);
  a.hostPixelLayout = 1;
  // Layout 1 is fed the same colour with the first and third lanes swapped relative to layout 2,
  // and again must come back unchanged.
  out = Run(a, halftone, Image(kW, kH, Px{0.1f, 0.2f, 0.4f, 0.5f}), halftone);
  ExpectPixelNear(out.at(6, 6), Px{0.1f, 0.2f, 0.4f, 0.5f}, 1e-6f);
}

TEST_P(Pass3Composite, TransparentBackgroundKeepsOnlyInk) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.backgroundMode = 2;
  Image out = Run(a, Image(kW, kH));
  // With backgroundMode 2 and nothing inked, the sheet is fully transparent zero.
  ExpectPixelNear(out.at(0, 0), Px{0, 0, 0, 0}, 0.0f);
  const Px half{0.5f, 0.0f, 0.0f, 0.0f};
  out = Run(a, Image(kW, kH, half));
  KalvPass3Args white = a;
  white.paperColorX = white.paperColorY = white.paperColorZ = 1.0f;
  const Rgb e = ExpectMultiply(white, half, Rgb{1, 1, 1});
  // The expected colour is the multiply result on white paper, premultiplied by alpha 0.5.
  ExpectPixelNear(out.at(0, 0), Px{e.r * 0.5f, e.g * 0.5f, e.b * 0.5f, 0.5f}, 1e-6f);
  // The half-covered result must be lighter than the cyan ink's first channel.
  EXPECT_GT(e.r, a.inkCx);  // lighter than the ink
}

TEST_P(Pass3Composite, DestinationBaseAndPitchAndWindowGuard) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  // The output window is four columns and two rows smaller than the frame.
  a.inOutputWindowWidth = kW - 4;
  a.inOutputWindowHeight = kH - 2;
  Image out = Run(a, Image(kW, kH));
  // The last pixel inside the window must be written opaque, while the first column and row beyond
  // it must still hold alpha -1.
  EXPECT_EQ(out.at(kW - 5, kH - 3)[3], 1.0f);
  EXPECT_EQ(out.at(kW - 4, 0)[3], -1.0f) << "wrote outside the output window";
  EXPECT_EQ(out.at(0, kH - 2)[3], -1.0f) << "wrote outside the output window";
}

INSTANTIATE_TEST_SUITE_P(Backends, Pass3Composite, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
