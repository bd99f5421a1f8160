// Pass 1 (tone and colour separation) on the C++ build of the kernel source.
// Expected plates are hand-worked from the separation and tone formulas.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include "core/KalvPassArgs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using KalvKernel::float4;
using KalvKernel::make_float4;

constexpr float kSentinel = -77.0f;

// Source frame with its own pitch and base pixel; pixels outside the window
// hold a loud colour so that a read outside the window shows in the result.
struct SourceFrame {
    int width = 0, height = 0, pitch = 0, base = 0;
    std::vector<float4> pixels;

    SourceFrame(int w, int h, int extraPitch = 3, int basePixel = 5)
        : width(w), height(h), pitch(w + extraPitch), base(basePixel),
          pixels((size_t)(basePixel + pitch * h + extraPitch), make_float4(5.0f, 0.0f, 3.0f, 1.0f))
    {
        Fill(make_float4(1.0f, 1.0f, 1.0f, 1.0f));
    }
    void Fill(float4 p)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) At(x, y) = p;
    }
    float4& At(int x, int y) { return pixels[(size_t)(base + y * pitch + x)]; }
};

// Every control at rest, CMYK, RGBA order, whole frame.
KalvPass1Args RestArgs(const SourceFrame& src, int dstPitch)
{
    KalvPass1Args a{};
    const float inks[4][3] = {{0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float* spot[4] = {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3};
    for (int i = 0; i < 4; ++i) {
        spot[i][0] = inks[i][0];
        spot[i][1] = inks[i][1];
        spot[i][2] = inks[i][2];
        spot[i][3] = 1.0f;
    }
    a.inSrcPitch = src.pitch;
    a.inDstPitch = dstPitch;
    a.in16f = 0;
    a.inWidth = (uint32_t)src.width;
    a.inHeight = (uint32_t)src.height;
    a.gamma = 1.0f;
    a.enrichDarkTones = 0.0f;
    a.colorMode = 1;
    a.spotPlateCount = 4;
    a.magZoom = 1.0f;
    a.magCenterX = 0.5f;
    a.magCenterY = 0.5f;
    a.colorSpaceMode = 1;
    a.spotSeparationMode = 1;
    a.lineArtPlate = 1;
    a.lineArtThreshold = 0.55f;
    a.lineArtStrength = 0.0f;
    a.hostPixelLayout = 2;
    a.inFullWidth = (uint32_t)src.width;
    a.inFullHeight = (uint32_t)src.height;
    a.inSrcBasePixel = src.base;
    return a;
}

struct Plates {
    int pitch = 0;
    std::vector<float4> pixels;
    float4 At(int x, int y) const { return pixels[(size_t)(y * pitch + x)]; }
};

// Runs the C++ entry over a grid that may be larger than the window.
Plates RunPass1(const SourceFrame& src, const KalvPass1Args& args, unsigned gridW = 0, unsigned gridH = 0)
{
    Plates out;
    out.pitch = args.inDstPitch;
    const unsigned rows = gridH ? gridH : args.inHeight;
    out.pixels.assign((size_t)out.pitch * (rows + 1), make_float4(kSentinel, kSentinel, kSentinel, kSentinel));
    void* bindings[3] = {const_cast<float4*>(src.pixels.data()), out.pixels.data(), const_cast<KalvPass1Args*>(&args)};
    KalvKernel::KalvPass1Kernel(bindings, gridW ? gridW : args.inWidth, 0u, rows);
    return out;
}

void ExpectPlates(float4 got, float x, float y, float z, float w, float tol = 1e-6f)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
    EXPECT_NEAR(got.w, w, tol);
}

// One pixel per colour, separated with the given arguments.
std::vector<float4> SeparateColours(const std::vector<float4>& colours, KalvPass1Args args, bool rgba = true)
{
    SourceFrame src((int)colours.size(), 1);
    for (size_t i = 0; i < colours.size(); ++i) {
        const float4 c = colours[i];
        src.At((int)i, 0) = rgba ? c : make_float4(c.z, c.y, c.x, c.w);
    }
    KalvPass1Args a = args;
    a.inSrcPitch = src.pitch;
    a.inWidth = a.inFullWidth = (uint32_t)src.width;
    a.inHeight = a.inFullHeight = 1u;
    a.inDstPitch = src.width;
    a.inSrcBasePixel = src.base;
    Plates p = RunPass1(src, a);
    std::vector<float4> result;
    for (int i = 0; i < src.width; ++i) result.push_back(p.At(i, 0));
    return result;
}

// ---------------------------------------------------------------------------
// CMYK separation
// ---------------------------------------------------------------------------

struct CmykCase {
    const char* name;
    float4 premul;  // RGBA, premultiplied
    float enrich;
    float c, m, y, k;
};

TEST(KalvPass1, CmykSeparationTable)
{
    const CmykCase cases[] = {
        {"white", {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"black", {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"red", {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
        {"mid grey", {0.5f, 0.5f, 0.5f, 1.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f},
        {"black, enriched", {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
        {"mid grey, enriched", {0.5f, 0.5f, 0.5f, 1.0f}, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f},
        {"white, enriched", {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        // Transparent: alpha 0 separates like black, whatever the colour lanes.
        {"transparent", {0.9f, 0.4f, 0.1f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        // (0.8, 0.4, 0.2): cmy (0.2, 0.6, 0.8), k 0.2, cmyNorm (0, 0.5, 0.75).
        {"orange", {0.8f, 0.4f, 0.2f, 1.0f}, 0.0f, 0.0f, 0.5f, 0.75f, 0.2f},
        // Half enrichment: cmyNorm + (cmy - cmyNorm) / 2, k / 2.
        {"orange, half", {0.8f, 0.4f, 0.2f, 1.0f}, 0.5f, 0.1f, 0.55f, 0.775f, 0.1f},
        // Premultiplied at alpha 0.5: straight (0.8, 0.4, 0.2).
        {"orange, alpha 0.5", {0.4f, 0.2f, 0.1f, 0.5f}, 0.0f, 0.0f, 0.5f, 0.75f, 0.2f},
    };
    SourceFrame dummy(1, 1);
    for (bool rgba : {true, false}) {
        for (const auto& c : cases) {
            KalvPass1Args a = RestArgs(dummy, 1);
            a.enrichDarkTones = c.enrich;
            a.hostPixelLayout = rgba ? 2 : 1;
            float4 got = SeparateColours({c.premul}, a, rgba)[0];
            SCOPED_TRACE(std::string(c.name) + (rgba ? " RGBA" : " BGRA"));
            ExpectPlates(got, c.c, c.m, c.y, c.k, 2e-6f);
        }
    }
}

TEST(KalvPass1, EveryBgraLayoutReadsBlueFirst)
{
    SourceFrame dummy(1, 1);
    for (int layout : {0, 1, 3}) {
        KalvPass1Args a = RestArgs(dummy, 1);
        a.hostPixelLayout = layout;
        // Stored (1, 0, 0): blue in BGRA order, so cyan and magenta print.
        float4 got = SeparateColours({make_float4(1.0f, 0.0f, 0.0f, 1.0f)}, a)[0];
        SCOPED_TRACE(layout);
        ExpectPlates(got, 1.0f, 1.0f, 0.0f, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Tone: with full enrichment the plates are 1 - graded colour, so the graded
// colour can be read back from them.
// ---------------------------------------------------------------------------

struct ToneCase {
    const char* name;
    float4 premul;
    float gamma, hueDeg, saturation, valueDelta, contrast, brightness;
    int colorSpaceMode;
    float r, g, b;  // graded colour
};

TEST(KalvPass1, ToneControlsTable)
{
    const double linearHalf = std::pow(0.555 / 1.055, 2.4);
    const ToneCase cases[] = {
        // At rest: the unpremultiplied source, clamped.
        {"rest", {0.2f, 0.4f, 0.3f, 0.5f}, 1.0f, 0, 0, 0, 0, 0, 1, 0.4f, 0.8f, 0.6f},
        {"rest, over alpha", {0.8f, 0.1f, 0.0f, 0.5f}, 1.0f, 0, 0, 0, 0, 0, 1, 1.0f, 0.2f, 0.0f},
        {"gamma 2", {0.25f, 0.64f, 0.81f, 1.0f}, 2.0f, 0, 0, 0, 0, 0, 1, 0.5f, 0.8f, 0.9f},
        {"gamma 0.5", {0.5f, 0.8f, 0.9f, 1.0f}, 0.5f, 0, 0, 0, 0, 0, 1, 0.25f, 0.64f, 0.81f},
        // a = 1.5, b = -0.25.
        {"contrast 50", {0.6f, 0.2f, 0.5f, 1.0f}, 1.0f, 0, 0, 0, 50, 0, 1, 0.65f, 0.05f, 0.5f},
        {"contrast -100", {0.9f, 0.1f, 0.3f, 1.0f}, 1.0f, 0, 0, 0, -100, 0, 1, 0.5f, 0.5f, 0.5f},
        {"brightness 10", {0.6f, 0.2f, 0.95f, 1.0f}, 1.0f, 0, 0, 0, 0, 10, 1, 0.7f, 0.3f, 1.0f},
        {"brightness -30", {0.6f, 0.2f, 0.5f, 1.0f}, 1.0f, 0, 0, 0, 0, -30, 1, 0.3f, 0.0f, 0.2f},
        {"hue 120", {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 120, 0, 0, 0, 0, 1, 0.0f, 1.0f, 0.0f},
        {"hue -120", {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, -120, 0, 0, 0, 0, 1, 0.0f, 0.0f, 1.0f},
        {"saturation -100", {1.0f, 0.5f, 0.0f, 1.0f}, 1.0f, 0, -100, 0, 0, 0, 1, 1.0f, 1.0f, 1.0f},
        // s 0.5 -> 0.75: (0.8, 0.4, 0.6) becomes (0.8, 0.2, 0.5).
        {"saturation 50", {0.8f, 0.4f, 0.6f, 1.0f}, 1.0f, 0, 50, 0, 0, 0, 1, 0.8f, 0.2f, 0.5f},
        {"value -50", {1.0f, 0.5f, 0.0f, 1.0f}, 1.0f, 0, 0, -50, 0, 0, 1, 0.5f, 0.25f, 0.0f},
        {"value +100 clamps", {0.8f, 0.4f, 0.0f, 1.0f}, 1.0f, 0, 0, 100, 0, 0, 1, 1.0f, 0.5f, 0.0f},
        // Fixed order gamma, HSV, contrast: 0.36 -> 0.6 -> 0.3 -> 0.2.
        {"order", {0.36f, 0.36f, 0.36f, 1.0f}, 2.0f, 0, 0, -50, 50, 0, 1, 0.2f, 0.2f, 0.2f},
        // Linear working space decodes the source first.
        {"linear", {0.5f, 0.0f, 1.0f, 1.0f}, 1.0f, 0, 0, 0, 0, 0, 2, (float)linearHalf, 0.0f, 1.0f},
        {"as stored (mode 0)", {0.5f, 0.0f, 1.0f, 1.0f}, 1.0f, 0, 0, 0, 0, 0, 0, 0.5f, 0.0f, 1.0f},
    };
    SourceFrame dummy(1, 1);
    for (const auto& c : cases) {
        KalvPass1Args a = RestArgs(dummy, 1);
        a.enrichDarkTones = 1.0f;
        a.gamma = c.gamma;
        a.hueDeg = c.hueDeg;
        a.saturation = c.saturation;
        a.valueDelta = c.valueDelta;
        a.contrast = c.contrast;
        a.brightness = c.brightness;
        a.colorSpaceMode = c.colorSpaceMode;
        float4 got = SeparateColours({c.premul}, a)[0];
        SCOPED_TRACE(c.name);
        ExpectPlates(got, 1.0f - c.r, 1.0f - c.g, 1.0f - c.b, 0.0f, 3e-6f);
    }
}

TEST(KalvPass1, HueBelowTheThresholdSkipsTheHsvRoundTrip)
{
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.enrichDarkTones = 1.0f;
    // Orange (1, 0.5, 0): hue 1/12. Skipped, the green plate is exactly 0.5.
    a.hueDeg = 0.0005f;
    float4 skipped = SeparateColours({make_float4(1.0f, 0.5f, 0.0f, 1.0f)}, a)[0];
    EXPECT_EQ(skipped.y, 0.5f);
    // Applied, green rises by 6 * 0.002 / 360 (hue moves toward yellow).
    a.hueDeg = 0.002f;
    float4 applied = SeparateColours({make_float4(1.0f, 0.5f, 0.0f, 1.0f)}, a)[0];
    EXPECT_NE(applied.y, 0.5f);
    EXPECT_NEAR(applied.y, 0.5f - 6.0f * 0.002f / 360.0f, 2e-6f);
    // Saturation and value have the same threshold.
    a.hueDeg = 0.0f;
    a.valueDelta = -0.0009f;
    EXPECT_EQ(SeparateColours({make_float4(1.0f, 0.5f, 0.0f, 1.0f)}, a)[0].y, 0.5f);
    a.valueDelta = -0.002f;
    EXPECT_NEAR(SeparateColours({make_float4(1.0f, 0.5f, 0.0f, 1.0f)}, a)[0].y, 1.0f - 0.5f * (1.0f - 0.00002f), 1e-6f);
}

// ---------------------------------------------------------------------------
// Spot separation
// ---------------------------------------------------------------------------

void SetInk(float* ink, float r, float g, float b)
{
    ink[0] = r;
    ink[1] = g;
    ink[2] = b;
    ink[3] = 1.0f;
}

TEST(KalvPass1, SpotTwoPlatesLeaveLanesZAndWEmpty)
{
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    a.spotPlateCount = 2;
    SetInk(a.spotInk0, 1.0f, 0.0f, 0.0f);
    SetInk(a.spotInk1, 0.0f, 0.0f, 1.0f);
    SetInk(a.spotInk2, 0.0f, 0.0f, 0.0f);  // would take everything if active
    SetInk(a.spotInk3, 0.0f, 0.0f, 0.0f);
    const std::vector<float4> colours = {make_float4(0.0f, 0.0f, 0.0f, 1.0f), make_float4(0.3f, 0.5f, 0.2f, 1.0f),
                                         make_float4(0.9f, 0.1f, 0.8f, 1.0f)};
    for (int mode : {1, 2}) {
        a.spotSeparationMode = mode;
        for (const float4& p : SeparateColours(colours, a)) {
            EXPECT_EQ(p.z, 0.0f) << "mode " << mode;
            EXPECT_EQ(p.w, 0.0f) << "mode " << mode;
        }
    }
    // Three plates: lane z works, w stays empty.
    a.spotPlateCount = 3;
    for (int mode : {1, 2}) {
        a.spotSeparationMode = mode;
        float4 p = SeparateColours({make_float4(0.2f, 0.2f, 0.2f, 1.0f)}, a)[0];
        EXPECT_GT(p.z, 0.0f) << "mode " << mode;
        EXPECT_EQ(p.w, 0.0f) << "mode " << mode;
    }
}

TEST(KalvPass1, SpotGreedyBlackFirstTakesTheGrey)
{
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    a.spotPlateCount = 4;
    a.spotSeparationMode = 1;
    SetInk(a.spotInk0, 0.0f, 0.0f, 0.0f);
    SetInk(a.spotInk1, 0.0f, 1.0f, 1.0f);
    SetInk(a.spotInk2, 1.0f, 0.0f, 1.0f);
    SetInk(a.spotInk3, 0.2f, 0.2f, 0.2f);
    float4 p = SeparateColours({make_float4(0.5f, 0.5f, 0.5f, 1.0f)}, a)[0];
    ExpectPlates(p, 0.5f, 0.0f, 0.0f, 0.0f);
}

TEST(KalvPass1, SpotGreedyAndBalancedDiffer)
{
    // Inks red (absorbs g, b) and yellow (absorbs b); target orange
    // (1, 0.5, 0), absorption (0, 0.5, 1) = 0.5 red + 0.5 yellow.
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    a.spotPlateCount = 2;
    SetInk(a.spotInk0, 1.0f, 0.0f, 0.0f);
    SetInk(a.spotInk1, 1.0f, 1.0f, 0.0f);
    const float4 orange = make_float4(1.0f, 0.5f, 0.0f, 1.0f);

    // Greedy: red takes 1.5 / 2 = 0.75; what is left (0, 0, 0.25) goes to yellow.
    a.spotSeparationMode = 1;
    ExpectPlates(SeparateColours({orange}, a)[0], 0.75f, 0.25f, 0.0f, 0.0f);

    // Balanced: four sweeps of d1, d2, d2, d1 from zero give
    // (0.625, 0.25), (0.5625, 0.375), (0.53125, 0.4375), (0.515625, 0.46875).
    a.spotSeparationMode = 2;
    ExpectPlates(SeparateColours({orange}, a)[0], 0.515625f, 0.46875f, 0.0f, 0.0f);
}

TEST(KalvPass1, SpotBalancedFitsOrthogonalInksExactly)
{
    // With orthogonal absorptions each plate is fitted exactly on its first
    // visit whatever the order, so the result is the projection per plate.
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    a.spotPlateCount = 4;
    a.spotSeparationMode = 2;
    SetInk(a.spotInk0, 0.0f, 1.0f, 1.0f);  // absorbs red
    SetInk(a.spotInk1, 1.0f, 0.0f, 1.0f);  // absorbs green
    SetInk(a.spotInk2, 1.0f, 1.0f, 0.0f);  // absorbs blue
    SetInk(a.spotInk3, 1.0f, 1.0f, 1.0f);  // white: never inked
    ExpectPlates(SeparateColours({make_float4(0.2f, 0.6f, 0.9f, 1.0f)}, a)[0], 0.8f, 0.4f, 0.1f, 0.0f, 2e-6f);
}

// Reference spot fits, written from the decomposition rules with plain
// arrays: greedy plate by plate on a shrinking target; balanced as four
// sweeps over the visit list 1, 2, 3, 4, 3, 2, 1 of the active plates.
struct SpotRef {
    float a[4][3];
    int count;

    float Project(int i, const float t[3]) const
    {
        float num = a[i][0] * t[0] + a[i][1] * t[1] + a[i][2] * t[2];
        float den = a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2];
        float d = num / std::max(den, 0.001f);
        return std::min(1.0f, std::max(0.0f, d));
    }
    std::array<float, 4> Greedy(const float target[3]) const
    {
        std::array<float, 4> d{};
        float t[3] = {target[0], target[1], target[2]};
        for (int i = 0; i < count; ++i) {
            d[i] = Project(i, t);
            for (int c = 0; c < 3; ++c) t[c] = std::max(0.0f, t[c] - d[i] * a[i][c]);
        }
        return d;
    }
    std::array<float, 4> Balanced(const float target[3]) const
    {
        std::array<float, 4> d{};
        std::vector<int> visits = {0, 1};
        if (count >= 3) visits.push_back(2);
        if (count >= 4) visits.push_back(3);
        if (count >= 3) visits.push_back(2);
        visits.push_back(1);
        visits.push_back(0);
        for (int sweep = 0; sweep < 4; ++sweep) {
            for (int i : visits) {
                float r[3];
                for (int c = 0; c < 3; ++c) {
                    float sum = 0.0f;
                    for (int j = 0; j < 4; ++j) sum += d[j] * a[j][c];
                    r[c] = target[c] - sum + d[i] * a[i][c];
                }
                d[i] = Project(i, r);
            }
        }
        return d;
    }
};

TEST(KalvPass1, SpotFitsMatchTheReference)
{
    const float inks[4][3] = {{0.1f, 0.55f, 0.8f}, {0.9f, 0.3f, 0.45f}, {0.95f, 0.85f, 0.2f}, {0.25f, 0.2f, 0.3f}};
    const std::vector<float4> colours = {make_float4(0.2f, 0.3f, 0.4f, 1.0f), make_float4(0.9f, 0.6f, 0.1f, 1.0f),
                                         make_float4(0.05f, 0.05f, 0.1f, 1.0f), make_float4(0.7f, 0.2f, 0.6f, 1.0f),
                                         make_float4(0.5f, 0.9f, 0.8f, 1.0f), make_float4(1.0f, 1.0f, 1.0f, 1.0f)};
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    SetInk(a.spotInk0, inks[0][0], inks[0][1], inks[0][2]);
    SetInk(a.spotInk1, inks[1][0], inks[1][1], inks[1][2]);
    SetInk(a.spotInk2, inks[2][0], inks[2][1], inks[2][2]);
    SetInk(a.spotInk3, inks[3][0], inks[3][1], inks[3][2]);
    for (int count : {2, 3, 4}) {
        SpotRef ref{};
        ref.count = count;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) ref.a[i][c] = 1.0f - inks[i][c];
        a.spotPlateCount = count;
        for (int mode : {1, 2}) {
            a.spotSeparationMode = mode;
            std::vector<float4> got = SeparateColours(colours, a);
            for (size_t k = 0; k < colours.size(); ++k) {
                const float t[3] = {1.0f - colours[k].x, 1.0f - colours[k].y, 1.0f - colours[k].z};
                std::array<float, 4> e = mode == 2 ? ref.Balanced(t) : ref.Greedy(t);
                SCOPED_TRACE("plates " + std::to_string(count) + " mode " + std::to_string(mode) + " colour " +
                             std::to_string(k));
                ExpectPlates(got[k], e[0], e[1], e[2], e[3], 2e-6f);
            }
        }
    }
}

TEST(KalvPass1, WhiteSpotInkGetsNoDensity)
{
    SourceFrame dummy(1, 1);
    KalvPass1Args a = RestArgs(dummy, 1);
    a.colorMode = 2;
    a.spotPlateCount = 4;
    SetInk(a.spotInk0, 1.0f, 1.0f, 1.0f);
    SetInk(a.spotInk1, 0.0f, 0.5f, 1.0f);
    SetInk(a.spotInk2, 1.0f, 1.0f, 1.0f);
    SetInk(a.spotInk3, 0.0f, 0.0f, 0.0f);
    const std::vector<float4> colours = {make_float4(0.0f, 0.0f, 0.0f, 1.0f), make_float4(0.5f, 0.5f, 0.5f, 1.0f),
                                         make_float4(1.0f, 0.2f, 0.0f, 1.0f), make_float4(0.1f, 0.9f, 0.4f, 0.0f)};
    for (int mode : {1, 2}) {
        a.spotSeparationMode = mode;
        for (const float4& p : SeparateColours(colours, a)) {
            EXPECT_EQ(p.x, 0.0f) << "mode " << mode;
            EXPECT_EQ(p.z, 0.0f) << "mode " << mode;
            EXPECT_GE(p.w, 0.0f);
            EXPECT_LE(p.w, 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// Line art
// ---------------------------------------------------------------------------

TEST(KalvPass1, LineArtMaskTable)
{
    struct Case {
        float luma, edge, threshold, strength, expected;
    };
    const Case cases[] = {
        {0.3f, 0.0f, 0.55f, 1.0f, 1.0f},     // dark: (0.55 - 0.3) * 4 = 1
        {0.6f, 0.0f, 0.55f, 1.0f, 0.0f},     // light, no edge
        {0.6f, 0.12f, 0.55f, 1.0f, 0.0f},    // edge below the start 0.125
        {0.6f, 0.225f, 0.55f, 1.0f, 0.5f},   // (0.225 - 0.125) * 5
        {0.5f, 0.2f, 0.55f, 1.0f, 0.375f},   // max(0.2, 0.375)
        {0.5f, 0.2f, 0.55f, 0.5f, 0.1875f},  // times strength
        {0.3f, 0.0f, 1.7f, 3.0f, 1.0f},      // threshold and strength clamped to 1
        {0.0f, 0.5f, -0.5f, 1.0f, 1.0f},     // threshold clamped to 0: edge start 0.18
        {0.0f, 0.2f, -0.5f, 1.0f, 0.1f},     // (0.2 - 0.18) * 5
        {0.1f, 0.9f, 0.55f, -1.0f, 0.0f},    // strength clamped to 0
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KalvKernel::KalvLineArtMask(c.luma, c.edge, c.threshold, c.strength), c.expected, 1e-6f)
            << c.luma << " " << c.edge << " " << c.threshold << " " << c.strength;
    }
}

TEST(KalvPass1, LineArtTargetChannelTable)
{
    struct Case {
        int plate, colorMode, plateCount, lane;
    };
    const Case cases[] = {
        {1, 1, 4, -1}, {1, 2, 4, -1},                // off
        {2, 1, 4, 3},  {0, 1, 4, 3},  {7, 1, 4, 3},  // black / any other value
        {3, 1, 4, 0},  {4, 1, 4, 1},  {5, 1, 4, 2},  {6, 1, 4, 3},
        {6, 2, 4, 3},  {6, 2, 3, 2},  {6, 2, 2, 1},  // spot: never past the last plate
        {2, 2, 3, 2},  {3, 2, 2, 0},  {5, 2, 2, 1},
        {2, 2, 1, 1},  {2, 2, 9, 3},  {6, 7, 2, 3},  // count clamped to 1..3 lanes; CMYK ignores the count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KalvKernel::KalvLineArtTargetChannel(c.plate, c.colorMode, c.plateCount), c.lane)
            << c.plate << " " << c.colorMode << " " << c.plateCount;
    }
    // Applying only raises the lane, and not at all for lane -1 or mask 0.
    const float4 plates = make_float4(0.2f, 0.9f, 0.4f, 0.6f);
    ExpectPlates(KalvKernel::KalvApplyLineArt(plates, 0, 0.5f), 0.5f, 0.9f, 0.4f, 0.6f);
    ExpectPlates(KalvKernel::KalvApplyLineArt(plates, 1, 0.5f), 0.2f, 0.9f, 0.4f, 0.6f);
    ExpectPlates(KalvKernel::KalvApplyLineArt(plates, 3, 0.7f), 0.2f, 0.9f, 0.4f, 0.7f);
    ExpectPlates(KalvKernel::KalvApplyLineArt(plates, -1, 1.0f), 0.2f, 0.9f, 0.4f, 0.6f);
    ExpectPlates(KalvKernel::KalvApplyLineArt(plates, 2, 0.0f), 0.2f, 0.9f, 0.4f, 0.6f);
}

TEST(KalvPass1, LineArtRaisesTheChosenPlate)
{
    // Uniform frames (no edges inside; the padding around the window is loud,
    // so reading it would make an edge). threshold 0.55, strength 1.
    struct Case {
        const char* name;
        int colorMode, plateCount, lineArtPlate;
        float grey, strength;
        float x, y, z, w;
    };
    const Case cases[] = {
        // CMYK, grey 0.3 (luma 0.3): mask 1 on the black plate.
        {"cmyk black plate", 1, 4, 2, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"cmyk other values act as black", 1, 4, 9, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"cmyk plate 2 (magenta)", 1, 4, 4, 0.3f, 1.0f, 0.0f, 1.0f, 0.0f, 0.7f},
        {"cmyk off", 1, 4, 1, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0.7f},
        {"cmyk strength 0", 1, 4, 2, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f},
        // Luma 0.4: darkMask (0.55 - 0.4) * 4 = 0.6, times strength 0.5.
        {"cmyk partial", 1, 4, 4, 0.4f, 0.5f, 0.0f, 0.3f, 0.0f, 0.6f},
        // Luma 0.6 without edges: mask 0.
        {"cmyk light", 1, 4, 2, 0.6f, 1.0f, 0.0f, 0.0f, 0.0f, 0.4f},
        // Spot, three plates, "Plate 4" lowered to plate 3. Inks: black on
        // plate 1 takes the grey; plates 2 and 3 get nothing on their own.
        {"spot plate 4 -> 3", 2, 3, 6, 0.3f, 1.0f, 0.7f, 0.0f, 1.0f, 0.0f},
        {"spot plate 2", 2, 3, 4, 0.3f, 1.0f, 0.7f, 1.0f, 0.0f, 0.0f},
        {"spot black choice, two plates", 2, 2, 2, 0.3f, 1.0f, 0.7f, 1.0f, 0.0f, 0.0f},
        // A plate count below 2 still keeps the lane at plate 2 at least.
        {"spot black choice, one plate", 2, 1, 2, 0.3f, 1.0f, 0.7f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SourceFrame src(5, 4);
        src.Fill(make_float4(c.grey, c.grey, c.grey, 1.0f));
        KalvPass1Args a = RestArgs(src, src.width);
        a.colorMode = c.colorMode;
        a.spotPlateCount = c.plateCount;
        a.lineArtPlate = c.lineArtPlate;
        a.lineArtThreshold = 0.55f;
        a.lineArtStrength = c.strength;
        SetInk(a.spotInk0, 0.0f, 0.0f, 0.0f);
        SetInk(a.spotInk1, 1.0f, 1.0f, 1.0f);
        SetInk(a.spotInk2, 1.0f, 1.0f, 1.0f);
        SetInk(a.spotInk3, 1.0f, 1.0f, 1.0f);
        Plates p = RunPass1(src, a);
        SCOPED_TRACE(c.name);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) ExpectPlates(p.At(x, y), c.x, c.y, c.z, c.w, 2e-6f);
    }
}

TEST(KalvPass1, LineArtFindsEdgesOnTheUngradedSource)
{
    // Left half grey 0.6, right half 0.9: a luma step of 0.3 at the border.
    // edgeStart = 0.18 - 0.055 = 0.125, edgeMask = (0.3 - 0.125) * 5 = 0.875.
    SourceFrame src(6, 3);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            float g = x < 3 ? 0.6f : 0.9f;
            src.At(x, y) = make_float4(g, g, g, 1.0f);
        }
    KalvPass1Args a = RestArgs(src, src.width);
    a.lineArtPlate = 2;
    a.lineArtThreshold = 0.55f;
    a.lineArtStrength = 1.0f;
    // Brightness lifts the graded colour (no dark mask) but edges are
    // measured before grading, so they stay.
    a.brightness = 5.0f;
    Plates p = RunPass1(src, a);
    for (int y = 0; y < src.height; ++y) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(p.At(1, y).w, 0.35f, 2e-6f);   // no edge: k of 0.65
        EXPECT_NEAR(p.At(2, y).w, 0.875f, 2e-5f);  // edge
        EXPECT_NEAR(p.At(3, y).w, 0.875f, 2e-5f);  // edge
        EXPECT_NEAR(p.At(4, y).w, 0.05f, 2e-6f);   // no edge: k of 0.95
        EXPECT_NEAR(p.At(5, y).w, 0.05f, 2e-6f);   // window edge: the padding is not read
    }
}

// ---------------------------------------------------------------------------
// Addressing: magnifier, windows, base pixel, grid
// ---------------------------------------------------------------------------

// Each source pixel encodes its position: red = x / 64, green = y / 64.
SourceFrame PositionFrame(int w, int h)
{
    SourceFrame src(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.At(x, y) = make_float4((float)x / 64.0f, (float)y / 64.0f, 0.0f, 1.0f);
    return src;
}

// With full enrichment, cyan = 1 - red and magenta = 1 - green.
int ReadX(float4 p) { return (int)std::lround((1.0f - p.x) * 64.0f); }
int ReadY(float4 p) { return (int)std::lround((1.0f - p.y) * 64.0f); }

TEST(KalvPass1, WithoutMagnifierEveryPixelReadsItself)
{
    SourceFrame src = PositionFrame(17, 9);
    KalvPass1Args a = RestArgs(src, 20);
    a.enrichDarkTones = 1.0f;
    Plates p = RunPass1(src, a);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            EXPECT_EQ(ReadX(p.At(x, y)), x);
            EXPECT_EQ(ReadY(p.At(x, y)), y);
        }
}

TEST(KalvPass1, WindowsAnywhereReadTheirOwnPixels)
{
    // Origins inside the frame and left of / above it (an expanded host
    // buffer): without the magnifier every pixel reads itself.
    const int origins[][2] = {{0, 0}, {5, 3}, {-3, -2}, {-1, 4}};
    for (const auto& o : origins) {
        SourceFrame src = PositionFrame(8, 6);
        KalvPass1Args a = RestArgs(src, 8);
        a.enrichDarkTones = 1.0f;
        a.inFullWidth = 16;
        a.inFullHeight = 10;
        a.inOutputOriginX = o[0];
        a.inOutputOriginY = o[1];
        Plates p = RunPass1(src, a);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                EXPECT_EQ(ReadX(p.At(x, y)), x) << "origin " << o[0] << "," << o[1] << " pixel " << x << "," << y;
                EXPECT_EQ(ReadY(p.At(x, y)), y) << "origin " << o[0] << "," << o[1] << " pixel " << x << "," << y;
            }
    }
}

TEST(KalvPass1, MagnifierReadsTheMagnifiedRegion)
{
    SourceFrame src = PositionFrame(32, 16);
    KalvPass1Args a = RestArgs(src, 32);
    a.enrichDarkTones = 1.0f;
    a.magZoom = 2.0f;
    a.magCenterX = 0.5f;
    a.magCenterY = 0.5f;
    Plates p = RunPass1(src, a);
    // Pixel (0, 0) reads a quarter of the width and height.
    EXPECT_EQ(ReadX(p.At(0, 0)), 8);
    EXPECT_EQ(ReadY(p.At(0, 0)), 4);
    // Everywhere: trunc((centre + (u - 0.5) / zoom) * size), clamped.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            double u = 0.5 + ((x + 0.5) / 32.0 - 0.5) / 2.0, v = 0.5 + ((y + 0.5) / 16.0 - 0.5) / 2.0;
            EXPECT_EQ(ReadX(p.At(x, y)), (int)(u * 32.0)) << x << "," << y;
            EXPECT_EQ(ReadY(p.At(x, y)), (int)(v * 16.0)) << x << "," << y;
        }

    // Off-centre and zoom 4: the far corner clamps to the last pixel.
    a.magZoom = 4.0f;
    a.magCenterX = 0.9f;
    a.magCenterY = 0.1f;
    p = RunPass1(src, a);
    EXPECT_EQ(ReadX(p.At(31, 0)), 31);  // 0.9 + 0.123 > 1 -> clamped
    EXPECT_EQ(ReadY(p.At(31, 0)), 0);   // 0.1 - 0.123 < 0 -> clamped
    EXPECT_EQ(ReadX(p.At(16, 8)), (int)(0.9 * 32.0 + (16.5 / 32.0 - 0.5) / 4.0 * 32.0));
    EXPECT_EQ(ReadY(p.At(16, 8)), (int)(0.1 * 16.0 + (8.5 / 16.0 - 0.5) / 4.0 * 16.0));

    // Zoom 1.001 does not magnify.
    a.magZoom = 1.001f;
    p = RunPass1(src, a);
    EXPECT_EQ(ReadX(p.At(3, 5)), 3);
    EXPECT_EQ(ReadY(p.At(3, 5)), 5);
}

TEST(KalvPass1, WindowMatchesTheWholeFrame)
{
    // Whole frame 32 x 16, magnified; then the window (8, 4) 12 x 7 of it.
    SourceFrame whole = PositionFrame(32, 16);
    KalvPass1Args wa = RestArgs(whole, 32);
    wa.enrichDarkTones = 1.0f;
    wa.magZoom = 1.5f;
    wa.magCenterX = 0.45f;
    wa.magCenterY = 0.55f;
    Plates wp = RunPass1(whole, wa);

    const int ox = 8, oy = 4, ww = 12, wh = 7;
    SourceFrame window(ww, wh, 2, 9);
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) window.At(x, y) = whole.At(x + ox, y + oy);
    KalvPass1Args a = wa;
    a.inSrcPitch = window.pitch;
    a.inSrcBasePixel = window.base;
    a.inDstPitch = ww + 1;
    a.inWidth = ww;
    a.inHeight = wh;
    a.inFullWidth = 32;
    a.inFullHeight = 16;
    a.inOutputOriginX = ox;
    a.inOutputOriginY = oy;
    Plates p = RunPass1(window, a);
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            // The window reads its own pixels only: clamp the whole-frame
            // read position into the window.
            int ex = ReadX(wp.At(x + ox, y + oy)), ey = ReadY(wp.At(x + ox, y + oy));
            ex = ex < ox ? ox : (ex > ox + ww - 1 ? ox + ww - 1 : ex);
            ey = ey < oy ? oy : (ey > oy + wh - 1 ? oy + wh - 1 : ey);
            EXPECT_EQ(ReadX(p.At(x, y)), ex) << x << "," << y;
            EXPECT_EQ(ReadY(p.At(x, y)), ey) << x << "," << y;
        }
}

TEST(KalvPass1, ThreadsBeyondTheWindowWriteNothing)
{
    SourceFrame src = PositionFrame(17, 17);
    KalvPass1Args a = RestArgs(src, 40);
    Plates p = RunPass1(src, a, 32u, 32u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x < 17 && y < 17;
            float4 v = p.At(x, y);
            if (inside) {
                EXPECT_NE(v.x, kSentinel) << x << "," << y;
            } else {
                EXPECT_EQ(v.x, kSentinel) << x << "," << y;
                EXPECT_EQ(v.w, kSentinel) << x << "," << y;
            }
        }

    // A 1 x 1 window renders its one pixel.
    SourceFrame one(1, 1);
    one.Fill(make_float4(0.0f, 0.0f, 0.0f, 1.0f));
    Plates q = RunPass1(one, RestArgs(one, 1), 16u, 16u);
    ExpectPlates(q.At(0, 0), 0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace
