// The screens' own functions, called directly from the C++ build of the
// kernel source: the ordered matrix, the dot threshold and its radii, the dot
// metrics, the nearest-point search, the plate and grid transforms, specks.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include <cmath>

#include <gtest/gtest.h>

namespace K = KalvKernel;

namespace {

// The 8 x 8 matrix, rows y = 0..7, columns x = 0..7.
constexpr int kBayer[8][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21},     {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29},   {10, 11, 14, 15, 26, 27, 30, 31},
    {32, 33, 36, 37, 48, 49, 52, 53}, {34, 35, 38, 39, 50, 51, 54, 55},
    {40, 41, 44, 45, 56, 57, 60, 61}, {42, 43, 46, 47, 58, 59, 62, 63}};

// The matrix value is the table entry over 64, so it runs from 0 to 63/64; each entry interleaves
// the bits of x and y, x taking the lower bit of each pair, e.g. (3, 2): x = 011, y = 010 gives 1
// + 4 + 8 = 13, the entry of row 2, column 3.
TEST(ScreenMath, BayerMatrixIsThePlainBitInterleave) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(K::KalvBayer8Value(x, y), float(kBayer[y][x]) / 64.0f) << x << "," << y;
}

// Cells 24 either side of the origin cover three whole tiles on each side, so the pattern must
// repeat with period 8 on both axes, negative coordinates included.
TEST(ScreenMath, BayerTilesRunOnThroughNegativeCells) {
  for (int y = -24; y < 24; ++y)
    for (int x = -24; x < 24; ++x) {
      // C++ % keeps the sign of the dividend, so adding 8 and taking % 8 again maps e.g. -1 to 7
      // and -9 to 7.
      const int cx = ((x % 8) + 8) % 8, cy = ((y % 8) + 8) % 8;
      EXPECT_EQ(K::KalvBayer8Value(x, y), float(kBayer[cy][cx]) / 64.0f) << x << "," << y;
    }
  EXPECT_EQ(K::KalvBayer8Value(-1, 0), 21.0f / 64.0f);  // column 7 of row 0
  EXPECT_EQ(K::KalvBayer8Value(0, -1), 42.0f / 64.0f);  // row 7 of column 0
}

// With a hard edge a dot inks a sample exactly within
// (1 - sqrt(1 - a)) / (sqrt(3) x effI) of its feature point.
TEST(ScreenMath, HardEdgeDotRadiusFollowsTheTone) {
  // Each radius follows the formula with intensity 1.1, e.g. tone 0.5: effI = 1.1, (1 - 0.7071) /
  // (1.732 x 1.1) = 0.1537; tone 0.9: effI = 1.1 x (1 - 0.45 x 0.7407) = 0.7333, giving 0.5383.
  struct Case { float tone, radius; };
  for (const Case c : {Case{0.25f, 0.0703f}, Case{0.5f, 0.1537f}, Case{0.7f, 0.2374f}, Case{0.9f, 0.5383f}}) {
    // Distances 0.2% inside and outside the radius bracket the hard edge from both sides.
    EXPECT_EQ(K::KalvApplyThreshold(c.radius * 0.998f, c.tone, 1.0f, 1.1f, 0.0f), 1.0f) << c.tone;
    EXPECT_EQ(K::KalvApplyThreshold(c.radius * 1.002f, c.tone, 1.0f, 1.1f, 0.0f), 0.0f) << c.tone;
  }
}

// Independent evaluation of the threshold formula in double precision.
double ThresholdFormula(double dist, double tone, double factor, double intensity, double smoothness) {
  // The width is floored at 1e-9 so equal edges do not divide by zero.
  auto smooth = [](double e0, double e1, double x) {
    double t = (x - e0) / std::fmax(e1 - e0, 1e-9);
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    return t * t * (3.0 - 2.0 * t);
  };
  const double a = std::fmin(std::fmax(tone * factor, 0.0), 1.0);
  // Between coverage 0.7 and 1 the intensity shrinks toward 0.55 of itself, widening dark dots so
  // they can close the paper.
  const double effI = intensity * (1.0 + (0.55 - 1.0) * smooth(0.7, 1.0, a));
  // r is 1 on the feature point and reaches 0 at distance 1 / (effI x sqrt(3)).
  const double r = std::fmax(1.0 - dist * effI * std::sqrt(3.0), 0.0);
  // The tone needed to ink a sample: 0 on the feature point, 1 where r has reached 0.
  const double inverted = 1.0 - r * r;
  // Smoothness 0.3 gives a half-width of 0.036; below 1e-4 the edge is a hard step.
  const double sw = smoothness * smoothness * 0.4;
  const double th = sw < 1e-4 ? (a >= inverted ? 1.0 : 0.0) : smooth(inverted - sw, inverted + sw, a);
  // The pull reaches 1 at coverage 0.99, so the result is then 1 wherever the sample lies.
  const double floorPull = smooth(0.92, 0.99, a);
  return th + (1.0 - th) * floorPull;
}

