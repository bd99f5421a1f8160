/*
 * Checks the generated test card on its own, with no rendering. It must be identical for the same
 * size and keep premultiplied values within [0, alpha]. It must be opaque until a soft right-edge
 * fade, and carry skin tones, a hue ramp and fine detail. It must still render at 1 by 1.
 */
#include "KalvTestCard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kW = 256;
constexpr int kH = 144;

TEST(TestCard, IsDeterministicAndPremultiplied) {
    const KalvFrame a = KalvMakeTestCard(kW, kH);
    const KalvFrame b = KalvMakeTestCard(kW, kH);
    ASSERT_EQ(a.width, kW);
    ASSERT_EQ(a.height, kH);
    ASSERT_EQ(a.rgba.size(), size_t(kW) * kH * 4);
    EXPECT_EQ(a.rgba, b.rgba);
    for (size_t p = 0; p < a.rgba.size(); p += 4) {
        const float alpha = a.rgba[p + 3];
        ASSERT_GE(alpha, 0.0f);
        ASSERT_LE(alpha, 1.0f);
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(a.rgba[p + c], 0.0f);
            ASSERT_LE(a.rgba[p + c], alpha) << "colour above alpha is not premultiplied";
        }
    }
}

TEST(TestCard, AlphaIsOpaqueThenFadesSoftlyAtTheRightEdge) {
    const KalvFrame card = KalvMakeTestCard(kW, kH);
    for (int y : {0, kH / 2, kH - 1}) {
        // With kW 256, 256 * 88 / 100 = 225, so columns 0 through 224 must be fully opaque.
        for (int x = 0; x < kW * 88 / 100; ++x) ASSERT_EQ(card.pixel(x, y)[3], 1.0f) << x;
        float previous = 1.0f;
        int partial = 0;
        for (int x = kW * 88 / 100; x < kW; ++x) {
            const float a = card.pixel(x, y)[3];
            ASSERT_LE(a, previous);
            partial += (a > 0.0f && a < 1.0f) ? 1 : 0;
            previous = a;
            EXPECT_FLOAT_EQ(a, KalvTestCardAlpha(x, kW));
        }
        EXPECT_LT(previous, 0.01f);
        // kW / 12 = 21 of the remaining 31 columns must be strictly between 0 and 1.
        EXPECT_GE(partial, kW / 12) << "the edge should be soft, not a step";
    }
}

TEST(TestCard, HasSkinTonesHueRampAndFineDetail) {
    const int w = 640, h = 360;
    const KalvFrame card = KalvMakeTestCard(w, h);
    // Skin: warm pixels with r > g > b in the face band.
    int skin = 0;
    // At 640 by 360 this scans rows 108 to 197 across the left half, and more than 640 * 360 / 40
    // = 5760 pixels must pass the warm test.
    for (int y = h * 30 / 100; y < h * 55 / 100; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const float* p = card.pixel(x, y);
            if (p[0] > p[1] + 0.05f && p[1] > p[2] + 0.05f && p[0] > 0.3f) ++skin;
        }
    EXPECT_GT(skin, w * h / 40);

    // Hue ramp: the top row passes through red, green and blue.
    const float* red = card.pixel(0, 0);
    // Green is sampled a third of the way across, at x = 213, and blue two thirds across, at x =
    // 426.
    const float* green = card.pixel(w / 3, 0);
    const float* blue = card.pixel(2 * w / 3, 0);
    EXPECT_GT(red[0], 0.9f);
    EXPECT_GT(green[1], 0.9f);
    EXPECT_GT(blue[2], 0.9f);

    // Text-like detail: many one-pixel light/dark transitions in the glyph band.
    int transitions = 0;
    // Rows 226 to 251 in the left half are scanned, counting neighbouring pixels whose green
    // values differ by more than 0.5.
    for (int y = h * 63 / 100; y < h * 70 / 100; ++y)
        for (int x = 1; x < w / 2; ++x)
            if (std::fabs(card.pixel(x, y)[1] - card.pixel(x - 1, y)[1]) > 0.5f) ++transitions;
    EXPECT_GT(transitions, 200);
}

TEST(TestCard, TinySizesStillRender) {
    const KalvFrame one = KalvMakeTestCard(1, 1);
    ASSERT_EQ(one.rgba.size(), 4u);
    EXPECT_GT(one.rgba[3], 0.0f);
}

}  // namespace
