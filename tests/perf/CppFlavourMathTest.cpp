// The C++ flavour's own forms of the math built-ins give the C library's
// results to the bit: fmin/fmax written out (signed zeros, quiet and
// signalling NaNs included), and sin/cos answered from the per-call memo
// (first calls, repeats, slot collisions and the memo's empty key).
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

// Signed zeros, ones, infinities, quiet and signalling NaNs of both signs
// and with payloads, subnormals, the largest finite value.
const std::vector<uint32_t> kSpecials = {0x00000000u, 0x80000000u, 0x3f800000u, 0xbf800000u, 0x7f800000u,
                                         0xff800000u, 0x7fc00000u, 0xffc00000u, 0x7fc12345u, 0x7f800001u,
                                         0xff800001u, 0x7fa5a5a5u, 0x00000001u, 0x80000001u, 0x7f7fffffu};

TEST(CppFlavourMath, MinAndMaxMatchTheCLibraryOnEveryPairOfSpecialValues) {
  for (uint32_t a : kSpecials) {
    for (uint32_t b : kSpecials) {
      // volatile: the library call must not be folded at compile time.
      volatile float x = FromBits(a), y = FromBits(b);
      EXPECT_EQ(Bits(std::fmin(float(x), float(y))), Bits(KalvKernel::fmin(x, y))) << std::hex << a << " " << b;
      EXPECT_EQ(Bits(std::fmax(float(x), float(y))), Bits(KalvKernel::fmax(x, y))) << std::hex << a << " " << b;
    }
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