TEST(ScreenMath, SoftThresholdMatchesTheFormula) {
  for (float smoothness : {0.3f, 0.6f, 1.0f})
    for (float tone : {0.0f, 0.1f, 0.5f, 0.8f, 0.95f, 1.0f})
      for (float factor : {0.5f, 1.0f, 2.0f})
        for (int i = 0; i <= 40; ++i) {
          const float dist = 0.02f * float(i);
          // 2e-5 absorbs the difference between the kernel's float arithmetic and the double
          // evaluation.
          EXPECT_NEAR(K::KalvApplyThreshold(dist, tone, factor, 1.1f, smoothness),
                      ThresholdFormula(dist, tone, factor, 1.1, smoothness), 2e-5)
              << dist << " " << tone << " " << factor << " " << smoothness;
        }
}

TEST(ScreenMath, ToneFromPointNineNineIsSolidEverywhere) {
  for (float dist : {0.0f, 0.3f, 0.9f, 2.5f}) {
    // At 0.99 the floor pull is 1, so even distance 2.5 inks fully.
    EXPECT_EQ(K::KalvApplyThreshold(dist, 0.99f, 1.0f, 1.1f, 0.3f), 1.0f);
    // 0.5 x 2 clamps to coverage 1, which is solid whatever the intensity.
    EXPECT_EQ(K::KalvApplyThreshold(dist, 0.5f, 2.0f, 3.0f, 0.0f), 1.0f);  // weight 2 reaches 1
  }
  // Between 0.92 and 0.99 coverage is pulled toward ink even far from dots.
  EXPECT_GT(K::KalvApplyThreshold(3.0f, 0.95f, 1.0f, 1.1f, 0.0f), 0.2f);
  // At distance 3 r is 0, the threshold is 1, and 0.9 lies below the pull's range, so nothing is
  // inked.
  EXPECT_EQ(K::KalvApplyThreshold(3.0f, 0.9f, 1.0f, 1.1f, 0.0f), 0.0f);
}

TEST(ScreenMath, ToneZeroInksOnlyOnTheFeaturePoint) {
  // On the point the threshold is 0, and a hard edge inks when the coverage is at or above it.
  EXPECT_EQ(K::KalvApplyThreshold(0.0f, 0.0f, 1.0f, 1.1f, 0.0f), 1.0f);
  EXPECT_EQ(K::KalvApplyThreshold(1e-3f, 0.0f, 1.0f, 1.1f, 0.0f), 0.0f);
  // With a soft edge the smoothstep from -sw to +sw is 0.5 at coverage 0.
  EXPECT_EQ(K::KalvApplyThreshold(0.0f, 0.0f, 1.0f, 1.1f, 0.3f), 0.5f);  // soft edge: half on the point
}

TEST(ScreenMath, DotMetrics) {
  const K::float2 d = K::make_float2(0.3f, -0.4f);
  // Shape 1 is the Euclidean length, shape 3 the sum of absolute parts (0.7), shape 4 the larger
  // absolute part (0.4).
  EXPECT_FLOAT_EQ(K::KalvCellDist(d, 1), 0.5f);
  EXPECT_FLOAT_EQ(K::KalvCellDist(d, 2), std::sqrt(0.09f + 0.36f));
  EXPECT_FLOAT_EQ(K::KalvCellDist(d, 3), 0.7f);
  EXPECT_FLOAT_EQ(K::KalvCellDist(d, 4), 0.4f);
  // Any shape outside 2 to 4 gives the shape-1 distance.
  for (int other : {0, 5, -1, 99}) EXPECT_EQ(K::KalvCellDist(d, other), K::KalvCellDist(d, 1)) << other;
}

