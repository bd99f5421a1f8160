// Pass 3 sheet geometry: the crumple displacement of the dots, the halftone
// lookup under the magnifier, and ink crackle showing the paper.
#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Expect.h"
#include "Pass3Harness.h"

namespace KalvPass3Test {
namespace {

class Pass3Sheet : public ::testing::TestWithParam<Backend> {
 protected:
  Image Run(const KalvPass3Args& a, const Image& halftone, const Image& original) {
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, original, halftone, &out, &error)) << error;
    return out;
  }
};

TEST_P(Pass3Sheet, CrumpleMovesDotsByAtMostOneHundredthOfTheFrame) {
  // A 400-wide frame: full warp moves the dots by less than 4 pixels.
  const int w = 400, h = 8;
  KalvPass3Args a = NeutralArgs(w, h);
  a.paperCrumpling = 1.0f;
  a.paperScale = 40.0f;
  a.quality = 3;
  a.backgroundMode = 2;  // the alpha shows the ink alone
  Image halftone(w, h);
  for (int y = 0; y < h; ++y) halftone.at(200, y) = Px{1, 0, 0, 0};
  const Image out = Run(a, halftone, Image(w, h, Px{1, 1, 1, 1}));
  bool moved = false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (out.at(x, y)[3] > 0.0f) {
        EXPECT_LT(std::abs(x - 200), 5) << "ink at " << x << "," << y;
        moved = moved || out.at(x, y)[3] < 0.999f;
      }
    }
  }
  EXPECT_TRUE(moved) << "the warp did not displace the dots";
  // Without warp the line stays in place (up to the rounding of the pixel
  // centre in single precision, a few 1e-5 of a pixel at this width).
  a.paperCrumpling = 0.0f;
  const Image flat = Run(a, halftone, Image(w, h, Px{1, 1, 1, 1}));
  for (int x = 0; x < w; ++x) EXPECT_NEAR(flat.at(x, 3)[3], x == 200 ? 1.0f : 0.0f, 1e-4f) << x;
}

TEST_P(Pass3Sheet, MagnifierZoomsTheSheetButNotTheHalftone) {
  // The halftone already holds the magnified view per output pixel, so Pass 3
  // reads it at the output pixel while the source (the sheet here) zooms.
  const int w = 64, h = 32;
  KalvPass3Args a = NeutralArgs(w, h);
  a.backgroundMode = 3;
  a.magZoom = 4.0f;
  a.magCenterX = 0.25f;
  a.magCenterY = 0.75f;
  Image halftone(w, h), original(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      halftone.at(x, y) = Px{(x % 7) / 7.0f, 0.0f, 0.0f, 0.0f};
      original.at(x, y) = Px{0.9f, (y + 0.5f) / h, (x + 0.5f) / w, 1.0f};
    }
  const Image out = Run(a, halftone, original);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = a.magCenterX + ((x + 0.5f) / w - 0.5f) / 4.0f;
      const float v = a.magCenterY + ((y + 0.5f) / h - 0.5f) / 4.0f;
      const int col = static_cast<int>(std::floor(u * w - 0.5f)), row = static_cast<int>(std::floor(v * h - 0.5f));
      const Px& src = original.at(col, row);
      const Rgb e = ExpectMultiply(a, halftone.at(x, y), Rgb{src[0], src[1], src[2]});
      ExpectPixelNear(out.at(x, y), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);
    }
}

TEST_P(Pass3Sheet, ReticulationCracksRevealThePaperWhereInkIsHeavy) {
  const int w = 96, h = 48;
  KalvPass3Args a = NeutralArgs(w, h);
  const Image original(w, h, Px{1, 1, 1, 1});
  for (float cover : {0.3f, 0.9f}) {
    const Image halftone(w, h, Px{cover, cover * 0.5f, 0.0f, 0.0f});
    a.reticulation = 0.0f;
    const Image plain = Run(a, halftone, original);
    a.reticulation = 1.0f;
    a.reticulationScale = 40.0f;
    const Image cracked = Run(a, halftone, original);
    const Rgb paper = PaperOf(a);
    float most = 0.0f;
    for (int i = 0; i < w * h; ++i) {
      // cracked = mix(plain, paper, amount), amount in 0..0.55, the same for every channel.
      const float tr = (cracked.pixels[i][0] - plain.pixels[i][0]) / (paper.r - plain.pixels[i][0]);
      const float tg = (cracked.pixels[i][1] - plain.pixels[i][1]) / (paper.g - plain.pixels[i][1]);
      ASSERT_GE(tr, -1e-5f);
      ASSERT_LE(tr, 0.55f + 1e-5f);
      ASSERT_NEAR(tr, tg, 1e-4f);
      most = std::fmax(most, tr);
    }
    if (cover < 0.35f) {
      EXPECT_EQ(most, 0.0f) << "light coverage cracked";
    } else {
      EXPECT_GT(most, 0.05f) << "no cracks on heavy ink";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Pass3Sheet, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
