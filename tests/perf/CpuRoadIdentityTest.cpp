// The shipped C++ kernel library renders exactly the bits of a plain build of
// the same source (rows in order, no memo, baseline instructions, no
// optimisation): every intermediate and the output, for the default look, a
// halo-on look, each alternate screen and a worn-press look that switches on
// most hashed stages, on whole frames and on a window of a 1080p frame (where
// the screen cells have their real size), with different band splits.
#include <gtest/gtest.h>

#include <vector>

#include "tests/perf/KalvCpuRoadRender.h"

namespace {

using kalvtest::Geometry;
using kalvtest::Look;

const std::vector<Look>& Looks() {
  static const std::vector<Look> looks = {
      {"default", {}},
      {"halo", {{"haloRadius", 4}, {"haloIntensity", 50}}},
      {"bayer", {{"screenType", 2}}},
      {"blue noise", {{"screenType", 3}}},
      {"line", {{"screenType", 4}}},
      {"stippled", {{"screenType", 5}}},
      {"atkinson", {{"screenType", 6}}},
      {"floyd-steinberg", {{"screenType", 7}}},
      {"worn press",
       {{"distortion", 40}, {"specksAmount", 80}, {"impressions", 3}, {"impressionJitter", 30},
        {"ghostOpacity", 40}, {"ghostOffsetX", 3}, {"reticulation", 60}, {"lightIntensity", 60},
        {"rollerAmount", 30}, {"dotShape", 2}, {"paperType", 4}, {"haloRadius", 2},
        {"haloIntensity", 30}}},
  };
  return looks;
}

class CpuRoadIdentity : public testing::TestWithParam<Geometry> {};

TEST_P(CpuRoadIdentity, EveryLookMatchesThePlainBuildBitForBit) {
  const Geometry g = GetParam();
  const KalvFrame card = kalvtest::WindowCard(g);
  // One runner per library for all looks: values and buffers change behind
  // the same pointers from one frame to the next. The shipped library runs
  // on every hardware thread, the plain one on three (other bands).
  auto shipped = kalvtest::CppRunner("", 0);
  auto plain = kalvtest::CppRunner(KALV_PLAIN_KERNEL_LIBRARY_PATH, 3);
  ASSERT_TRUE(shipped && plain);
  for (const Look& look : Looks()) {
    kalvtest::ExpectSameBits(kalvtest::RenderLook(*shipped, g, look, card),
                             kalvtest::RenderLook(*plain, g, look, card), look.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, CpuRoadIdentity,
                         testing::Values(Geometry{"WholeFrame", 256, 144, 256, 144, 0, 0},
                                         Geometry{"WindowOf1080p", 200, 96, 1920, 1080, 861, 493}),
                         [](const testing::TestParamInfo<Geometry>& info) { return info.param.name; });

}  // namespace