// The nearest-point search against a brute-force search over a wide block.
TEST(ScreenMath, NearestFeaturePointIsTheTrueNearest) {
  for (int shape = 1; shape <= 4; ++shape)
    for (float randomness : {0.25f, 0.45f})
      for (int i = 0; i < 400; ++i) {
        // The samples walk from negative into positive cells on both axes.
        const K::float2 p = K::make_float2(-7.3f + 0.137f * float(i), 3.1f - 0.071f * float(i));
        const K::float3 got = K::KalvVoronoiCell(p, shape, randomness);
        float best = 1e9f;
        // Brute force over the 7 x 7 cells around the sample's cell, each point being its cell
        // corner plus a randomness-weighted blend of 0.5 and the cell's hash.
        for (int cy = -3; cy <= 3; ++cy)
          for (int cx = -3; cx <= 3; ++cx) {
            const float ix = std::floor(p.x) + float(cx), iy = std::floor(p.y) + float(cy);
            const K::float2 h = K::KalvHash2(K::make_float2(ix, iy));
            const K::float2 c = K::make_float2(ix + K::KalvMix(0.5f, h.x, randomness),
                                               iy + K::KalvMix(0.5f, h.y, randomness));
            best = std::fmin(best, K::KalvCellDist(K::make_float2(p.x - c.x, p.y - c.y), shape));
          }
        // Exact equality: the search must find the same point with the same arithmetic; got.y and
        // got.z give that point's position.
        EXPECT_EQ(got.x, best) << shape << " " << p.x << "," << p.y;
        EXPECT_EQ(K::KalvCellDist(K::make_float2(p.x - got.y, p.y - got.z), shape), got.x);
      }
}

TEST(ScreenMath, GridTransformRoundTrips) {
  const float resW = 256.0f, resH = 144.0f;
  struct Geo { float rot, skew, angle, offX, offY, aspect; };
  for (const Geo g : {Geo{0.0f, 0.0f, 0.2618f, 0.0f, 0.0f, 1.0f}, Geo{0.05f, 0.0f, 1.309f, 3.0f, -2.5f, 1.0f},
                      Geo{0.0f, 0.1f, 0.7854f, -15.0f, 8.25f, 0.5f}, Geo{-0.2f, -0.05f, -2.0f, 1.0f, 1.0f, 2.0f}})
    for (float u : {0.0f, 0.31f, 0.77f, 1.0f}) {
      const K::float2 uv = K::make_float2(u, 1.0f - 0.6f * u);
      // Four geometries, including a negative angle, offsets and aspects 0.5 and 2, must map to
      // the grid and back within 2e-5.
      const K::float2 grid =
          K::KalvComputeGridPos(uv, g.rot, g.skew, g.angle, g.offX, g.offY, 37.0f, g.aspect, resW, resH);
      const K::float2 back =
          K::KalvGridToUV(grid, g.rot, g.skew, g.angle, g.offX, g.offY, 37.0f, g.aspect, resW, resH);
      EXPECT_NEAR(back.x, uv.x, 2e-5f);
      EXPECT_NEAR(back.y, uv.y, 2e-5f);
    }
}

TEST(ScreenMath, GridCellsAreSquareInPixelsAndScaleWithFrequency) {
  const float resW = 320.0f, resH = 180.0f, freq = 18.0f;  // 10 pixel cells
  const K::float2 a = K::KalvComputeGridPos(K::make_float2(0.5f, 0.5f), 0, 0, 0, 0, 0, freq, 1.0f, resW, resH);
  const K::float2 b = K::KalvComputeGridPos(K::make_float2(0.5f + 10.0f / resW, 0.5f + 10.0f / resH), 0, 0, 0,
                                            0, 0, freq, 1.0f, resW, resH);
  // A 10-pixel step in both axes moves one grid unit in each, although the frame is 320 x 180.
  EXPECT_NEAR(b.x - a.x, 1.0f, 1e-4f);
  EXPECT_NEAR(b.y - a.y, 1.0f, 1e-4f);
  // Aspect stretches grid y; values at or below 0.01 act as 0.01.
  const K::float2 s = K::KalvComputeGridPos(K::make_float2(0.5f, 0.5f), 0, 0, 0, 0, 0, freq, 2.0f, resW, resH);
  EXPECT_FLOAT_EQ(s.y, 2.0f * a.y);
  for (float low : {0.01f, 0.0f, -1.0f, 0.005f}) {
    const K::float2 l = K::KalvComputeGridPos(K::make_float2(0.5f, 0.5f), 0, 0, 0, 0, 0, freq, low, resW, resH);
    // Aspects 0, -1 and 0.005 give the same grid y as 0.01.
    EXPECT_FLOAT_EQ(l.y, a.y * 0.01f) << low;
  }
}

