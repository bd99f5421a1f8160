// Shared kernel helpers on the C++ build of the kernel language. Expected
// values are hand-worked or recomputed here from the formulas with the
// standard library, never by calling the helper under test.
#include "KalvHelpersUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Clamps and interpolation
// ---------------------------------------------------------------------------

struct ScalarCase {
    float in;
    float expected;
};

TEST(KalvKernelHelpers, Clamp01ClampsBothEnds)
{
    const ScalarCase cases[] = {{-1.0f, 0.0f}, {-0.0001f, 0.0f}, {0.0f, 0.0f}, {0.37f, 0.37f},
                                {1.0f, 1.0f},  {1.0001f, 1.0f},  {50.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(KalvClamp01(c.in), c.expected) << "v = " << c.in;
    }
    float3 r = KalvClampF3(make_float3(-0.5f, 0.25f, 3.0f));
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.25f);
    EXPECT_EQ(r.z, 1.0f);
}

TEST(KalvKernelHelpers, MixExtrapolatesWithUnclampedT)
{
    struct Case {
        float a, b, t, expected;
    };
    const Case cases[] = {{2.0f, 4.0f, 0.0f, 2.0f}, {2.0f, 4.0f, 1.0f, 4.0f},  {2.0f, 4.0f, 0.5f, 3.0f},
                          {2.0f, 4.0f, 2.0f, 6.0f}, {2.0f, 4.0f, -1.0f, 0.0f}, {4.0f, 2.0f, 0.25f, 3.5f}};
    for (const auto& c : cases) {
        EXPECT_EQ(KalvMix(c.a, c.b, c.t), c.expected) << c.a << " " << c.b << " " << c.t;
    }
}

TEST(KalvKernelHelpers, FractStaysInUnitIntervalForNegatives)
{
    const ScalarCase cases[] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {-1.0f, 0.0f}, {3.0f, 0.0f},
                                {-2.5f, 0.5f},  {0.0f, 0.0f},    {7.75f, 0.75f}};
    for (const auto& c : cases) {
        EXPECT_EQ(KalvFract(c.in), c.expected) << "x = " << c.in;
    }
    float2 f = KalvFract2(make_float2(-0.25f, 2.5f));
    EXPECT_EQ(f.x, 0.75f);
    EXPECT_EQ(f.y, 0.5f);
}

TEST(KalvKernelHelpers, StepCountsEqualityAsAbove)
{
    EXPECT_EQ(KalvStep(0.5f, 0.5f), 1.0f);
    EXPECT_EQ(KalvStep(0.5f, 0.4999f), 0.0f);
    EXPECT_EQ(KalvStep(0.5f, 0.6f), 1.0f);
    EXPECT_EQ(KalvStep(-1.0f, -2.0f), 0.0f);
}

TEST(KalvKernelHelpers, SmoothstepCurveAndDegenerateEdges)
{
    struct Case {
        float e0, e1, x, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 0.5f},
        {0.0f, 1.0f, 0.25f, 0.15625f},  // 0.0625 * 2.5
        {0.0f, 1.0f, -1.0f, 0.0f},
        {0.0f, 1.0f, 2.0f, 1.0f},
        {2.0f, 4.0f, 3.0f, 0.5f},
        // Equal edges: a hard step at e0, equality below it.
        {0.3f, 0.3f, 0.3f, 0.0f},
        {0.3f, 0.3f, 0.30001f, 1.0f},
        {0.3f, 0.3f, 0.29999f, 0.0f},
        // Reversed edges behave the same way about e0.
        {0.5f, 0.2f, 0.4f, 0.0f},
        {0.5f, 0.2f, 0.6f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KalvSmoothstep(c.e0, c.e1, c.x), c.expected) << c.e0 << " " << c.e1 << " " << c.x;
    }
}

// ---------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------

