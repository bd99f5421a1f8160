// Helpers of the screen tests: default Pass 2 values, hand-made pass-1
// buffers (flat tones, edges, ramps), windows cut out of whole frames, and
// running Pass 2 alone through the pass runner.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/KalvPassArgs.h"
#include "core/KalvotypeConstants.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace p2test {

using kalvtest::Image;

// Pass 2 values of the catalogue defaults for a whole frame of w x h.
inline KalvPass2Args DefaultArgs(int w, int h) {
  KalvotypeKernelParams_t params{};
  EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params));
  KalvPass2Args args{};
  KalvBuildPass2Args(&params, w, w, unsigned(w), unsigned(h), &args);
  return args;
}

// Defaults without the stages that would hide a structural fact: no specks,
// no blur of the tone reads, no distortion, neutral weights.
inline KalvPass2Args PlainArgs(int w, int h, int screenType) {
  KalvPass2Args a = DefaultArgs(w, h);
  a.screenType = screenType;
  a.specksAmount = 0.0f;
  a.softness = 0.0f;
  a.distortion = 0.0f;
  a.halftoneIntensity = 1.0f;
  a.factorC = a.factorM = a.factorY = a.factorK = 1.0f;
  return a;
}

// The window (x0, y0, w, h) of the frame described by full: size, origin and
// pitches change, the full size stays.
inline KalvPass2Args WindowArgs(KalvPass2Args full, int x0, int y0, int w, int h) {
  full.inFullWidth = full.inWidth;
  full.inFullHeight = full.inHeight;
  full.inWidth = unsigned(w);
  full.inHeight = unsigned(h);
  full.inSrcPitch = w;
  full.inDstPitch = w;
  full.inOutputOriginX = x0;
  full.inOutputOriginY = y0;
  return full;
}

// A pass-1 buffer whose pixel (x, y) holds tones(x, y) in all four lanes.
inline Image ToneImage(int w, int h, const std::function<std::array<float, 4>(int, int)>& tones) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto t = tones(x, y);
      img.Set(x, y, t[0], t[1], t[2], t[3]);
    }
  return img;
}

inline Image FlatTones(int w, int h, float c, float m, float y, float k) {
  return ToneImage(w, h, [=](int, int) { return std::array<float, 4>{c, m, y, k}; });
}

// Structured tones: a bright disc, a hard vertical edge and a horizontal ramp,
// different per lane, so blurs, windows and plate shifts all show.
inline Image StructuredTones(int w, int h) {
  return ToneImage(w, h, [=](int x, int y) {
    const float dx = float(x) - 0.35f * float(w), dy = float(y) - 0.5f * float(h);
    const float disc = (dx * dx + dy * dy < 0.09f * float(h) * float(h)) ? 0.85f : 0.15f;
    const float edge = (x >= w / 2) ? 0.7f : 0.2f;
    const float ramp = float(x) / float(w);
    const float rings = 0.5f + 0.4f * std::sin(0.15f * float(x + 2 * y));
    return std::array<float, 4>{disc, edge, ramp, rings};
  });
}

// The part (x0, y0, w, h) of an image.
inline Image Crop(const Image& src, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = src.At(x0 + x, y0 + y);
      out.Set(x, y, p[0], p[1], p[2], p[3]);
    }
  return out;
}

inline Image RunPass2(KalvPassRunner& runner, const KalvPass2Args& args, const Image& src) {
  Image dst(int(args.inWidth), int(args.inHeight), args.inDstPitch, kalvtest::kSentinel);
  const KalvStatus st = runner.RunPass2(args, src.In(), dst.Out());
  EXPECT_TRUE(st.ok) << st.message;
  return dst;
}

inline double MeanLane(const Image& img, int lane) {
  double sum = 0.0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) sum += img.At(x, y)[lane];
  return sum / (double(img.width) * img.height);
}

inline float MaxAbsDiff(const Image& a, const Image& b) {
  float worst = 0.0f;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int l = 0; l < 4; ++l) worst = std::fmax(worst, std::fabs(a.At(x, y)[l] - b.At(x, y)[l]));
  return worst;
}

// Runner of a back end, or nullptr with the reason it could not be made.
inline std::unique_ptr<KalvPassRunner> TryRunner(KalvBackend backend, std::string* why) {
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(backend, &st);
  if (!runner) *why = st.message;
  return runner;
}

}  // namespace p2test
