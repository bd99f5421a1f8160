// Pass 3 sheet and ink-colour stages: grain blend by paper type, ageing tone,
// backgrounds without grain, octave count, tint, ink take-up, variance, sun
// bleach and ink drift.
// Where a stage draws noise, the checks relate renders that share the noise.
#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Expect.h"
#include "Pass3Harness.h"

namespace KalvPass3Test {
namespace {

constexpr int kW = 48;
constexpr int kH = 24;

class Pass3PaperInk : public ::testing::TestWithParam<Backend> {
 protected:
  Image Run(const KalvPass3Args& a, const Image& halftone) {
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, Image(kW, kH, Px{0.6f, 0.5f, 0.4f, 1.0f}), halftone, &out, &error))
        << error;
    return out;
  }
  Image RunBare(const KalvPass3Args& a) { return Run(a, Image(kW, kH)); }
};

// Bare paper with grain strength g of a paper type.
KalvPass3Args GrainArgs(int type, float g) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.paperType = type;
  a.paperStructure = g;
  a.paperScale = 30.0f;
  a.quality = 3;
  return a;
}

TEST_P(Pass3PaperInk, GrainBlendDependsOnPaperType) {
  struct Case {
    int type;
    float g, fullG, weight;  // out(g) - paper = weight x (out(fullG) - paper)
  } cases[] = {{1, 0.2f, 1.0f, 0.2f}, {2, 0.2f, 0.4f, 0.5f}, {3, 0.1f, 0.4f, 0.25f}, {6, 0.2f, 1.0f, 0.5f},
               {4, 0.4f, 1.0f, 1.0f}, {5, 0.3f, 0.9f, 0.75f}, {9, 0.2f, 0.4f, 0.5f}};
  for (const Case& c : cases) {
    const KalvPass3Args part = GrainArgs(c.type, c.g);
    const Image a = RunBare(part), b = RunBare(GrainArgs(c.type, c.fullG));
    const Rgb paper = PaperOf(part);
    float spread = 0.0f;
    for (int y = 0; y < kH; y += 3)
      for (int x = 0; x < kW; x += 3) {
        const Px& p = a.at(x, y);
        const Px& q = b.at(x, y);
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " pixel " << x << "," << y);
        ExpectPixelNear(p, Px{paper.r + c.weight * (q[0] - paper.r), paper.g + c.weight * (q[1] - paper.g),
                              paper.b + c.weight * (q[2] - paper.b), 1.0f},
                        2e-6f);
        spread = std::fmax(spread, std::fabs(q[0] - paper.r));
      }
    EXPECT_GT(spread, 1e-3f) << "type " << c.type << " shows no grain";
  }
}

TEST_P(Pass3PaperInk, WithoutGrainEveryPaperTypeIsTheSameSheet) {
  const Image reference = RunBare(GrainArgs(1, 0.0f));
  for (int type = 2; type <= 6; ++type) {
    const Image out = RunBare(GrainArgs(type, 0.0f));
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(out.pixels[i], reference.pixels[i]) << "type " << type;
  }
}

TEST_P(Pass3PaperInk, PaperTypesDiffer) {
  const Image custom = RunBare(GrainArgs(1, 1.0f));
  for (int type = 2; type <= 6; ++type) {
    const Image out = RunBare(GrainArgs(type, 1.0f));
    float diff = 0.0f;
    for (int i = 0; i < kW * kH; ++i) diff = std::fmax(diff, std::fabs(out.pixels[i][1] - custom.pixels[i][1]));
    EXPECT_GT(diff, 1e-3f) << "type " << type;
  }
}

TEST_P(Pass3PaperInk, OctavesStopAtSeven) {
  // Quality 3 is 2 + 2 x 3 = 8 octaves capped at 7, as any higher quality.
  const Image q3 = RunBare(GrainArgs(1, 1.0f));
  KalvPass3Args a = GrainArgs(1, 1.0f);
  a.quality = 5;
  const Image q5 = RunBare(a);
  a.quality = 2;
  const Image q2 = RunBare(a);
  float diff = 0.0f;
  for (int i = 0; i < kW * kH; ++i) {
    ASSERT_EQ(q3.pixels[i], q5.pixels[i]);
    diff = std::fmax(diff, std::fabs(q3.pixels[i][0] - q2.pixels[i][0]));
  }
  EXPECT_GT(diff, 1e-5f);
}