TEST(KalvKernelHelpers, MagnifyUVTable)
{
    struct Case {
        float u, v, zoom, cx, cy, eu, ev;
    };
    const Case cases[] = {
        {0.3f, 0.7f, 1.0f, 0.1f, 0.9f, 0.3f, 0.7f},      // off
        {0.3f, 0.7f, 1.001f, 0.1f, 0.9f, 0.3f, 0.7f},    // threshold itself does not magnify
        {0.5f, 0.5f, 3.0f, 0.2f, 0.8f, 0.2f, 0.8f},      // frame centre shows the magnifier centre
        {0.0f, 0.0f, 2.0f, 0.5f, 0.5f, 0.25f, 0.25f},
        {0.7f, 0.1f, 4.0f, 0.3f, 0.6f, 0.35f, 0.5f},
        {1.0f, 1.0f, 2.0f, 0.9f, 0.9f, 1.0f, 1.0f},      // clamped at the far corner
        {0.0f, 0.0f, 2.0f, 0.1f, 0.1f, 0.0f, 0.0f},      // clamped at the near corner
    };
    for (const auto& c : cases) {
        float2 r = KalvMagnifyUV(make_float2(c.u, c.v), c.zoom, make_float2(c.cx, c.cy));
        EXPECT_FLOAT_EQ(r.x, c.eu) << "zoom " << c.zoom;
        EXPECT_FLOAT_EQ(r.y, c.ev) << "zoom " << c.zoom;
    }
    // Just above the threshold the mapping is active (uv moves toward the centre).
    float2 r = KalvMagnifyUV(make_float2(0.0f, 1.0f), 1.002f, make_float2(0.5f, 0.5f));
    EXPECT_GT(r.x, 0.0f);
    EXPECT_LT(r.y, 1.0f);
}

TEST(KalvKernelHelpers, FullToWindowUVMapsIntoTheWindow)
{
    // Window 100 x 40 at (50, 20) in a 200 x 100 frame.
    float2 r = KalvFullToWindowUV(make_float2(0.5f, 0.5f), 200.0f, 100.0f, 50, 20, 100u, 40u);
    EXPECT_FLOAT_EQ(r.x, 0.5f);
    EXPECT_FLOAT_EQ(r.y, 0.75f);
    // Left of the window: negative window UV is allowed.
    r = KalvFullToWindowUV(make_float2(0.0f, 0.0f), 200.0f, 100.0f, 50, 20, 100u, 40u);
    EXPECT_FLOAT_EQ(r.x, -0.5f);
    EXPECT_FLOAT_EQ(r.y, -0.5f);
    // Whole frame: identity.
    r = KalvFullToWindowUV(make_float2(0.3125f, 0.875f), 64.0f, 32.0f, 0, 0, 64u, 32u);
    EXPECT_EQ(r.x, 0.3125f);
    EXPECT_EQ(r.y, 0.875f);
}

TEST(KalvKernelHelpers, Rotate2DIsCounterClockwise)
{
    struct Case {
        float px, py, angle, ex, ey;
    };
    const Case cases[] = {
        {1.0f, 0.0f, kPi / 2.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, kPi / 2.0f, -1.0f, 0.0f},
        {2.0f, 1.0f, kPi, -2.0f, -1.0f},
        {3.0f, -4.0f, 0.0f, 3.0f, -4.0f},
        {1.0f, 0.0f, kPi / 4.0f, 0.70710678f, 0.70710678f},
    };
    for (const auto& c : cases) {
        float2 r = KalvRotate2D(make_float2(c.px, c.py), c.angle);
        EXPECT_NEAR(r.x, c.ex, 1e-6f);
        EXPECT_NEAR(r.y, c.ey, 1e-6f);
    }
}

