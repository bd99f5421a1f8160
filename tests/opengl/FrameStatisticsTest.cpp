// Whole fallback frames of the hash-driven looks against the C++ kernels'
// whole frame. Hashes and noise round differently in GLSL and C++, so the
// two agree in their statistics, not pixel for pixel: per lane the means
// lie within 0.005 and at least 99.5 % of the pixels within 0.1, the
// criterion the programs' own hash screens meet, and the standard
// deviations lie within 0.005 (a grain or streak of the wrong strength
// keeps the mean). Every body runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/opengl/KalvGLFrameHarness.h"

using kalvgltest::FakeSuites;
using kalvgltest::FakeWorld;
using kalvgltest::InChild;
using kalvgltest::Overrides;
using kalvgltest::Render;
using kalvgltest::Values;

namespace {

struct HashLook {
  const char* name;
  Overrides base;   // the look without its stage
  Overrides stage;  // the stage's own controls
  // Where the fallback's units differ from the kernels' by design.
  Overrides kernelOnly = {};
  A_long currentTime = 0;  // the host's time and time scale
  A_u_long timeScale = 0;
  void (*fill)(FakeWorld&) = &kalvgltest::FillCard;  // the source frame
};

// Opaque float ramps: colour at x, y of the frame in 0..1.
template <int R0, int RU, int G0, int GV, int B0, int BUV>  // hundredths
void FillRamps(FakeWorld& w) {
  const int width = w.world()->width, height = w.world()->height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      *w.Float(x, y) = PF_PixelFloat{1.0f, (R0 + RU * u) / 100.0f, (G0 + GV * v) / 100.0f, (B0 + BUV * (u + v)) / 100.0f};
    }
}

// Gentle ramps (at most 0.6 across the frame) instead of the test card
// where the fallback magnifies: it reads the source bilinearly and the
// kernels read the pixel under the point, which hard edges and steep ramps
// would turn into a difference of their own.
constexpr void (*kGentleRamps)(FakeWorld&) = &FillRamps<20, 60, 30, 50, 80, -30>;
// Dark ramps: nearly solid ink for the reticulation to crack.
constexpr void (*kDarkRamps)(FakeWorld&) = &FillRamps<4, 10, 6, 8, 10, -4>;

Overrides With(Overrides base, const Overrides& extra) {
  for (const auto& e : extra) base[e.first] = e.second;
  return base;
}

struct LaneStatistics {
  double meanDifference[4] = {};
  double agreement[4] = {};  // share of pixels within 0.1
  double spreadDifference[4] = {};  // of the standard deviations
};

// Lanes in the host's order: alpha, red, green, blue.
LaneStatistics Compare(FakeWorld& gl, const std::vector<float>& reference, int w, int h) {
  LaneStatistics s;
  double sumGl[4] = {}, sumRef[4] = {}, squaresGl[4] = {}, squaresRef[4] = {};
  size_t agree[4] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const PF_PixelFloat g = *gl.Float(x, y);
      const float* r = &reference[(size_t(y) * w + x) * 4];
      const float got[4] = {g.alpha, g.red, g.green, g.blue};
      const float want[4] = {r[3], r[0], r[1], r[2]};
      for (int l = 0; l < 4; ++l) {
        sumGl[l] += got[l];
        sumRef[l] += want[l];
        squaresGl[l] += double(got[l]) * got[l];
        squaresRef[l] += double(want[l]) * want[l];
        agree[l] += std::fabs(got[l] - want[l]) <= 0.1f;
      }
    }
  for (int l = 0; l < 4; ++l) {
    s.meanDifference[l] = std::fabs(sumGl[l] - sumRef[l]) / (double(w) * h);
    s.agreement[l] = double(agree[l]) / (double(w) * h);
    const double n = double(w) * h;
    const double meanGl = sumGl[l] / n, meanRef = sumRef[l] / n;
    const double spreadGl = std::sqrt(std::max(0.0, squaresGl[l] / n - meanGl * meanGl));
    const double spreadRef = std::sqrt(std::max(0.0, squaresRef[l] / n - meanRef * meanRef));
    s.spreadDifference[l] = std::fabs(spreadGl - spreadRef);
  }
  return s;
}

bool MeetsTheCriterion(const LaneStatistics& s) {
  for (int lane = 0; lane < 4; ++lane)
    if (!(s.meanDifference[lane] <= 0.005 && s.agreement[lane] >= 0.995 && s.spreadDifference[lane] <= 0.005))
      return false;
  return true;
}

