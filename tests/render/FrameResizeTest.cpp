// Fitting a photograph to a tile: area averages of the source under each
// output pixel, scaled to cover and centred.
#include "KalvFrameResize.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A frame whose pixels hold the given grey levels row by row (alpha 1).
KalvFrame Grey(int w, int h, const std::vector<float>& levels) {
    // levels is read row-major at y*w+x and must hold w*h entries.
    KalvFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = f.pixel(x, y);
            p[0] = p[1] = p[2] = levels[size_t(y * w + x)];
            p[3] = 1.0f;
        }
    }
    return f;
}

std::vector<float> Levels(const KalvFrame& f) {
    std::vector<float> v;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) v.push_back(f.pixel(x, y)[0]);
    return v;
}

TEST(FrameResize, AreaAveragesScaledToCoverAndCentred) {
    // In the 2:1 case, (0+1+4+5)/4 gives 2.5. In the centred crop, cover scale 1 keeps source x
    // 0.5 to 2.5: half of 0 and half of 1 gives 0.5, and half of 1 and half of 3 gives 2. At 3:2
    // each output spans 1.5 source pixels, so (0+1.5)/1.5 is 1 and (1.5+6)/1.5 is 5.
    const struct Case {
        const char* what;
        int sw, sh;
        std::vector<float> source;
        int w, h;
        std::vector<float> expected;
    } cases[] = {
        {"2:1 down: each output is its 2x2 block", 4, 2, {0, 1, 2, 3, 4, 5, 6, 7}, 2, 1, {2.5f, 4.5f}},
        {"wider source: the middle is kept", 4, 2, {0, 1, 2, 3, 0, 1, 2, 3}, 2, 2, {1, 2, 1, 2}},
        {"taller source: the middle rows are kept", 1, 4, {0, 1, 2, 3}, 1, 2, {1, 2}},
        {"1:2 up: each source pixel covers two", 2, 1, {0, 1}, 4, 2, {0, 0, 1, 1, 0, 0, 1, 1}},
        {"a centred crop through the middle of pixels", 3, 1, {0, 1, 3}, 2, 1, {0.5f, 2.0f}},
        {"3:2 down: fractional shares", 3, 3, {0, 3, 6, 0, 3, 6, 0, 3, 6}, 2, 2, {1, 5, 1, 5}},
    };
    for (const Case& c : cases) {
        const KalvFrame out = KalvResizeToCover(Grey(c.sw, c.sh, c.source), c.w, c.h);
        ASSERT_EQ(out.width, c.w) << c.what;
        ASSERT_EQ(out.height, c.h) << c.what;
        const std::vector<float> got = Levels(out);
        // The tolerance allows for float rounding in the fractional shares.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << c.what << " at " << i;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) EXPECT_NEAR(out.pixel(x, y)[3], 1.0f, 1e-6f) << c.what;
    }
}

TEST(FrameResize, PremultipliedEdgesAverageWithoutDarkFringes) {
    // Opaque white beside fully transparent: the average is half-covered white,
    // which un-premultiplies back to white.
    KalvFrame f(2, 1);
    float* white = f.pixel(0, 0);
    white[0] = white[1] = white[2] = white[3] = 1.0f;
    const KalvFrame out = KalvResizeToCover(f, 1, 1);
    ASSERT_NEAR(out.pixel(0, 0)[3], 0.5f, 1e-6f);
    // Dividing colour by alpha recovers 1: the colour and the alpha both average to 0.5, so colour
    // was weighted by coverage.
    EXPECT_NEAR(out.pixel(0, 0)[0] / out.pixel(0, 0)[3], 1.0f, 1e-6f);
}

TEST(FrameResize, HeightForAspect) {
    EXPECT_EQ(KalvHeightForAspect(KalvFrame(512, 256), 320), 160);
    // 320*400/600 is 213.33, shown as 213.
    EXPECT_EQ(KalvHeightForAspect(KalvFrame(600, 400), 320), 213);
    // 320*1/1000 is 0.32, and the expected height is 1, not 0.
    EXPECT_EQ(KalvHeightForAspect(KalvFrame(1000, 1), 320), 1);
}

}  // namespace