TEST(KalvKernelHelpers, ProofCrumpleShift)
{
    struct Case {
        float base, height, crumpling, expected;
    };
    const Case cases[] = {
        {0.3f, 0.5f, 1.0f, 0.3f},   // mid height: flat sheet
        {0.3f, 1.0f, 1.0f, 0.31f},  // full crumpling: +-0.01
        {0.3f, 0.0f, 1.0f, 0.29f},
        {0.3f, 0.9f, 0.0f, 0.3f},   // no crumpling
        {0.5f, 0.75f, 0.5f, 0.5025f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(KalvApplyProofCrumpleCoordinate(c.base, c.height, c.crumpling), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Host pixels
// ---------------------------------------------------------------------------

TEST(KalvKernelHelpers, HostPixelOrderByLayout)
{
    const float4 p = make_float4(0.1f, 0.2f, 0.3f, 1.0f);
    for (int layout : {0, 1, 3, 7, -1}) {  // everything but 2 is BGRA
        float3 rgb = KalvHostPixelToRgb(p, layout);
        EXPECT_EQ(rgb.x, 0.3f) << "layout " << layout;
        EXPECT_EQ(rgb.y, 0.2f);
        EXPECT_EQ(rgb.z, 0.1f);
        float4 back = KalvStraightRgbAlphaToHostPixel(rgb, 1.0f, layout);
        EXPECT_EQ(back.x, 0.1f);
        EXPECT_EQ(back.y, 0.2f);
        EXPECT_EQ(back.z, 0.3f);
        EXPECT_EQ(back.w, 1.0f);
    }
    float3 rgb = KalvHostPixelToRgb(p, 2);
    EXPECT_EQ(rgb.x, 0.1f);
    EXPECT_EQ(rgb.y, 0.2f);
    EXPECT_EQ(rgb.z, 0.3f);
    float4 back = KalvStraightRgbAlphaToHostPixel(rgb, 1.0f, 2);
    EXPECT_EQ(back.x, 0.1f);
    EXPECT_EQ(back.y, 0.2f);
    EXPECT_EQ(back.z, 0.3f);
    EXPECT_EQ(back.w, 1.0f);
}

TEST(KalvKernelHelpers, UnpremultiplyGuardsAlpha)
{
    struct Case {
        float4 p;
        int layout;
        float er, eg, eb;
    };
    const Case cases[] = {
        {{0.7f, 0.8f, 0.9f, 0.0f}, 2, 0.0f, 0.0f, 0.0f},     // alpha 0: black whatever the lanes hold
        {{0.7f, 0.8f, 0.9f, -0.5f}, 2, 0.0f, 0.0f, 0.0f},    // negative alpha: black
        {{0.25f, 0.1f, 0.05f, 0.5f}, 2, 0.5f, 0.2f, 0.1f},   // RGBA, alpha 0.5
        {{0.05f, 0.1f, 0.25f, 0.5f}, 1, 0.5f, 0.2f, 0.1f},   // BGRA, alpha 0.5
        {{0.8f, 0.0f, 0.0f, 0.5f}, 2, 1.6f, 0.0f, 0.0f},     // above alpha: not clamped
    };
    for (const auto& c : cases) {
        float3 rgb = KalvUnpremulHostPixelToRgb(c.p, c.layout);
        EXPECT_FLOAT_EQ(rgb.x, c.er);
        EXPECT_FLOAT_EQ(rgb.y, c.eg);
        EXPECT_FLOAT_EQ(rgb.z, c.eb);
    }
}

TEST(KalvKernelHelpers, WorkingColourClampsThenDecodes)
{
    const float4 p = make_float4(0.8f, 0.25f, 0.0f, 0.5f);  // straight (1.6, 0.5, 0) in RGBA
    float3 asStored = KalvUnpremulHostPixelToRgbWorking(p, 2, 1);
    EXPECT_EQ(asStored.x, 1.0f);
    EXPECT_EQ(asStored.y, 0.5f);
    EXPECT_EQ(asStored.z, 0.0f);
    float3 linear = KalvUnpremulHostPixelToRgbWorking(p, 2, 2);
    EXPECT_EQ(linear.x, 1.0f);
    EXPECT_NEAR(linear.y, std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_EQ(linear.z, 0.0f);
    // Only mode 2 decodes.
    for (int mode : {0, 1, 3}) {
        EXPECT_EQ(KalvUnpremulHostPixelToRgbWorking(p, 2, mode).y, 0.5f) << "mode " << mode;
    }
}

TEST(KalvKernelHelpers, PremultipliedWriteOrder)
{
    float4 bgra = KalvPremulRgbAlphaToHostPixel(make_float3(0.1f, 0.2f, 0.3f), 0.5f, 1);
    EXPECT_EQ(bgra.x, 0.3f);
    EXPECT_EQ(bgra.y, 0.2f);
    EXPECT_EQ(bgra.z, 0.1f);
    EXPECT_EQ(bgra.w, 0.5f);
    float4 straight = KalvStraightRgbAlphaToHostPixel(make_float3(0.5f, 0.25f, 1.0f), 0.5f, 1);
    EXPECT_EQ(straight.x, 0.5f);
    EXPECT_EQ(straight.y, 0.125f);
    EXPECT_EQ(straight.z, 0.25f);
    EXPECT_EQ(straight.w, 0.5f);
}

// ---------------------------------------------------------------------------
// sRGB
// ---------------------------------------------------------------------------

TEST(KalvKernelHelpers, SrgbToLinearBranchesAndClamps)
{
    struct Case {
        float in;
        double expected;
    };
    const Case cases[] = {
        {-0.3f, 0.0}, {0.0f, 0.0}, {0.04f, 0.04 / 12.92}, {0.5f, std::pow(0.555 / 1.055, 2.4)},
        {1.0f, 1.0},  {1.5f, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KalvSrgbToLinearF(c.in), c.expected, 1e-7) << "c = " << c.in;
    }
    EXPECT_EQ(KalvSrgbToLinearF(1.5f), 1.0f);

    // 0.04045 sits on the power side of the threshold. The two branches meet
    // there, but differ by a few float steps: the result must be the power one.
    const float c = 0.04045f;
    const float powerBranch = std::pow((c + 0.055f) / 1.055f, 2.4f);
    const float linearBranch = c / 12.92f;
    ASSERT_GT(std::fabs(powerBranch - linearBranch), 1e-9f);
    EXPECT_NEAR(KalvSrgbToLinearF(c), powerBranch, 3e-10f);

    float3 v = KalvSrgbToLinear3(make_float3(-1.0f, 0.04f, 2.0f));
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_NEAR(v.y, 0.04 / 12.92, 1e-9);
    EXPECT_EQ(v.z, 1.0f);
}

TEST(KalvKernelHelpers, LinearToSrgbBranchesAndClamps)
{
    struct Case {
        float in;
        double expected;
    };
    const Case cases[] = {
        {-0.2f, 0.0}, {0.0f, 0.0}, {0.002f, 0.002 * 12.92}, {0.5f, 1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055},
        {1.0f, 1.0},  {2.0f, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KalvLinearToSrgbF(c.in), c.expected, 2e-7) << "c = " << c.in;
    }
    EXPECT_EQ(KalvLinearToSrgbF(-0.2f), 0.0f);
    EXPECT_LE(KalvLinearToSrgbF(2.0f), 1.0f);

    // Encode and decode are inverse over the range.
    for (float x = 0.0f; x <= 1.0f; x += 0.0625f) {
        EXPECT_NEAR(KalvSrgbToLinearF(KalvLinearToSrgbF(x)), x, 2e-6f) << x;
    }
    float3 e = KalvLinearToSrgb3(make_float3(-1.0f, 0.002f, 3.0f));
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_NEAR(e.y, 0.02584, 1e-7);
    EXPECT_LE(e.z, 1.0f);
    EXPECT_GT(e.z, 0.9999f);
}

// ---------------------------------------------------------------------------
// HSV
// ---------------------------------------------------------------------------

TEST(KalvKernelHelpers, RgbToHsvTable)
{
    struct Case {
        float r, g, b, h, s, v;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f / 3.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 2.0f / 3.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 0.0f, 1.0f / 6.0f, 1.0f, 1.0f},  // ties take the first alternative
        {1.0f, 0.0f, 1.0f, 5.0f / 6.0f, 1.0f, 1.0f},
        {0.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
        {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f},          // grey: hue 0, saturation 0
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.2f, 0.4f, 0.8f, 220.0f / 360.0f, 0.75f, 0.8f},
    };
    for (const auto& c : cases) {
        float3 hsv = KalvRGBToHSV(make_float3(c.r, c.g, c.b));
        EXPECT_NEAR(hsv.x, c.h, 1e-6f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsv.y, c.s, 1e-6f);
        EXPECT_FLOAT_EQ(hsv.z, c.v);
    }
}

TEST(KalvKernelHelpers, HsvToRgbReturnsTheColour)
{
    const float3 colours[] = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f},
        {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.8f},
        {0.9f, 0.3f, 0.1f}, {0.05f, 0.6f, 0.35f},
    };
    for (const auto& c : colours) {
        float3 back = KalvHSVToRGB(KalvRGBToHSV(c));
        EXPECT_NEAR(back.x, c.x, 2e-6f) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(back.y, c.y, 2e-6f);
        EXPECT_NEAR(back.z, c.z, 2e-6f);
    }
    // Saturation 0 is grey of the value whatever the hue.
    float3 grey = KalvHSVToRGB(make_float3(0.37f, 0.0f, 0.6f));
    EXPECT_EQ(grey.x, 0.6f);
    EXPECT_EQ(grey.y, 0.6f);
    EXPECT_EQ(grey.z, 0.6f);
    // Hue wraps: 1 + h is h.
    float3 a = KalvHSVToRGB(make_float3(0.25f, 0.8f, 0.9f));
    float3 b = KalvHSVToRGB(make_float3(1.25f, 0.8f, 0.9f));
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

// Textbook HSV (max, min, hue sector by the largest channel) in double: the
// branch-free helpers must agree with it over the whole cube.
TEST(KalvKernelHelpers, HsvAgreesWithTheTextbookConversion)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const double r = u(rng), g = u(rng), b = u(rng);
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        double h = 0.0;
        if (d > 1e-6) {
            if (mx == r) h = std::fmod((g - b) / d + 6.0, 6.0);
            else if (mx == g) h = (b - r) / d + 2.0;
            else h = (r - g) / d + 4.0;
            h /= 6.0;
        }
        const float3 hsv = KalvRGBToHSV(make_float3((float)r, (float)g, (float)b));
        if (d > 1e-3) {
            double dh = std::fabs(hsv.x - h);
            dh = std::min(dh, 1.0 - dh);  // hue is circular
            EXPECT_LT(dh, 1e-5) << r << " " << g << " " << b;
        }
        EXPECT_NEAR(hsv.y, mx > 0.0 ? d / mx : 0.0, 1e-5) << r << " " << g << " " << b;
        EXPECT_NEAR(hsv.z, mx, 1e-7);

        // Back: sector formula of the textbook.
        const double hh = u(rng), ss = u(rng), vv = u(rng);
        const double h6 = hh * 6.0, f = h6 - std::floor(h6);
        const double p = vv * (1 - ss), q = vv * (1 - ss * f), t = vv * (1 - ss * (1 - f));
        double er, eg, eb;
        switch ((int)std::floor(h6) % 6) {
        case 0: er = vv, eg = t, eb = p; break;
        case 1: er = q, eg = vv, eb = p; break;
        case 2: er = p, eg = vv, eb = t; break;
        case 3: er = p, eg = q, eb = vv; break;
        case 4: er = t, eg = p, eb = vv; break;
        default: er = vv, eg = p, eb = q; break;
        }
        const float3 rgb = KalvHSVToRGB(make_float3((float)hh, (float)ss, (float)vv));
        EXPECT_NEAR(rgb.x, er, 2e-6) << hh << " " << ss << " " << vv;
        EXPECT_NEAR(rgb.y, eg, 2e-6) << hh << " " << ss << " " << vv;
        EXPECT_NEAR(rgb.z, eb, 2e-6) << hh << " " << ss << " " << vv;
    }
}

// ---------------------------------------------------------------------------
// Hashes and noise
// ---------------------------------------------------------------------------

float RefFract(float x) { return x - std::floor(x); }
float RefHash(float x, float y) { return RefFract(std::sin(127.1f * x + 311.7f * y) * 43758.5453123f); }

TEST(KalvKernelHelpers, HashesFollowTheirFormula)
{
    EXPECT_EQ(KalvHash(make_float2(0.0f, 0.0f)), 0.0f);
    EXPECT_EQ(KalvHash3(make_float3(0.0f, 0.0f, 0.0f)), 0.0f);
    const float2 points[] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {3.0f, -7.0f}, {0.37f, 0.81f}, {12.5f, 4.25f}};
    for (const auto& p : points) {
        float h = KalvHash(p);
        EXPECT_EQ(h, RefHash(p.x, p.y)) << p.x << " " << p.y;
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 1.0f);
        float2 h2 = KalvHash2(p);
        EXPECT_EQ(h2.x, h);  // the two multipliers round to the same float
        EXPECT_EQ(h2.y, RefFract(std::sin(269.5f * p.x + 183.3f * p.y) * 43758.5453f));
        // A zero third coordinate adds nothing to the argument.
        EXPECT_EQ(KalvHash3(make_float3(p.x, p.y, 0.0f)), h);
    }
    float3 p3 = make_float3(1.5f, -2.0f, 3.25f);
    EXPECT_EQ(KalvHash3(p3), RefFract(std::sin(127.1f * p3.x + 311.7f * p3.y + 74.7f * p3.z) * 43758.5453123f));
}

