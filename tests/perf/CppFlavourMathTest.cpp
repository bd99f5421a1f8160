// The C++ flavour's own forms of the math built-ins: fmin/fmax follow the
// kernels' rule for equal values and NaNs, to the bit, at every optimisation
// level; sin and cos answered from the per-call memo give the C library's
// bits (first calls, repeats, slot collisions and the memo's empty key).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#define KALV_FLAVOUR_CPP 1
#include "platform/gpu/KalvKernelLang.h"

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// The rule: of two ordered values that compare equal the first wins; a quiet
// NaN is ignored (of two, the second wins); with a signalling NaN the result
// is the first NaN operand made quiet.
struct MinMaxCase {
  uint32_t a, b, min, max;
};
constexpr MinMaxCase kMinMaxCases[] = {
    // Signed zeros: the first operand, whichever sign it has.
    {0x00000000u, 0x80000000u, 0x00000000u, 0x00000000u},
    {0x80000000u, 0x00000000u, 0x80000000u, 0x80000000u},
    {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},
    // Ordered values, infinities, subnormals, the largest finite value.
    {0x3f800000u, 0xbf800000u, 0xbf800000u, 0x3f800000u},
    {0xff800000u, 0x7f800000u, 0xff800000u, 0x7f800000u},
    {0x7f800000u, 0x7f7fffffu, 0x7f7fffffu, 0x7f800000u},
    {0x00000001u, 0x80000001u, 0x80000001u, 0x00000001u},
    {0x80000000u, 0x00000001u, 0x80000000u, 0x00000001u},
    // A quiet NaN, either sign, any payload, is ignored.
    {0x3f800000u, 0x7fc00000u, 0x3f800000u, 0x3f800000u},
    {0xffc00000u, 0xbf800000u, 0xbf800000u, 0xbf800000u},
    {0x7fc12345u, 0x80000000u, 0x80000000u, 0x80000000u},
    {0xff800000u, 0x7fc12345u, 0xff800000u, 0xff800000u},
    // Two quiet NaNs: the second.
    {0x7fc00000u, 0xffc00000u, 0xffc00000u, 0xffc00000u},
    {0xffc00000u, 0x7fc12345u, 0x7fc12345u, 0x7fc12345u},
    // A signalling NaN: the first NaN operand, quiet, payload and sign kept.
    {0x7f800001u, 0x3f800000u, 0x7fc00001u, 0x7fc00001u},
    {0x00000000u, 0xff800001u, 0xffc00001u, 0xffc00001u},
    {0x7fa5a5a5u, 0x7fc12345u, 0x7fe5a5a5u, 0x7fe5a5a5u},
    {0x7fc12345u, 0x7fa5a5a5u, 0x7fc12345u, 0x7fc12345u},
    {0xff800001u, 0x7f800001u, 0xffc00001u, 0xffc00001u},
    {0x7f800000u, 0x7fa5a5a5u, 0x7fe5a5a5u, 0x7fe5a5a5u},
};

TEST(CppFlavourMath, MinAndMaxFollowTheKernelRuleForEqualValuesAndNaNs) {
  for (const MinMaxCase& c : kMinMaxCases) {
    // volatile: the operands must reach the functions at run time, not be
    // folded by the compiler.
    volatile float x = FromBits(c.a), y = FromBits(c.b);
    EXPECT_EQ(Bits(KalvKernel::fmin(x, y)), c.min) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(Bits(KalvKernel::fmax(x, y)), c.max) << std::hex << c.a << " " << c.b;
  }
}

TEST(CppFlavourMath, MemoisedSineAndCosineReturnTheLibraryBits) {
  // Hash-like arguments (large, repeated), small angles, the memo's empty
  // key, and a run long enough that many arguments share a slot.
  std::vector<float> args;
  for (int i = 0; i < 20000; ++i) args.push_back(127.1f * float(i % 700) + 311.7f * float(i / 700));
  for (int i = 0; i < 200; ++i) args.push_back(0.001f * float(i) - 0.1f);
  args.push_back(FromBits(KalvKernel::KalvCppCallMemo::kEmptyKey));
  args.push_back(-0.0f);
  args.push_back(0.0f);
  auto memo = std::make_unique<KalvKernel::KalvCppCallMemo>();
  {
    KalvKernel::KalvCppCallMemoScope scope(memo.get());
    for (int pass = 0; pass < 2; ++pass) {
      for (float x : args) {
        ASSERT_EQ(Bits(std::sin(x)), Bits(KalvKernel::sin(x))) << x;
        ASSERT_EQ(Bits(std::cos(x)), Bits(KalvKernel::cos(x))) << x;
      }
    }
  }
  // Outside a kernel call there is no memo and the library answers.
  EXPECT_EQ(KalvKernel::tKalvCallMemo, nullptr);
  EXPECT_EQ(Bits(std::sin(1234.5f)), Bits(KalvKernel::sin(1234.5f)));
}

}  // namespace
