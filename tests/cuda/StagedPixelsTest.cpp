// Host frames into and out of the staged float BGRA format, and the
// full-frame extent under downsampling.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ae/gpu/StagedPixels.h"

namespace {

// One pixel through a 1 x 1 frame.
std::vector<float> In(StagedFormat format, const void* pixel) {
  unsigned char buffer[16];
  std::memcpy(buffer, pixel, StagedBytesPerPixel(format));
  std::vector<float> staged(4);
  StageFrameIn(format, {buffer, 16, 1, 1}, staged.data());
  return staged;
}
template <typename Channel>
std::vector<Channel> Out(StagedFormat format, std::vector<float> bgra) {
  std::vector<Channel> argb(4);
  StageFrameOut(format, bgra.data(), {reinterpret_cast<unsigned char*>(argb.data()), 16, 1, 1});
  return argb;
}

TEST(StagedPixels, ChannelsAreReorderedAndScaled) {
  const uint8_t argb8[4] = {255, 0, 128, 51};
  EXPECT_EQ(In(StagedFormat::Argb8, argb8),
            (std::vector<float>{51 * 0.003921569f, 128 * 0.003921569f, 0.0f, 255 * 0.003921569f}));
  const uint16_t argb16[4] = {32768, 16384, 1, 0};
  EXPECT_EQ(In(StagedFormat::Argb16, argb16), (std::vector<float>{0.0f, 1.0f / 32768, 0.5f, 1.0f}));
  const float argb32[4] = {0.5f, 1.7f, -0.2f, 3.0f};
  EXPECT_EQ(In(StagedFormat::Argb32f, argb32), (std::vector<float>{3.0f, -0.2f, 1.7f, 0.5f}));
  const float bgra[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(In(StagedFormat::PremiereRaw, bgra), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

// Back to the host: clamped and rounded half away from zero for integers,
// untouched for float.
TEST(StagedPixels, ResultsAreClampedAndRoundedForIntegerWorlds) {
  struct Case { float staged; uint8_t u8; uint16_t u16; };
  const Case cases[] = {
      {1.7f, 255, 32768}, {-0.2f, 0, 0}, {1.0f, 255, 32768}, {0.0f, 0, 0},
      {127.5f / 255.0f, 128, 16384},   // exactly half-way in 8 bits: up
      {126.5f / 255.0f, 127, 16255},   // half-way in 8 bits again: 126.5 -> 127
      {0.5f / 32768.0f, 0, 1},         // half-way in 16 bits: up
      {2.5f / 32768.0f, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    // B, G, R, A = staged, 0, 0, 1: alpha lands first in host order.
    EXPECT_EQ(Out<uint8_t>(StagedFormat::Argb8, {c.staged, 0, 0, 1}), (std::vector<uint8_t>{255, 0, 0, c.u8}));
    EXPECT_EQ(Out<uint16_t>(StagedFormat::Argb16, {c.staged, 0, 0, 1}),
              (std::vector<uint16_t>{32768, 0, 0, c.u16}));
    EXPECT_EQ(Out<float>(StagedFormat::Argb32f, {c.staged, 0, 0, 1}), (std::vector<float>{1, 0, 0, c.staged}));
  }
}

// Every host value survives the trip in and out.
TEST(StagedPixels, EveryIntegerValueRoundTrips) {
  for (int v = 0; v <= 255; ++v) {
    const uint8_t px[4] = {uint8_t(v), uint8_t(v), uint8_t(255 - v), uint8_t(v)};
    EXPECT_EQ(Out<uint8_t>(StagedFormat::Argb8, In(StagedFormat::Argb8, px)),
              (std::vector<uint8_t>(px, px + 4))) << v;
  }
  for (int v = 0; v <= 32768; ++v) {
    const uint16_t px[4] = {uint16_t(v), uint16_t(32768 - v), uint16_t(v), uint16_t(v)};
    ASSERT_EQ(Out<uint16_t>(StagedFormat::Argb16, In(StagedFormat::Argb16, px)),
              (std::vector<uint16_t>(px, px + 4))) << v;
  }
}

// Padded and upward-walking rows: staged rows stay in host row order and
// the padding of the output keeps its bytes.
TEST(StagedPixels, PaddedAndNegativeRowBytes) {
  const int w = 3, h = 4, bpp = 4, pad = 5;
  const int stride = w * bpp + pad;
  for (bool upward : {false, true}) {
    SCOPED_TRACE(upward ? "negative row bytes" : "padded row bytes");
    std::vector<uint8_t> src(size_t(stride) * h, 0xEE), dst(size_t(stride) * h, 0xCD);
    // Row i lives at base + i * rowBytes: with negative row bytes the base is the last row in memory.
    const int rowBytes = upward ? -stride : stride;
    uint8_t* srcBase = upward ? &src[size_t(stride) * (h - 1)] : src.data();
    uint8_t* dstBase = upward ? &dst[size_t(stride) * (h - 1)] : dst.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = srcBase + ptrdiff_t(y) * rowBytes + x * bpp;
        p[0] = 255; p[1] = uint8_t(10 * y); p[2] = uint8_t(x); p[3] = uint8_t(x + y);
      }
    std::vector<float> staged(size_t(w) * h * 4);
    StageFrameIn(StagedFormat::Argb8, {srcBase, rowBytes, w, h}, staged.data());
    for (int y = 0; y < h; ++y)  // staged row y is host row y; G = 10 y
      EXPECT_EQ(staged[(size_t(y) * w + 1) * 4 + 2], float(10 * y) * 0.003921569f) << y;
    StageFrameOut(StagedFormat::Argb8, staged.data(), {dstBase, rowBytes, w, h});
    for (size_t i = 0; i < dst.size(); ++i) {
      const bool padding = int(i % stride) >= w * bpp;
      EXPECT_EQ(dst[i], padding ? 0xCD : src[i]) << i;
    }
  }
}

TEST(StagedPixels, FullExtentUnderDownsampling) {
  struct Case { int32_t size; int32_t num; uint32_t den; int32_t want; };
  const Case cases[] = {
      {1921, 1, 2, 961},  // rounded up
      {1920, 1, 1, 1920},
      {1000, 1, 3, 334},
      {1000, 2, 1, 2000},
      {0, 1, 1, 0},
      {-5, 1, 1, 0},
      {1920, 0, 2, 1920},  // numerator not positive: the layer size
      {1920, -1, 2, 1920},
      {1920, 1, 0, 1920},  // denominator 0: the layer size
      {INT_MAX, 2, 1, INT_MAX},  // clamped
      {INT_MAX, INT_MAX, 1, INT_MAX},
      {INT_MAX, INT_MAX, UINT32_MAX, int32_t((uint64_t(INT_MAX) * INT_MAX + UINT32_MAX - 1) / UINT32_MAX)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StagedFullExtent(c.size, c.num, c.den), c.want) << c.size << " " << c.num << "/" << c.den;
}

}  // namespace

namespace {

// Back to integers the result is lroundf's for every staged value, the ones
// just below each half-way point included.
TEST(StagedPixels, RoundingAgreesWithLroundf) {
  std::vector<float> values;
  for (int code = 0; code <= 32768; ++code)
    for (float scale : {255.0f, 32768.0f}) {
      const float halfway = (float(code) + 0.5f) / scale;
      values.push_back(halfway);
      values.push_back(std::nextafter(halfway, 0.0f));
      values.push_back(std::nextafter(halfway, 2.0f));
    }
  values.push_back(0.49999997f / 255.0f);
  for (float v : values) {
    const std::vector<float> staged = {v, v, v, v};
    uint8_t argb8[4];
    uint16_t argb16[4];
    StageFrameOut(StagedFormat::Argb8, staged.data(), {argb8, 4, 1, 1});
    StageFrameOut(StagedFormat::Argb16, staged.data(), {reinterpret_cast<unsigned char*>(argb16), 8, 1, 1});
    const float c = std::min(std::max(v, 0.0f), 1.0f);
    ASSERT_EQ(argb8[1], std::lroundf(c * 255.0f)) << v;
    ASSERT_EQ(argb16[1], std::lroundf(c * 32768.0f)) << v;
  }
}

}  // namespace
