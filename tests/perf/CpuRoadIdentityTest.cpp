// The shipped C++ kernel library renders exactly the bits of a plain build of
// the same source (rows in order, no memo, library min/max, baseline
// instructions): every intermediate and the output, for the default look, a
// halo-on look, each alternate screen and a worn-press look that switches on
// most hashed stages, on whole frames and on a window of a 1080p frame (where
// the screen cells have their real size), with different band splits.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tools/render/KalvTestCard.h"

namespace {

struct Look {
  const char* name;
  std::map<std::string, double> overrides;
};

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

struct Geometry {
  const char* name;
  int width, height, fullWidth, fullHeight, originX, originY;
};

void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

struct Render {
  std::vector<float> pass1, pass2, haloH, haloV, output;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::string* where) {
  if (a.size() != b.size()) {
    *where = "sizes differ";
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      *where = "pixel " + std::to_string(i / 4) + " lane " + std::to_string(i % 4) + ": " +
               std::to_string(a[i]) + " vs " + std::to_string(b[i]);
      return false;
    }
  }
  return true;
}

class CpuRoadIdentity : public testing::TestWithParam<Geometry> {
 protected:
  static std::unique_ptr<KalvPassRunner> Runner(const std::string& library, unsigned threads) {
    KalvRunnerOptions options;
    options.kernelLibraryPath = library;
    options.threadCount = threads;
    KalvStatus st;
    auto runner = KalvPassRunner::Create(options, &st);
    EXPECT_TRUE(runner) << st.message;
    return runner;
  }

  static Render RenderLook(KalvPassRunner& runner, const Geometry& g, const Look& look,
                           const KalvFrame& card) {
    KalvImageLayout layout = kalvtest::WholeFrameLayout(g.width, g.height);
    layout.fullWidth = g.fullWidth;
    layout.fullHeight = g.fullHeight;
    layout.outputOriginX = g.originX;
    layout.outputOriginY = g.originY;
    KalvotypeKernelParams_t params{};
    EXPECT_TRUE(kalvtest::DefaultParams(layout, &params, look.overrides)) << look.name;
    Render r;
    r.output.assign(card.rgba.size(), -1.0f);
    const size_t pixels = size_t(g.width) * g.height;
    const KalvStatus st = runner.RenderFrame(params, {card.rgba.data(), pixels, g.width},
                                             {r.output.data(), pixels, g.width});
    EXPECT_TRUE(st) << look.name << ": " << st.message;
    EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::Pass1, &r.pass1));
    EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::Pass2, &r.pass2));
    if (params.haloRadius > 0.001f && params.haloIntensity > 0.001f) {
      EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::HaloH, &r.haloH));
      EXPECT_TRUE(runner.ReadIntermediate(KalvIntermediate::HaloV, &r.haloV));
    }
    return r;
  }
};

TEST_P(CpuRoadIdentity, EveryLookMatchesThePlainBuildBitForBit) {
  const Geometry g = GetParam();
  // The card of the whole frame, cut to the window.
  const KalvFrame whole = KalvMakeTestCard(g.fullWidth, g.fullHeight);
  KalvFrame card(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    std::memcpy(card.pixel(0, y), whole.pixel(g.originX, g.originY + y), size_t(g.width) * 4 * sizeof(float));

  // One runner per library for all looks: values and buffers change behind
  // the same pointers from one frame to the next. The shipped library runs
  // on every hardware thread, the plain one on three (other bands).
  auto shipped = Runner("", 0);
  auto plain = Runner(KALV_PLAIN_KERNEL_LIBRARY_PATH, 3);
  ASSERT_TRUE(shipped && plain);
  for (const Look& look : Looks()) {
    const Render a = RenderLook(*shipped, g, look, card);
    const Render b = RenderLook(*plain, g, look, card);
    std::string where;
    EXPECT_TRUE(SameBits(a.pass1, b.pass1, &where)) << look.name << ", pass 1: " << where;
    EXPECT_TRUE(SameBits(a.pass2, b.pass2, &where)) << look.name << ", pass 2: " << where;
    EXPECT_TRUE(SameBits(a.haloH, b.haloH, &where)) << look.name << ", halo H: " << where;
    EXPECT_TRUE(SameBits(a.haloV, b.haloV, &where)) << look.name << ", halo V: " << where;
    EXPECT_TRUE(SameBits(a.output, b.output, &where)) << look.name << ", output: " << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, CpuRoadIdentity,
                         testing::Values(Geometry{"WholeFrame", 256, 144, 256, 144, 0, 0},
                                         Geometry{"WindowOf1080p", 200, 96, 1920, 1080, 861, 493}),
                         [](const testing::TestParamInfo<Geometry>& info) { return info.param.name; });

}  // namespace