TEST_P(Pass3PaperInk, AgeingTintsEveryChannelByOneAmount) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.paperTone = 0.6f;
  a.paperToneR = 0.9f;
  a.paperToneG = 0.6f;
  a.paperToneB = 0.2f;
  const Image out = RunBare(a);
  const Rgb paper = PaperOf(a);
  float lo = 2.0f, hi = -1.0f;
  for (int y = 0; y < kH; y += 2)
    for (int x = 0; x < kW; x += 2) {
      const Px& p = out.at(x, y);
      // paper x mix(1, tone, f): the same f in every channel.
      const float fr = (p[0] / paper.r - 1.0f) / (a.paperToneR - 1.0f);
      const float fg = (p[1] / paper.g - 1.0f) / (a.paperToneG - 1.0f);
      const float fb = (p[2] / paper.b - 1.0f) / (a.paperToneB - 1.0f);
      EXPECT_NEAR(fr, fg, 1e-4f);
      EXPECT_NEAR(fg, fb, 1e-4f);
      // f = clamp01(amount x (0.7 + 0.6 n)) with n in 0..0.75.
      EXPECT_GE(fg, 0.6f * 0.7f - 1e-5f);
      EXPECT_LE(fg, 0.6f * (0.7f + 0.6f * 0.75f) + 1e-5f);
      lo = std::fmin(lo, fg);
      hi = std::fmax(hi, fg);
    }
  EXPECT_GT(hi - lo, 1e-3f) << "ageing does not vary over the sheet";
}

TEST_P(Pass3PaperInk, OtherBackgroundsShowNoGrainOrAgeing) {
  for (int bg : {2, 3}) {
    KalvPass3Args flat = NeutralArgs(kW, kH);
    flat.backgroundMode = bg;
    KalvPass3Args busy = flat;
    busy.paperStructure = 1.0f;
    busy.paperTone = 1.0f;
    busy.paperToneR = 0.5f;
    const Image halftone(kW, kH, Px{0.3f, 0.2f, 0.1f, 0.0f});
    const Image a = Run(flat, halftone), b = Run(busy, halftone);
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(a.pixels[i], b.pixels[i]) << "background " << bg;
  }
}

TEST_P(Pass3PaperInk, TintPullsInksToTheFixedSet) {
  const Rgb fixedInk[4] = {{0.052823f, 0.445925f, 0.850980f},
                           {1.000000f, 0.077374f, 0.597661f},
                           {0.918134f, 0.695481f, 0.030740f},
                           {0.004287f, 0.006604f, 0.004020f}};
  const Px cov{0.7f, 0.4f, 0.5f, 0.2f};
  // Full factor replaces the inks; a partial one mixes by exactly that factor.
  for (float factor : {1.0f, 0.35f}) {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.inkColorFactor = factor;
    const Image out = Run(a, Image(kW, kH, cov));
    KalvPass3Args tinted = a;
    float* inks[4] = {&tinted.inkCx, &tinted.inkMx, &tinted.inkYx, &tinted.inkKx};
    for (int p = 0; p < 4; ++p) {
      const Rgb ink = InkOf(a, p);
      inks[p][0] = Mix(ink.r, fixedInk[p].r, factor);
      inks[p][1] = Mix(ink.g, fixedInk[p].g, factor);
      inks[p][2] = Mix(ink.b, fixedInk[p].b, factor);
    }
    const Rgb e = ExpectMultiply(tinted, cov, PaperOf(a));
    SCOPED_TRACE(::testing::Message() << "factor " << factor);
    ExpectPixelNear(out.at(9, 9), Px{e.r, e.g, e.b, 1.0f}, 2e-6f);
  }
}