TEST(KalvKernelHelpers, Noise2DInterpolatesCornerHashes)
{
    // At integer points the noise is the corner hash.
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            float2 p = make_float2((float)x, (float)y);
            EXPECT_EQ(KalvNoise2D(p), RefHash(p.x, p.y)) << x << " " << y;
        }
    }
    // Between them: smooth-step weights u = f^2 (3 - 2f), bilinear over the cell.
    const float2 points[] = {{0.5f, 0.5f}, {2.25f, -1.75f}, {-0.3f, 0.9f}};
    for (const auto& p : points) {
        float ix = std::floor(p.x), iy = std::floor(p.y);
        float fx = p.x - ix, fy = p.y - iy;
        float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
        float a = RefHash(ix, iy), b = RefHash(ix + 1.0f, iy);
        float c = RefHash(ix, iy + 1.0f), d = RefHash(ix + 1.0f, iy + 1.0f);
        float top = a + (b - a) * ux, bottom = c + (d - c) * ux;
        EXPECT_NEAR(KalvNoise2D(p), top + (bottom - top) * uy, 1e-6f);
    }
    // Range 0..1 over a grid.
    for (float y = -3.0f; y < 3.0f; y += 0.37f) {
        for (float x = -3.0f; x < 3.0f; x += 0.29f) {
            float n = KalvNoise2D(make_float2(x, y));
            EXPECT_GE(n, 0.0f);
            EXPECT_LE(n, 1.0f);
        }
    }
}

