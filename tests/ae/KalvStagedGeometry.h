// Frames a staged renderer gets as a host renders previews and regions: the
// layer at a downsample factor (1/2 renders a world of half the size) and a
// region of that downsampled layer (worlds with an origin). Only the frame's
// geometry changes with them: the kernels see the downsampled layer as the
// whole frame and the world as a window at its origin, so a preview equals
// the runner's whole-frame render of the downsampled picture, and a region
// equals the same window of it away from the window's inner edges (whose
// neighbourhood reads a window clamps).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hosts/ae/KalvAeHost.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace stagedgeometry {

struct Case {
  const char* name;
  int layerWidth, layerHeight;  // the layer at full resolution
  PF_RationalScale downsampleX, downsampleY;
  int frameWidth, frameHeight;  // the downsampled layer, worked out by hand (sizes round up)
  int x, y, width, height;      // the world in the downsampled layer; width 0: all of it
};

// Previews and regions, each factor and rounding once.
inline std::vector<Case> Cases() {
  return {
      {"full resolution, whole layer", 128, 72, {1, 1}, {1, 1}, 128, 72, 0, 0, 0, 0},
      {"half-resolution preview", 256, 144, {1, 2}, {1, 2}, 128, 72, 0, 0, 0, 0},
      {"uneven factors: 1/2 across, 1/3 down", 256, 144, {1, 2}, {1, 3}, 128, 48, 0, 0, 0, 0},
      {"odd layer at 1/2 rounds up", 255, 143, {1, 2}, {1, 2}, 128, 72, 0, 0, 0, 0},
      {"factor 2/4 is a half", 256, 144, {2, 4}, {2, 4}, 128, 72, 0, 0, 0, 0},
      {"region at full resolution", 128, 72, {1, 1}, {1, 1}, 128, 72, 37, 21, 76, 45},
      {"region of a half-resolution preview", 256, 144, {1, 2}, {1, 2}, 128, 72, 29, 17, 80, 46},
      {"region of a 1/3 by 1/2 preview", 384, 144, {1, 3}, {1, 2}, 128, 72, 41, 9, 70, 54},
  };
}

// Premultiplied test values of the downsampled layer, B, G, R, A.
inline std::vector<float> Picture(int w, int h) {
  std::vector<float> bgra(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &bgra[(size_t(y) * w + x) * 4];
      const float a = (x * 3 + y) % 11 == 5 ? 0.0f : 0.4f + 0.6f * float((x * 5 + y * 3) % 13) / 12.0f;
      p[0] = a * float(x) / float(w - 1);
      p[1] = a * float(y) / float(h - 1);
      p[2] = a * (0.5f + 0.5f * std::sin(0.37f * float(x + 2 * y)));
      p[3] = a;
    }
  return bgra;
}

// The world's part of the picture into a 32-bit float ARGB world.
inline void FillWorld(KalvAeHost::HostWorld& world, const std::vector<float>& picture, int frameWidth, int x0,
                      int y0) {
  const PF_EffectWorld& w = *world.world();
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      const float* p = &picture[(size_t(y0 + y) * frameWidth + x0 + x) * 4];
      for (int c = 0; c < 4; ++c) std::memcpy(world.Row(y) + x * 16 + c * 4, &p[3 - c], 4);  // A, R, G, B
    }
}

// The runner's whole-frame render of the picture, B, G, R, A.
inline std::vector<float> RunnerFrame(const std::vector<float>& picture, int w, int h,
                                      const std::map<std::string, double>& look) {
  KalvotypeKernelParams_t params;
  EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h, 1), &params, look));
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
  EXPECT_TRUE(runner) << st.message;
  std::vector<float> out(picture.size(), kalvtest::kSentinel);
  if (runner) {
    st = runner->RenderFrame(params, {picture.data(), picture.size() / 4, w}, {out.data(), out.size() / 4, w});
    EXPECT_TRUE(st) << st.message;
  }
  return out;
}

// Pixels of the output world against the reference at the world's place in
// the frame; within margin of an edge of the world that is not an edge of the
// frame nothing is compared. A whole frame must be identical; a window may
// differ by float rounding (its coordinates go through its origin), within
// tolerance. Returns the pixels compared.
inline int ExpectWindowMatches(KalvAeHost::HostWorld& world, const std::vector<float>& reference, int frameWidth,
                               int frameHeight, int x0, int y0, int margin, float tolerance) {
  const PF_EffectWorld& w = *world.world();
  const int left = x0 > 0 ? margin : 0, top = y0 > 0 ? margin : 0;
  const int right = x0 + w.width < frameWidth ? w.width - margin : w.width;
  const int bottom = y0 + w.height < frameHeight ? w.height - margin : w.height;
  int compared = 0, mismatched = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const float* ref = &reference[(size_t(y0 + y) * frameWidth + x0 + x) * 4];
      for (int c = 0; c < 4; ++c) {
        float got;
        std::memcpy(&got, world.Row(y) + x * 16 + c * 4, 4);
        if (!(std::fabs(got - ref[3 - c]) <= tolerance) && ++mismatched <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " (frame " << x0 + x << "," << y0 + y << ") channel " << c
                        << ": " << got << " instead of " << ref[3 - c];
      }
      ++compared;
    }
  EXPECT_EQ(mismatched, 0);
  return compared;
}

}  // namespace stagedgeometry