// Take-up and variance on a sheet whose noise is known: at paper scale 0
// every noise lookup is at the origin, where the fractal sum is exactly 0.
// Take-up then scales every coverage by 1 - 0.2 x paperStructure (structure
// clamp01((0 - 0.4) / 0.14) = 0), the variance turns every ink's hue by
// (0 - 0.5) x colorInconsistency x 0.15 turns, and the grain shade is
// 0.5 + (0.6 x 0 + 0.4 x 0.5 - 0.5) x 0.85 = 0.245.
TEST_P(Pass3PaperInk, TakeUpAndVarianceOnASheetWithoutNoise) {
  struct Case {
    float structure, inconsistency;
  } cases[] = {{0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.6f}, {0.8f, 1.0f}};
  const Px cov{0.7f, 0.4f, 0.5f, 0.2f};
  for (const Case& c : cases) {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.paperScale = 0.0f;
    a.paperStructure = c.structure;
    a.colorInconsistency = c.inconsistency;
    const Image out = Run(a, Image(kW, kH, cov));

    KalvPass3Args want = a;
    const double shift = -0.5 * c.inconsistency * 0.15;
    float* inks[4] = {&want.inkCx, &want.inkMx, &want.inkYx, &want.inkKx};
    for (int p = 0; p < 4; ++p) {
      const Rgb turned = TurnHue(InkOf(a, p), shift);
      inks[p][0] = turned.r, inks[p][1] = turned.g, inks[p][2] = turned.b;
    }
    const float keep = 1.0f - 0.2f * c.structure;
    const Px taken{cov[0] * keep, cov[1] * keep, cov[2] * keep, cov[3] * keep};
    Rgb paper = PaperOf(a);
    const float blend = std::fmin(1.0f, c.structure);
    auto grain = [&](float b) { return Mix(b, b - (1.0f - 2.0f * 0.245f) * (b - b * b), blend); };
    paper = Rgb{grain(paper.r), grain(paper.g), grain(paper.b)};
    const Rgb e = ExpectMultiply(want, taken, paper);
    SCOPED_TRACE(::testing::Message() << "structure " << c.structure << " inconsistency " << c.inconsistency);
    for (int x : {0, kW / 2, kW - 1}) ExpectPixelNear(out.at(x, 7), Px{e.r, e.g, e.b, 1.0f}, 1e-5f);
  }
}

// On a sheet with noise the take-up factor mix(1, structure, 0.2 x strength)
// stays within 1 - 0.2 x strength .. 1 and reaches both ends, where the
// structure ramp clamps. It is read back from plate 1 alone against the bare
// (equally grained) sheet: print = sheet x (1 - factor x coverage x (1 - ink)).
TEST_P(Pass3PaperInk, TakeUpSpansItsRangeOnANoisySheet) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.paperScale = 30.0f;
  a.paperStructure = 1.0f;
  const float coverage = 0.8f;
  const Image sheet = RunBare(a), print = Run(a, Image(kW, kH, Px{coverage, 0, 0, 0}));
  float lo = 2.0f, hi = -1.0f;
  for (int i = 0; i < kW * kH; ++i) {
    const float factor = (1.0f - print.pixels[i][0] / sheet.pixels[i][0]) / (coverage * (1.0f - a.inkCx));
    ASSERT_GE(factor, 0.8f - 1e-4f) << i;
    ASSERT_LE(factor, 1.0f + 1e-4f) << i;
    lo = std::fmin(lo, factor);
    hi = std::fmax(hi, factor);
  }
  EXPECT_NEAR(lo, 0.8f, 1e-4f);
  EXPECT_NEAR(hi, 1.0f, 1e-4f);
}