TEST(KalvKernelHelpers, Noise3DInterpolatesCornerHashes)
{
    auto h3 = [](float x, float y, float z) {
        return RefFract(std::sin(127.1f * x + 311.7f * y + 74.7f * z) * 43758.5453123f);
    };
    for (int z = -1; z <= 1; ++z) {
        for (int x = -1; x <= 1; ++x) {
            float3 p = make_float3((float)x, 2.0f, (float)z);
            EXPECT_EQ(KalvNoise3D(p), h3(p.x, p.y, p.z));
        }
    }
    // Half-way in x at integer y and z: the mean of the two x corners.
    float3 p = make_float3(1.5f, 2.0f, -1.0f);
    EXPECT_NEAR(KalvNoise3D(p), 0.5f * (h3(1.0f, 2.0f, -1.0f) + h3(2.0f, 2.0f, -1.0f)), 1e-6f);
    // Half-way in z at integer x and y.
    p = make_float3(3.0f, -1.0f, 0.5f);
    EXPECT_NEAR(KalvNoise3D(p), 0.5f * (h3(3.0f, -1.0f, 0.0f) + h3(3.0f, -1.0f, 1.0f)), 1e-6f);
    // Centre of a cell: mean of all eight corners (u = 0.5 on every axis).
    p = make_float3(0.5f, 0.5f, 0.5f);
    float sum = 0.0f;
    for (int c = 0; c < 8; ++c) {
        sum += h3((float)(c & 1), (float)((c >> 1) & 1), (float)((c >> 2) & 1));
    }
    EXPECT_NEAR(KalvNoise3D(p), sum / 8.0f, 1e-6f);
}

