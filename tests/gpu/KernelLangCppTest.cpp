// The C++ flavour of the kernel dialect: vector operators, single-precision
// math, half buffers, and the generated entries. That the generated value
// records are the host blocks member for member is checked at compile time
// where the kernel source declares them.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

namespace K = KalvKernel;

namespace {

TEST(KernelLangCpp, VectorOperatorsWorkLaneByLane) {
  const K::float4 a = K::make_float4(1.0f, 2.0f, 3.0f, 4.0f);
  const K::float4 b = K::make_float4(0.5f, -1.0f, 2.0f, 8.0f);
  const K::float4 sum = a + b, diff = a - b, prod = a * b, quot = a / b;
  EXPECT_EQ(sum.x, 1.5f); EXPECT_EQ(sum.w, 12.0f);
  EXPECT_EQ(diff.y, 3.0f); EXPECT_EQ(prod.z, 6.0f); EXPECT_EQ(quot.w, 0.5f);
  const K::float2 s = 2.0f * K::make_float2(1.0f, -3.0f) - K::make_float2(0.5f, 0.5f) / 0.5f;
  EXPECT_EQ(s.x, 1.0f); EXPECT_EQ(s.y, -7.0f);
  const K::float3 n = -K::make_float3(1.0f, 0.0f, -2.0f);
  EXPECT_EQ(n.x, -1.0f); EXPECT_EQ(n.z, 2.0f);
  K::float4 acc = a;
  acc += b;
  acc *= 2.0f;
  EXPECT_EQ(acc.y, 2.0f);
  const K::int4 i = K::make_int4(1, 2, 3, 4) - K::make_int4(4, 3, 2, 1);
  EXPECT_EQ(i.x, -3); EXPECT_EQ(i.w, 3);
  const K::uint2 u = K::make_uint2(7u, 9u) / K::make_uint2(2u, 3u);
  EXPECT_EQ(u.x, 3u); EXPECT_EQ(u.y, 3u);
}

// Unqualified math in kernel code must resolve to float, never double.
TEST(KernelLangCpp, MathIsSinglePrecision) {
  using namespace KalvKernel;
  static_assert(std::is_same<decltype(floor(1.5f)), float>::value, "floor is float");
  static_assert(std::is_same<decltype(pow(2.0f, 0.5f)), float>::value, "pow is float");
  static_assert(std::is_same<decltype(atan2(1.0f, 2.0f)), float>::value, "atan2 is float");
  EXPECT_EQ(sin(1e4f), std::sin(1e4f));
  EXPECT_EQ(sqrt(2.0f), std::sqrt(2.0f));
  EXPECT_EQ(fmod(-5.5f, 2.0f), -1.5f);
  EXPECT_EQ(fmin(1.0f, -1.0f), -1.0f);
}

// Float buffers store float4 at index * 16; half buffers half4 at index * 8,
// rounded to nearest even.
TEST(KernelLangCpp, ReadAndWriteFloat4WithAndWithoutHalves) {
  K::float4 buf[4] = {};
  K::WriteFloat4(K::make_float4(0.1f, -2.0f, 65504.0f, 1e-7f), buf, 2, 0);
  EXPECT_EQ(K::ReadFloat4(buf, 2, 0).x, 0.1f);

  K::WriteFloat4(K::make_float4(1.0f, -0.5f, 65504.0f, 0.1f), buf, 1, 1);
  const K::float4 h = K::ReadFloat4(buf, 1, 1);
  EXPECT_EQ(h.x, 1.0f);
  EXPECT_EQ(h.y, -0.5f);
  EXPECT_EQ(h.z, 65504.0f);
  EXPECT_EQ(h.w, 0.0999755859375f);  // nearest half to 0.1
  // Pixel 1 of a half buffer occupies bytes 8..15, i.e. the upper half of float4 0.
  uint16_t raw[4];
  std::memcpy(raw, reinterpret_cast<const unsigned char*>(buf) + 8, sizeof raw);
  EXPECT_EQ(raw[0], 0x3c00u);
  EXPECT_EQ(raw[1], 0xb800u);
}

TEST(KernelLangCpp, HalfConversionEdgeCases) {
  EXPECT_EQ(K::KalvFloatToHalfBits(65520.0f), 0x7c00u);     // rounds up to infinity
  EXPECT_EQ(K::KalvFloatToHalfBits(65519.0f), 0x7bffu);     // stays the largest finite
  EXPECT_EQ(K::KalvFloatToHalfBits(5.9604645e-8f), 0x0001u);  // smallest subnormal
  EXPECT_EQ(K::KalvFloatToHalfBits(2.9802322e-8f), 0x0000u);  // halfway to zero: even
  EXPECT_EQ(K::KalvFloatToHalfBits(-0.0f), 0x8000u);
  EXPECT_EQ(K::KalvFloatToHalfBits(1.0009765625f), 0x3c01u);
  EXPECT_EQ(K::KalvFloatToHalfBits(1.00048828125f), 0x3c00u);  // tie goes to even
  EXPECT_EQ(K::KalvFloatToHalfBits(1.00146484375f), 0x3c02u);  // tie goes to even
  EXPECT_TRUE(std::isnan(K::KalvHalfBitsToFloat(K::KalvFloatToHalfBits(std::nanf("")))));
  EXPECT_EQ(K::KalvHalfBitsToFloat(0x0001u), 5.9604644775390625e-8f);
  EXPECT_EQ(K::KalvHalfBitsToFloat(0x7bffu), 65504.0f);
  EXPECT_EQ(K::KalvHalfBitsToFloat(0xfc00u), -std::numeric_limits<float>::infinity());
  for (uint32_t bits = 0; bits < 0x7c00u; ++bits)  // every finite half survives a round trip
    ASSERT_EQ(K::KalvFloatToHalfBits(K::KalvHalfBitsToFloat(uint16_t(bits))), bits);
}

// The entries the kernel source generates take Metal's binding: buffers
// first, then the value record; they run the rows they are given.
TEST(KernelLangCpp, GeneratedEntryRunsItsRowBand) {
  K::float4 src[4 * 3], dst[4 * 3];
  for (int i = 0; i < 12; ++i) {
    src[i] = K::make_float4(1.0f, 2.0f, 3.0f, 4.0f);
    dst[i] = K::make_float4(-1.0f, -1.0f, -1.0f, -1.0f);
  }
  K::KalvHaloKernelValues v{4, 4, 0, 4u, 3u, 1.0f, 0.0f, 1.0f};
  void* bindings[3] = {src, dst, &v};
  K::KalvHaloKernel(bindings, 16u, 1u, 2u);  // row 1 only, grid wider than the window
  for (int i = 0; i < 12; ++i) {
    const bool row1 = i / 4 == 1;
    EXPECT_NEAR(dst[i].z, row1 ? 3.0f : -1.0f, 1e-6f) << i;
  }
}

}  // namespace
