// Pass 3 light on a flat sheet ("Original Image" background: flat normal,
// the source as the sheet), checked against the light formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Expect.h"
#include "Pass3Harness.h"

namespace KalvPass3Test {
namespace {

constexpr int kW = 40;
constexpr int kH = 24;
// This is the source colour, which background mode 3 uses as the sheet.
const Rgb kSheet{0.7f, 0.45f, 0.3f};

class Pass3Light : public ::testing::TestWithParam<Backend> {
 protected:
  KalvPass3Args FlatSheetArgs() {
    KalvPass3Args a = NeutralArgs(kW, kH);
    a.backgroundMode = 3;
    return a;
  }
  // The zero-coverage halftone is passed as both halftone and halo, so no ink lands and only the
  // sheet and light remain.
  Image Run(const KalvPass3Args& a) {
    const Image halftone(kW, kH);
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, Image(kW, kH, Px{kSheet.r, kSheet.g, kSheet.b, 1.0f}), halftone,
                         &out, &error))
        << error;
    return out;
  }
};

Rgb MixRgb(Rgb a, Rgb b, float t) { return Rgb{Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

// Directional lamp on the normal (0, 0, 1).
Rgb Directional(const KalvPass3Args& a, Rgb result, float dirWeight) {
  // Only the elevation matters because the normal is flat, so the lamp angle never enters. For
  // example, elevation 0.5 gives a diffuse term of about 0.479.
  const float diffuse = std::fmax(std::sin(a.lightElevation), 0.0f);
  Rgb tint{1.00f, 0.90f, 0.86f};
  // The warm base tint is pulled toward two fixed colours by 0.15 each.
  tint = MixRgb(tint, Rgb{0.50f, 0.72f, 1.00f}, 0.5f * 0.3f);
  tint = MixRgb(tint, Rgb{1.00f, 0.70f, 0.55f}, 0.5f * 0.3f);
  // For the first case this is 0.2 + 0.479 × 0.8 ≈ 0.583, which is then scaled by the tint and
  // clamped per channel.
  const float lighting = a.ambientLight + diffuse * a.lightIntensity;
  const Rgb light{Clamp01(tint.r * lighting), Clamp01(tint.g * lighting), Clamp01(tint.b * lighting)};
  // dirWeight cross-fades between the untouched result and its soft-light blend.
  return MixRgb(result, SoftLight3(result, light), dirWeight);
}

Rgb Lamp(float px, float py, float pz, Rgb colour, float intensity, float radius, float u, float v, Rgb image) {
  // The distance from the lamp is shrunk by 1 - radius; radius 0.87 leaves 13% of it, so the
  // falloff (1 - distance)² stays broad across the unit sheet.
  const float sx = (u - px) * (1.0f - radius), sy = (v - py) * (1.0f - radius);
  float g = std::fmax(1.0f - std::sqrt(sx * sx + sy * sy), 0.0f);
  g = g * g;
  const float factor = std::fmax(pz, 0.0f) * g * intensity;  // facing on a flat normal is z
  return Rgb{image.r * factor * colour.r, image.g * factor * colour.g, image.b * factor * colour.b};
}

Rgb ThreePoint(const KalvPass3Args& a, Rgb result, float u, float v) {
  const Rgb l1 = Lamp(-4.00f, 3.22f, 1.02f, Rgb{1.000000f, 0.903833f, 0.862987f}, 8.7f, 0.87f, u, v, result);
  // This lamp's z is negative, so on a flat normal its factor, and its whole contribution, is
  // zero.
  const Rgb l2 = Lamp(5.25f, -2.48f, -0.30f, Rgb{0.132054f, 0.525919f, 1.000000f}, 8.2f, 0.85f, u, v, result);
  const Rgb l3 = Lamp(5.05f, 2.66f, 2.00f, Rgb{1.000000f, 0.504518f, 0.277420f}, 10.7f, 0.77f, u, v, result);
  // The lamps add before a single clamp, so two bright lamps can saturate a channel.
  const Rgb sum{Clamp01(l1.r + l2.r + l3.r), Clamp01(l1.g + l2.g + l3.g), Clamp01(l1.b + l2.b + l3.b)};
  return MixRgb(result, SoftLight3(result, sum), a.threePointLighting);
}

TEST_P(Pass3Light, DirectionalLampOnAFlatSheet) {
  struct Case {
    float intensity, angle, elevation, ambient;
  } cases[] = {{0.8f, 0.7f, 0.5f, 0.2f}, {1.5f, 2.0f, 1.2f, 0.0f}, {0.3f, -1.0f, 0.1f, 0.6f}};
  for (const Case& c : cases) {
    KalvPass3Args a = FlatSheetArgs();
    a.lightIntensity = c.intensity;
    a.lightAngleRad = c.angle;
    a.lightElevation = c.elevation;
    a.ambientLight = c.ambient;
    Image out = Run(a);
    const Rgb e = Directional(a, kSheet, 1.0f);
    // Flat: the same everywhere, and independent of the lamp's angle.
    ExpectPixelNear(out.at(0, 0), Px{e.r, e.g, e.b, 1.0f}, 2e-5f);
    ExpectPixelNear(out.at(kW - 1, kH - 1), Px{e.r, e.g, e.b, 1.0f}, 2e-5f);
  }
}

// The expectation is the unlit sheet rather than Directional(), because with zero intensity the
// pass must leave pixels unchanged whatever the ambient level.
TEST_P(Pass3Light, AmbientAloneDoesNothing) {
  KalvPass3Args a = FlatSheetArgs();
  a.lightIntensity = 0.0f;
  a.ambientLight = 0.9f;
  Image out = Run(a);
  ExpectPixelNear(out.at(3, 3), Px{kSheet.r, kSheet.g, kSheet.b, 1.0f}, 1e-7f);
}

TEST_P(Pass3Light, ThreePointLampsAndCrossFade) {
  // At 1.0 only the three lamps act. At 0.3 the directional light first applies with weight 0.7,
  // then the lamps mix in at 0.3.
  for (float tpl : {1.0f, 0.3f}) {
    KalvPass3Args a = FlatSheetArgs();
    a.lightIntensity = 0.9f;
    a.lightAngleRad = 0.4f;
    a.lightElevation = 0.8f;
    a.ambientLight = 0.1f;
    a.threePointLighting = tpl;
    Image out = Run(a);
    for (int y : {0, 11, kH - 1}) {
      for (int x : {0, 17, kW - 1}) {
        // u and v are pixel centres; for example, x = 17 gives 17.5 / 40 = 0.4375.
        const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
        Rgb e = kSheet;
        if (tpl < 1.0f) e = Directional(a, e, 1.0f - tpl);
        e = ThreePoint(a, e, u, v);
        SCOPED_TRACE(::testing::Message() << "threePoint " << tpl << " pixel " << x << "," << y);
        ExpectPixelNear(out.at(x, y), Px{e.r, e.g, e.b, 1.0f}, 3e-5f);
      }
    }
    // The lamps fall off across the sheet.
    EXPECT_GT(std::fabs(out.at(0, 0)[0] - out.at(kW - 1, kH - 1)[0]), 1e-3f);
  }
}

// Runs every case on both back ends, with each test named after its back end.
INSTANTIATE_TEST_SUITE_P(Backends, Pass3Light, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