TEST(KalvKernelHelpers, FractalSumsAddHalvedOctaves)
{
    const float2 p = make_float2(1.37f, -0.62f);
    EXPECT_EQ(KalvFBM(p, 0), 0.0f);
    EXPECT_EQ(KalvFBM(p, -4), 0.0f);
    EXPECT_EQ(KalvFBM(p, 1), 0.5f * KalvNoise2D(p));
    EXPECT_FLOAT_EQ(KalvFBM(p, 3), 0.5f * KalvNoise2D(p) + 0.25f * KalvNoise2D(make_float2(2.0f * p.x, 2.0f * p.y)) +
                                       0.125f * KalvNoise2D(make_float2(4.0f * p.x, 4.0f * p.y)));
    for (int octaves = 1; octaves <= 6; ++octaves) {
        float v = KalvFBM(make_float2(0.3f * octaves, 2.1f), octaves);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f - std::ldexp(1.0f, -octaves));
    }

    const float3 q = make_float3(0.4f, 2.7f, -1.1f);
    EXPECT_EQ(KalvFBM3D(q, 0), 0.0f);
    EXPECT_EQ(KalvFBM3D(q, 1), 0.5f * KalvNoise3D(q));
    EXPECT_FLOAT_EQ(KalvFBM3D(q, 2),
                    0.5f * KalvNoise3D(q) + 0.25f * KalvNoise3D(make_float3(2.0f * q.x, 2.0f * q.y, 2.0f * q.z)));
}