// Each look is a stage on top of a base. The fallback's frame meets the
// criterion against the kernels' frame of the same look, and fails it
// against the kernels' frame of the base: the stage is visible to the
// criterion, so a fallback that left it out or ran it wrong would fail.
TEST(OpenGLFallbackStatistics, HashLooksMatchTheKernelsStatistically) {
  // Paper alone (no ink, a mid-tone sheet the grain can darken and lighten)
  // shows each type's grain on the whole sheet; each type is told from
  // another it differs from. Nearly solid ink gives the reticulation
  // coverage to crack. The
  // fallback's drum animation runs 1.7 times the kernels' speed by design:
  // the kernels get the matching speed.
  const Overrides paperOnly = {{"mixFactor", 0}, {"paperStructure", 100}, {"paperScale", 30}, {"paperColor", 0x8C7A64}};
  const HashLook looks[] = {
      {"magnifier off centre", {}, {{"magnifyZoom", 3}, {"magnifyCenterX", 30}, {"magnifyCenterY", 65}}, {}, 0, 0,
       kGentleRamps},
      {"magnifier near a corner", {}, {{"magnifyZoom", 2}, {"magnifyCenterX", 80}, {"magnifyCenterY", 20}}, {}, 0, 0,
       kGentleRamps},
      {"magnifier at full zoom", {}, {{"magnifyZoom", 20}, {"magnifyCenterX", 65}, {"magnifyCenterY", 35}}, {}, 0, 0,
       kGentleRamps},
      {"specks at low press fidelity", {{"specksAmount", 0}}, {{"qualityMaster", 2}, {"specksAmount", 40}}},
      {"specks at no press fidelity", {{"specksAmount", 0}}, {{"qualityMaster", 0}, {"specksAmount", 40}}},
      {"custom paper with grain", With(paperOnly, {{"paperType", 2}}), {{"paperType", 1}}},
      {"newsprint with grain", With(paperOnly, {{"paperType", 1}}), {{"paperType", 2}}},
      {"cotton rag with grain", With(paperOnly, {{"paperType", 1}}), {{"paperType", 3}}},
      {"kraft with grain", With(paperOnly, {{"paperType", 1}}), {{"paperType", 4}}},
      {"papyrus with grain", With(paperOnly, {{"paperType", 1}}), {{"paperType", 5}}},
      // Smooth coated is too close to custom and cotton rag to tell apart.
      {"smooth coated with grain", With(paperOnly, {{"paperType", 2}}), {{"paperType", 6}}},
      {"reticulation", {}, {{"reticulation", 100}, {"reticulationScale", 100}}, {}, 0, 0, kDarkRamps},
      // The cracks stay fixed to the output pixels while the sheet zooms.
      {"reticulation under the magnifier", {{"magnifyZoom", 4}, {"magnifyCenterX", 40}, {"magnifyCenterY", 60}},
       {{"reticulation", 100}, {"reticulationScale", 100}}, {}, 0, 0, kDarkRamps},
      {"roller streaks", {}, {{"rollerAmount", 60}, {"rollerFreq", 20}, {"rollerAngle", 30}}},
      {"host time with drift and drum", {{"distortion", 30}}, {{"inkDrift", 100}, {"drumAnimSpeed", 40}},
       {{"drumAnimSpeed", 68}}, 250, 100},
      {"host time at 24 per second", {{"distortion", 30}}, {{"inkDrift", 100}, {"drumAnimSpeed", 50}},
       {{"drumAnimSpeed", 85}}, 41, 24},
      {"two impressions with jitter", {}, {{"impressions", 2}, {"impressionJitter", 60}}},
      {"three impressions with full jitter", {}, {{"impressions", 3}, {"impressionJitter", 100}}},
  };
  constexpr int W = 96, H = 64;
  InChild([&] {
    KalvStatus status;
    auto runner = KalvPassRunner::Create(KalvRunnerOptions{}, &status);
    ASSERT_NE(runner, nullptr) << status.message;
    FakeSuites suites;
    for (const HashLook& look : looks) {
      SCOPED_TRACE(look.name);
      FakeWorld in(PF_PixelFormat_ARGB128, W, H);
      look.fill(in);
      std::vector<float> source(size_t(W) * H * 4);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const PF_PixelFloat p = *in.Float(x, y);
          float* s = &source[(size_t(y) * W + x) * 4];
          s[0] = p.red, s[1] = p.green, s[2] = p.blue, s[3] = p.alpha;
        }
      const float seconds = look.timeScale ? static_cast<float>(double(look.currentTime) / look.timeScale) : 0.0f;
      auto kernels = [&](const Overrides& overrides, std::vector<float>* frame) {
        KalvotypeKernelParams_t params{};
        ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(W, H, 2), &params, overrides));
        params.frameTime = seconds;
        frame->assign(size_t(W) * H * 4, 0.0f);
        ASSERT_TRUE(runner->RenderFrame(params, {source.data(), size_t(W) * H, W}, {frame->data(), size_t(W) * H, W}).ok);
      };
      const Overrides withStage = With(look.base, look.stage);
      std::vector<float> reference, baseReference;
      kernels(With(withStage, look.kernelOnly), &reference);
      kernels(look.base, &baseReference);

      FakeWorld out(PF_PixelFormat_ARGB128, W, H);
      PF_InData inData{};
      inData.current_time = look.currentTime;
      inData.time_scale = look.timeScale;
      const kalvgltest::Outcome o = Render(suites, in, out, Values(withStage), &inData);
      ASSERT_EQ(o.error, 0) << o.where;
      const LaneStatistics s = Compare(out, reference, W, H);
      for (int lane = 0; lane < 4; ++lane) {
        EXPECT_LE(s.meanDifference[lane], 0.005) << "lane " << lane;
        EXPECT_GE(s.agreement[lane], 0.995) << "lane " << lane;
        EXPECT_LE(s.spreadDifference[lane], 0.005) << "lane " << lane;
      }
      const LaneStatistics b = Compare(out, baseReference, W, H);
      EXPECT_FALSE(MeetsTheCriterion(b)) << "the stage does not show";
    }
  });
}

}  // namespace