TEST_P(Pass3PaperInk, SunBleachGrowsTowardTheFadeDirection) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.inkFade = 1.0f;
  a.fadeDirRad = 0.0f;
  // Plates 1 to 3 alone, solid: the print is paper x the ink bleached
  // toward white at the plate's own rate.
  const struct {
    int plate;
    float rate;
  } plates[] = {{0, 0.3f}, {1, 0.95f}, {2, 0.8f}};
  for (const auto& p : plates) {
    Px solid{0, 0, 0, 0};
    solid[p.plate] = 1.0f;
    const Image out = Run(a, Image(kW, kH, solid));
    const Rgb plain = InkOf(a, p.plate);
    for (int x : {0, kW / 3, kW - 1}) {
      const float mask = Clamp01(0.5f + ((x + 0.5f) / kW - 0.5f));  // cos 0 = 1, sin 0 = 0
      const float t = p.rate * mask;
      const Rgb ink{Mix(plain.r, 1.0f, t), Mix(plain.g, 1.0f, t), Mix(plain.b, 1.0f, t)};
      const Rgb paper = PaperOf(a);
      SCOPED_TRACE(::testing::Message() << "plate " << p.plate + 1 << " column " << x);
      ExpectPixelNear(out.at(x, 5), Px{paper.r * ink.r, paper.g * ink.g, paper.b * ink.b, 1.0f}, 2e-6f);
    }
  }
  // Plate 4 first moves toward the bleached plate-1 ink, then slightly to white.
  const Image k = Run(a, Image(kW, kH, Px{0, 0, 0, 1}));
  const int x = kW - 1;
  const float amount = Clamp01(0.5f + ((x + 0.5f) / kW - 0.5f));
  const Rgb c1{Mix(a.inkCx, 1.0f, 0.3f * amount), Mix(a.inkCy, 1.0f, 0.3f * amount), Mix(a.inkCz, 1.0f, 0.3f * amount)};
  Rgb k4{Mix(a.inkKx, c1.r, 0.33f * amount), Mix(a.inkKy, c1.g, 0.33f * amount), Mix(a.inkKz, c1.b, 0.33f * amount)};
  k4 = Rgb{Mix(k4.r, 1.0f, 0.02f * amount), Mix(k4.g, 1.0f, 0.02f * amount), Mix(k4.b, 1.0f, 0.02f * amount)};
  const Rgb paper = PaperOf(a);
  ExpectPixelNear(k.at(x, 3), Px{paper.r * k4.r, paper.g * k4.g, paper.b * k4.b, 1.0f}, 2e-6f);
}

TEST_P(Pass3PaperInk, InkDriftMovesOnlyWithTime) {
  const Image halftone(kW, kH, Px{0.6f, 0.6f, 0.6f, 0.3f});
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.frameTimeSec = 0.0f;
  const Image still0 = Run(a, halftone);
  a.frameTimeSec = 7.5f;
  const Image still1 = Run(a, halftone);
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(still0.pixels[i], still1.pixels[i]);
  a.inkDrift = 1.0f;
  const Image moving1 = Run(a, halftone);
  a.frameTimeSec = 0.0f;
  const Image moving0 = Run(a, halftone);
  EXPECT_GT(std::fabs(moving0.at(4, 4)[0] - moving1.at(4, 4)[0]) + std::fabs(moving0.at(4, 4)[2] - moving1.at(4, 4)[2]),
            1e-4f);
}

TEST_P(Pass3PaperInk, BlotsOnlyDarkenAndTransparentAlphaKeepsThem) {
  KalvPass3Args a = NeutralArgs(kW, kH);
  a.darkSpecks = 1.0f;
  a.specksSize = 60.0f;
  const Image clean = RunBare(NeutralArgs(kW, kH));
  const Image blotted = RunBare(a);
  int darker = 0;
  for (int i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 3; ++c) {
      const float ratio = blotted.pixels[i][c] / clean.pixels[i][c];
      ASSERT_GE(ratio, 0.6f - 1e-6f);
      ASSERT_LE(ratio, 1.0f + 1e-6f);
      darker += ratio < 0.999f ? 1 : 0;
    }
  EXPECT_GT(darker, 0);
  // On the transparent background a blot keeps alpha 0.6 x its mask.
  a.backgroundMode = 2;
  const Image t = RunBare(a);
  for (int i = 0; i < kW * kH; ++i) {
    EXPECT_LE(t.pixels[i][3], 0.6f + 1e-6f);
    if (blotted.pixels[i][0] == clean.pixels[i][0]) {
      EXPECT_EQ(t.pixels[i][3], 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Pass3PaperInk, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