// ---------------------------------------------------------------------------
// Sampler
// ---------------------------------------------------------------------------

// A 4 x 3 window inside a larger buffer: pitch 6, first pixel at index 2.
// Everything outside the window holds a sentinel that no correct read sees.
class SamplerTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 4, kHeight = 3, kPitch = 6, kBase = 2;
    std::vector<float4> buffer;

    void SetUp() override
    {
        buffer.assign(kBase + kPitch * kHeight + 3, make_float4(1000.0f, 1000.0f, 1000.0f, 1000.0f));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                buffer[kBase + y * kPitch + x] = Pixel(x, y);
            }
        }
    }
    static float4 Pixel(int x, int y)
    {
        float v = (float)(10 * y + x);
        return make_float4(v, -v, v * v, 1.0f + v);
    }
    float4 Sample(float u, float v, float blur = 0.0f) const
    {
        return KalvSampleCMYKBlurred(buffer.data(), make_float2(u, v), blur, kPitch, kWidth, kHeight, kBase, 0);
    }
    static void ExpectNear(float4 a, float4 b, float tol = 1e-5f)
    {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
        EXPECT_NEAR(a.w, b.w, tol);
    }
    static float U(float x) { return (x + 0.5f) / kWidth; }
    static float V(float y) { return (y + 0.5f) / kHeight; }
};