TEST(ScreenMath, PlateTransformSkipsOnlyWhenRotationAndSkewAreZero) {
  const K::float2 uv = K::make_float2(0.2f, 0.9f);
  const K::float2 same = K::KalvApplyPlateXform(uv, 0.0f, 0.0f, 256.0f, 144.0f);
  // Zero rotation and skew return the input bits unchanged.
  EXPECT_EQ(same.x, uv.x);
  EXPECT_EQ(same.y, uv.y);
  // Skew first, then rotation, about the frame centre in pixels.
  const K::float2 skewed = K::KalvApplyPlateXform(uv, 0.0f, 0.5f, 256.0f, 144.0f);
  // The y offset from the centre is 0.4 x 144 = 57.6 pixels; skew 0.5 moves x by 28.8 pixels,
  // 0.1125 in uv.
  EXPECT_NEAR(skewed.x, 0.2f + (0.4f * 144.0f * 0.5f) / 256.0f, 1e-6f);
  EXPECT_NEAR(skewed.y, 0.9f, 1e-6f);
  const K::float2 turned = K::KalvApplyPlateXform(uv, 1.5707963f, 0.0f, 256.0f, 144.0f);
  // A quarter turn takes the pixel offset (-76.8, 57.6) to (-57.6, -76.8), i.e. uv (0.275,
  // 0.0667).
  EXPECT_NEAR(turned.x, 0.5f - (0.4f * 144.0f) / 256.0f, 1e-5f);
  EXPECT_NEAR(turned.y, 0.5f + (-0.3f * 256.0f) / 144.0f, 1e-5f);
  const K::float2 back = K::KalvApplyPlateXformInverse(K::KalvApplyPlateXform(uv, 0.3f, -0.2f, 256.0f, 144.0f),
                                                       0.3f, -0.2f, 256.0f, 144.0f);
  EXPECT_NEAR(back.x, uv.x, 1e-6f);
  EXPECT_NEAR(back.y, uv.y, 1e-6f);
}

TEST(ScreenMath, SpecksNeedAnAmountAboveFiveEighths) {
  // At 200 sample points, amounts up to 0.625, negatives included, give zero in all four lanes.
  for (float amount : {0.0f, -1.0f, 0.1f, 0.6f, 0.625f})
    for (int i = 0; i < 200; ++i) {
      const K::float4 s = K::KalvComputeSpecks(K::make_float2(0.013f * float(i), 0.7f - 0.003f * float(i)),
                                               amount, 37.0f, 0.25f);
      EXPECT_EQ(s.x + s.y + s.z + s.w, 0.0f) << amount;
    }
  // At full strength noise above 0.6 erodes the plates: some specks appear.
  float most = 0.0f;
  // Lane x must stay at or above 0 and lane w at or below 1 at each of 2000 points.
  for (int i = 0; i < 2000; ++i) {
    const K::float4 s = K::KalvComputeSpecks(K::make_float2(0.0131f * float(i), 0.377f * float(i % 7)), 1.0f,
                                             60.0f, 0.0f);
    most = std::fmax(most, std::fmax(std::fmax(s.x, s.y), std::fmax(s.z, s.w)));
    EXPECT_GE(s.x, 0.0f);
    EXPECT_LE(s.w, 1.0f);
  }
  // At least one lane somewhere must exceed 0.5, so full strength does make specks.
  EXPECT_GT(most, 0.5f);
}

}  // namespace
