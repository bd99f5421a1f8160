// Renders of the test card through the pass runner on a chosen C++ kernel
// library, with every intermediate, and a bitwise comparison that names the
// first differing pixel: what the bit-identity tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tools/render/KalvTestCard.h"

namespace kalvtest {

// Names the look in failure messages and holds parameter overrides by parameter name.
// DefaultParams applies these on top of its defaults, so an empty map renders the default look.
struct Look {
  const char* name;
  std::map<std::string, double> overrides;
};

// A window of a full frame (the whole frame when they are equal).
struct Geometry {
  // The origin is the window's top-left pixel in the full frame. Nothing here clamps it, so the
  // origin plus the width or height must stay inside the full frame.
  const char* name;
  int width, height, fullWidth, fullHeight, originX, originY;
};
// GoogleTest uses this to print a parameter by its name instead of dumping the struct's bytes.
inline void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

// The halo vectors stay empty when the look has no halo, so two halo-off renders compare empty
// with empty.
struct PassOutputs {
  std::vector<float> pass1, pass2, haloH, haloV, output;
};

// EXPECT rather than ASSERT because this returns a value: a failed Create records the message and
// returns null, which callers then stop on with ASSERT_TRUE.
inline std::unique_ptr<KalvPassRunner> CppRunner(const std::string& library, unsigned threads) {
  KalvRunnerOptions options;
  options.kernelLibraryPath = library;
  options.threadCount = threads;
  KalvStatus st;
  auto runner = KalvPassRunner::Create(options, &st);
  EXPECT_TRUE(runner) << st.message;
  return runner;
}

// The test card of the full frame, cut to the window.
inline KalvFrame WindowCard(const Geometry& g) {
  // The card is made at full-frame size and then cut, so the window's pixels are exactly the full
  // frame's pixels at the same positions. Each row copies width × 4 floats (RGBA).
  const KalvFrame whole = KalvMakeTestCard(g.fullWidth, g.fullHeight);
  KalvFrame card(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    std::memcpy(card.pixel(0, y), whole.pixel(g.originX, g.originY + y), size_t(g.width) * 4 * sizeof(float));
  return card;
}

inline PassOutputs RenderLook(KalvPassRunner& runner, const Geometry& g, const Look& look, const KalvFrame& card) {
  // The layout carries the full size and the output origin, so the kernels work in full-frame
  // coordinates even though only the window is rendered.
  KalvImageLayout layout = WholeFrameLayout(g.width, g.height);
  layout.fullWidth = g.fullWidth;
  layout.fullHeight = g.fullHeight;
  layout.outputOriginX = g.originX;
  layout.outputOriginY = g.originY;
  KalvotypeKernelParams_t params{};
  EXPECT_TRUE(DefaultParams(layout, &params, look.overrides)) << look.name;
  PassOutputs r;
  // The output is filled with -1 so that any pixel the render leaves unwritten holds a value a
  // render would not produce.
  r.output.assign(card.rgba.size(), -1.0f);
  const size_t pixels = size_t(g.width) * g.height;
  const KalvStatus st =
      runner.RenderFrame(params, {card.rgba.data(), pixels, g.width}, {r.output.data(), pixels, g.width});
  EXPECT_TRUE(st) << look.name << ": " << st.message;
  EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::Pass1, &r.pass1));
  EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::Pass2, &r.pass2));
  // The halo intermediates are read only under this same threshold on both halo values.
  if (params.haloRadius > 0.001f && params.haloIntensity > 0.001f) {
    EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::HaloH, &r.haloH));
    EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::HaloV, &r.haloV));
  }
  return r;
}

// Compares with memcmp, not ==, so +0 and -0 count as different and NaNs with equal bits count as
// equal. Index i maps to pixel i/4 and lane i%4; for example, i = 10 is pixel 2, lane 2.
inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::string* where) {
  if (a.size() != b.size()) {
    *where = "sizes differ";
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      *where = "pixel " + std::to_string(i / 4) + " lane " + std::to_string(i % 4) + ": " + std::to_string(a[i]) +
               " vs " + std::to_string(b[i]);
      return false;
    }
  }
  return true;
}

// EXPECT keeps going after a failure, so one run reports the first differing pixel of every stage.
// `where` is overwritten only when a stage differs.
inline void ExpectSameBits(const PassOutputs& a, const PassOutputs& b, const char* look) {
  std::string where;
  EXPECT_TRUE(SameBits(a.pass1, b.pass1, &where)) << look << ", pass 1: " << where;
  EXPECT_TRUE(SameBits(a.pass2, b.pass2, &where)) << look << ", pass 2: " << where;
  EXPECT_TRUE(SameBits(a.haloH, b.haloH, &where)) << look << ", halo H: " << where;
  EXPECT_TRUE(SameBits(a.haloV, b.haloV, &where)) << look << ", halo V: " << where;
  EXPECT_TRUE(SameBits(a.output, b.output, &where)) << look << ", output: " << where;
}

}  // namespace kalvtest