TEST_F(SamplerTest, TexelCentreReturnsThePixel)
{
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ExpectNear(Sample(U((float)x), V((float)y)), Pixel(x, y));
        }
    }
}

TEST_F(SamplerTest, InterpolatesBilinearly)
{
    // Half-way between columns 1 and 2 on row 0: the mean of 1 and 2.
    float4 r = Sample(U(1.5f), V(0.0f));
    EXPECT_NEAR(r.x, 1.5f, 1e-5f);
    // A quarter of the way from (1, 1) toward (2, 2): 11 + 0.25 + 2.5.
    r = Sample(U(1.25f), V(1.25f));
    EXPECT_NEAR(r.x, 13.75f, 1e-5f);
    EXPECT_NEAR(r.y, -13.75f, 1e-5f);
    EXPECT_NEAR(r.w, 14.75f, 1e-5f);
}

TEST_F(SamplerTest, ClampsToTheWindowEdges)
{
    // Left of the window (u < 0): the leftmost column.
    ExpectNear(Sample(-0.3f, V(1.0f)), Pixel(0, 1));
    ExpectNear(Sample(-5.0f, V(2.0f)), Pixel(0, 2));
    // Right of and below the window: the last column / row.
    ExpectNear(Sample(1.7f, V(0.0f)), Pixel(kWidth - 1, 0));
    ExpectNear(Sample(U(2.0f), 4.0f), Pixel(2, kHeight - 1));
    // Above-left corner.
    ExpectNear(Sample(-1.0f, -1.0f), Pixel(0, 0));
    // Half a texel beyond the last centre still reads only the last column.
    ExpectNear(Sample(1.0f, V(1.0f)), Pixel(kWidth - 1, 1));
    // Far outside: still the edge pixels (no index overflow).
    ExpectNear(Sample(1e30f, -1e30f), Pixel(kWidth - 1, 0));
    ExpectNear(Sample(-3e9f, 5e9f), Pixel(0, kHeight - 1));
}

TEST_F(SamplerTest, BlurAveragesFourTapsWithoutTheCentre)
{
    // Lane z holds v^2, which is not linear, so a blur differs from its centre.
    // r = 1/3 of the window: horizontal taps 4/3 columns away, vertical taps
    // exactly one row away; none of them touches the centre texel (2, 1).
    const float r = 1.0f / 3.0f;
    auto z = [](float v) { return v * v; };
    const float right = z(13.0f);                                        // x = 3.33 clamps to column 3
    const float left = (1.0f / 3.0f) * z(10.0f) + (2.0f / 3.0f) * z(11.0f);  // x = 0.67
    const float up = z(2.0f), down = z(22.0f);
    const float expected = 0.25f * (right + left + up + down);

    float4 blurred = Sample(U(2.0f), V(1.0f), r);
    EXPECT_NEAR(blurred.z, expected, 1e-3f);
    EXPECT_GT(std::fabs(blurred.z - z(12.0f)), 10.0f);  // not the centre value

    // A spike at the centre does not change the result.
    buffer[kBase + 1 * kPitch + 2] = make_float4(500.0f, 500.0f, 500.0f, 500.0f);
    float4 spiked = Sample(U(2.0f), V(1.0f), r);
    EXPECT_EQ(spiked.z, blurred.z);

    // A radius at or below 0.0001 is a single tap, which does see the spike.
    EXPECT_EQ(Sample(U(2.0f), V(1.0f), 0.0001f).z, 500.0f);
    EXPECT_NE(Sample(U(2.0f), V(1.0f), 0.0002f).z, 500.0f);
}

}  // namespace
