// Expected Pass 3 values worked out from the formulas, for the neutral
// argument block of the harness (every stage not named here is off).
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "Pass3Harness.h"

namespace KalvPass3Test {

struct Rgb {
  float r, g, b;
};

inline float Clamp01(float v) { return std::fmax(0.0f, std::fmin(1.0f, v)); }
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }

inline float LinearToSrgb(float c) {
  c = Clamp01(c);
  return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

inline Rgb PaperOf(const KalvPass3Args& a) { return Rgb{a.paperColorX, a.paperColorY, a.paperColorZ}; }

inline Rgb InkOf(const KalvPass3Args& a, int plate) {
  switch (plate) {
    case 0: return Rgb{a.inkCx, a.inkCy, a.inkCz};
    case 1: return Rgb{a.inkMx, a.inkMy, a.inkMz};
    case 2: return Rgb{a.inkYx, a.inkYy, a.inkYz};
    default: return Rgb{a.inkKx, a.inkKy, a.inkKz};
  }
}

// Multiply overprint: each plate in turn mixes toward result x ink by its coverage.
inline Rgb ExpectMultiply(const KalvPass3Args& a, const Px& cov, Rgb paper) {
  Rgb r = paper;
  for (int p = 0; p < 4; ++p) {
    const Rgb ink = InkOf(a, p);
    r = Rgb{Mix(r.r, r.r * ink.r, cov[p]), Mix(r.g, r.g * ink.g, cov[p]), Mix(r.b, r.b * ink.b, cov[p])};
  }
  return r;
}

// Beer-Lambert overprint: paper x exp(-sum of coverage x opacity x (1 - ink)).
inline Rgb ExpectBeerLambert(const KalvPass3Args& a, const Px& cov, Rgb paper) {
  const float op[4] = {a.inkOpacityC, a.inkOpacityM, a.inkOpacityY, a.inkOpacityK};
  float ar = 0, ag = 0, ab = 0;
  for (int p = 0; p < 4; ++p) {
    const Rgb ink = InkOf(a, p);
    ar += cov[p] * op[p] * (1.0f - ink.r);
    ag += cov[p] * op[p] * (1.0f - ink.g);
    ab += cov[p] * op[p] * (1.0f - ink.b);
  }
  return Rgb{paper.r * std::exp(-ar), paper.g * std::exp(-ag), paper.b * std::exp(-ab)};
}

inline float SoftLightChannel(float b, float l, bool lower) {
  return lower ? b - (1.0f - 2.0f * l) * (b - b * b) : b + (2.0f * l - 1.0f) * (std::sqrt(std::fmax(b, 0.0f)) - b);
}

inline Rgb SoftLight3(Rgb b, Rgb l) {
  return Rgb{SoftLightChannel(b.r, l.r, !(l.r >= 0.5f)), SoftLightChannel(b.g, l.g, !(l.g >= 0.5f)),
             SoftLightChannel(b.b, l.b, !(l.b >= 0.5f))};
}

// Textbook HSV (hexcone) in double precision: turns the hue by a fraction of
// a turn, wrapped to 0..1, keeping saturation and value.
inline Rgb TurnHue(Rgb c, double turns) {
  const double r = c.r, g = c.g, b = c.b;
  const double v = std::fmax(r, std::fmax(g, b)), d = v - std::fmin(r, std::fmin(g, b));
  if (d <= 0.0) return c;
  double h = v == r ? (g - b) / d : v == g ? 2.0 + (b - r) / d : 4.0 + (r - g) / d;
  h = h / 6.0 + turns;
  h -= std::floor(h);
  const double s = d / v, h6 = h * 6.0, f = h6 - std::floor(h6);
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  switch (static_cast<int>(h6) % 6) {
    case 0: return Rgb{float(v), float(t), float(p)};
    case 1: return Rgb{float(q), float(v), float(p)};
    case 2: return Rgb{float(p), float(v), float(t)};
    case 3: return Rgb{float(p), float(q), float(v)};
    case 4: return Rgb{float(t), float(p), float(v)};
    default: return Rgb{float(v), float(p), float(q)};
  }
}

inline void ExpectPixelNear(const Px& got, const Px& want, float tol) {
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "lane " << i << " got (" << got[0] << ", " << got[1] << ", " << got[2]
                                      << ", " << got[3] << ") want (" << want[0] << ", " << want[1] << ", "
                                      << want[2] << ", " << want[3] << ")";
}

}  // namespace KalvPass3Test
