// The macOS staged renderer's own pieces, in process: each world depth's
// conversion to and from the float staging (8-bit over 255, 16-bit over 32768,
// float as it is; integer depths clamp, round half away from zero and write
// NaN as 0), and the error words of Metal failure texts.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ae/mac/StagedMetalRenderer.h"

namespace {

struct World {
  std::vector<uint8_t> bytes;
  PF_EffectWorld world{};
  World(int width, int height, int bytesPerPixel) : bytes(size_t(width) * height * bytesPerPixel, 0xAB) {
    world.data = bytes.data();
    world.width = width;
    world.height = height;
    world.rowbytes = width * bytesPerPixel;
  }
};

TEST(StagedMetalPixels, EightBitPixelStagesAndComesBack) {
  World w(1, 1, 4);
  const uint8_t argb[4] = {255, 128, 0, 64};
  std::memcpy(w.bytes.data(), argb, 4);
  float staged[4];
  CopyWorldToStaging(&w.world, 1, 1, kMacStaged8, staged);
  EXPECT_FLOAT_EQ(staged[0], 0.2509804f);  // B
  EXPECT_FLOAT_EQ(staged[1], 0.0f);        // G
  EXPECT_FLOAT_EQ(staged[2], 0.5019608f);  // R
  EXPECT_FLOAT_EQ(staged[3], 1.0f);        // A
  std::memset(w.bytes.data(), 0xAB, 4);
  CopyStagingToWorld(staged, 1, 1, kMacStaged8, &w.world);
  EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()), std::vector<uint8_t>(argb, argb + 4));
}

// Out-of-range and NaN outputs per depth; float worlds keep them.
TEST(StagedMetalPixels, OutputValuesPerDepth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    double want8, want16, wantFloat;
  };
  const Case cases[] = {
      {1.7f, 255, 32768, 1.7},  {-0.2f, 0, 0, -0.2}, {1.0f, 255, 32768, 1.0},
      {0.5f, 128, 16384, 0.5},  {nan, 0, 0, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const float staged[4] = {c.value, c.value, c.value, c.value};
    World w8(1, 1, 4), w16(1, 1, 8), w32(1, 1, 16);
    CopyStagingToWorld(staged, 1, 1, kMacStaged8, &w8.world);
    CopyStagingToWorld(staged, 1, 1, kMacStaged16, &w16.world);
    CopyStagingToWorld(staged, 1, 1, kMacStaged32f, &w32.world);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(w8.bytes[ch], c.want8);
      uint16_t v16;
      std::memcpy(&v16, w16.bytes.data() + 2 * ch, 2);
      EXPECT_EQ(v16, c.want16);
      float v32;
      std::memcpy(&v32, w32.bytes.data() + 4 * ch, 4);
      if (std::isnan(c.wantFloat))
        EXPECT_TRUE(std::isnan(v32));
      else
        EXPECT_EQ(v32, float(c.wantFloat));
    }
  }
}

// Worlds are A, R, G, B in memory, staging B, G, R, A; 16-bit white is 32768.
TEST(StagedMetalPixels, ChannelOrderAndSixteenBitScale) {
  World w16(2, 1, 8);
  const uint16_t argb[8] = {32768, 16384, 8192, 0, 1, 2, 3, 4};
  std::memcpy(w16.bytes.data(), argb, sizeof argb);
  float staged[8];
  CopyWorldToStaging(&w16.world, 2, 1, kMacStaged16, staged);
  EXPECT_EQ(staged[0], 0.0f);
  EXPECT_EQ(staged[1], 0.25f);
  EXPECT_EQ(staged[2], 0.5f);
  EXPECT_EQ(staged[3], 1.0f);
  EXPECT_FLOAT_EQ(staged[4], 4.0f / 32768.0f);
  World f(1, 1, 16);
  const float argbF[4] = {0.25f, 2.0f, -1.0f, 0.5f};
  std::memcpy(f.bytes.data(), argbF, 16);
  CopyWorldToStaging(&f.world, 1, 1, kMacStaged32f, staged);
  EXPECT_EQ(std::vector<float>(staged, staged + 4), (std::vector<float>{0.5f, -1.0f, 2.0f, 0.25f}));
  World p(1, 1, 16);  // Premiere's float BGRA is copied as it is
  std::memcpy(p.bytes.data(), argbF, 16);
  CopyWorldToStaging(&p.world, 1, 1, kMacStagedPremiere, staged);
  EXPECT_EQ(std::vector<float>(staged, staged + 4), (std::vector<float>{0.25f, 2.0f, -1.0f, 0.5f}));
}

// A negative row-bytes world (bottom-up) walks upwards; nothing is written
// for an empty frame.
TEST(StagedMetalPixels, NegativeRowBytesAndEmptyFrames) {
  World w(1, 2, 4);
  const uint8_t rows[8] = {255, 10, 20, 30, 255, 40, 50, 60};
  std::memcpy(w.bytes.data(), rows, 8);
  w.world.data = w.bytes.data() + 4;  // the last row first
  w.world.rowbytes = -4;
  float staged[8];
  CopyWorldToStaging(&w.world, 1, 2, kMacStaged8, staged);
  EXPECT_FLOAT_EQ(staged[0], 60 * 0.003921569f);
  EXPECT_FLOAT_EQ(staged[4], 30 * 0.003921569f);
  World empty(1, 1, 4);
  const float one[4] = {1, 1, 1, 1};
  CopyStagingToWorld(one, 0, 1, kMacStaged8, &empty.world);
  CopyStagingToWorld(one, 1, 0, kMacStaged8, &empty.world);
  EXPECT_EQ(empty.bytes, std::vector<uint8_t>(4, 0xAB));
  EXPECT_EQ(MacStagedBytesPerPixel(4), 0u);
  EXPECT_EQ(MacStagedBytesPerPixel(-1), 0u);
  EXPECT_EQ(MacStagedBytesPerPixel(kMacStaged16), 8u);
}

TEST(StagedMetalPixels, ErrorWordsAreCaseSensitive) {
  struct Case {
    const char* message;
    PF_Err error;
  };
  const Case cases[] = {
      {nullptr, 512},
      {"", 512},
      {"Metal staged render: failed to allocate cached buffers", 4},
      {"Metal: newBufferWithBytes failed for Pass1 values (size=176)", 4},
      {"out of memory", 4},
      {"Memory exhausted", 512},
      {"Allocate failed", 512},
      {"Metal sequence command buffer error: GPU hang", 512},
  };
  for (const Case& c : cases) EXPECT_EQ(MetalErrorToPfErr(c.message), c.error) << (c.message ? c.message : "null");
}

}  // namespace
