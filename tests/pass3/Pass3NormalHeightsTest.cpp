// The paper normal's four fractal heights share lattice hashes; they must be
// exactly the four separate fractal sums, on the C++ build of the kernels.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace KalvKernel;

// Deterministic pseudo-random floats in [0, 1).
struct Lcg {
  // Advances with 32-bit wraparound, so a given seed always yields the same sequence.
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    // Keeps the top 24 bits and divides by 2^24, which is exactly representable in a float, so
    // every value is below 1.
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

TEST(Pass3NormalHeights, EqualFourSeparateFractalSums) {
  Lcg rng{12345u};
  const float scales[] = {0.5f, 3.0f, 25.0f, 50.0f};
  const float sizes[] = {64.0f, 256.0f, 1920.0f, 3840.0f};
  int checked = 0;
  for (float crScale : scales)
    for (float size : sizes)
      for (int octaves = 0; octaves <= 7; ++octaves)
        for (int n = 0; n < 60; ++n) {
          // Coordinates span [-0.1, 1.1), so points just outside the unit square are checked too.
          const float ux = rng.Next() * 1.2f - 0.1f, uy = rng.Next() * 1.2f - 0.1f;
          // The offset is 1.5 pixels at the given size; for example, size 256 gives about 0.00586.
          const float eps = 1.5f / size;
          const float2 l = make_float2(ux - eps, uy) * crScale, r = make_float2(ux + eps, uy) * crScale;
          const float2 d = make_float2(ux, uy - eps) * crScale, u = make_float2(ux, uy + eps) * crScale;
          const float4 h = KalvP3FBMCross(l, r, d, u, octaves);
          // Equality is exact rather than near: sharing hashes must not change a single bit.
          ASSERT_EQ(h.x, KalvFBM(l, octaves)) << ux << "," << uy << " scale " << crScale << " oct " << octaves;
          ASSERT_EQ(h.y, KalvFBM(r, octaves)) << ux << "," << uy << " scale " << crScale << " oct " << octaves;
          ASSERT_EQ(h.z, KalvFBM(d, octaves)) << ux << "," << uy << " scale " << crScale << " oct " << octaves;
          ASSERT_EQ(h.w, KalvFBM(u, octaves)) << ux << "," << uy << " scale " << crScale << " oct " << octaves;
          ++checked;
        }
  // 4 scales × 4 sizes × 8 octave counts × 60 points = 7680 checks.
  EXPECT_EQ(checked, 4 * 4 * 8 * 60);
}

TEST(Pass3NormalHeights, FarApartPointsStillExact) {
  // Points several cells from the centre fall back to hashing every corner.
  const float2 c = make_float2(10.3f, -4.7f);
  // e = 0 makes all four points coincide. The larger offsets put them cells apart.
  for (float e : {0.0f, 0.2f, 1.0f, 2.5f, 7.0f}) {
    const float2 l = make_float2(c.x - e, c.y), r = make_float2(c.x + e, c.y);
    const float2 d = make_float2(c.x, c.y - e), u = make_float2(c.x, c.y + e);
    const float4 h = KalvP3FBMCross(l, r, d, u, 5);
    EXPECT_EQ(h.x, KalvFBM(l, 5));
    EXPECT_EQ(h.y, KalvFBM(r, 5));
    EXPECT_EQ(h.z, KalvFBM(d, 5));
    EXPECT_EQ(h.w, KalvFBM(u, 5));
  }
}

}  // namespace
