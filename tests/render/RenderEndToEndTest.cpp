/*
 * Renders the generated test card through the CPU frame renderer and checks the premultiplied RGBA
 * output against the card itself and against other routes to the same frame. Each test turns
 * name/value settings into a parameter store with KalvApplyParamSettings, renders the fixture's
 * card, and inspects the result. The checks cover alpha through a PNG round trip, the dot-mask
 * proof against the renderer's pass-2 coverage, and bit-exact agreement with the pass runner's
 * whole-frame render. They also cover closeness to the OpenCL back end, the reported pass sequence
 * and rejection of an empty source.
 */
#include "KalvAlphaConvert.h"
#include "KalvFrameRenderer.h"
#include "KalvParamSettings.h"
#include "KalvPng.h"
#include "KalvTestCard.h"

#include "core/KalvKernelParamBuilder.h"
#include "platform/gpu/KalvPassRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Every buffer below holds four floats per pixel, indexed as (y * kW + x) * 4 + channel.
constexpr int kW = 128;
constexpr int kH = 72;

class RenderEndToEnd : public ::testing::Test {
protected:
    // The ASSERT ends the test here when the CPU renderer cannot be created, so later tests never
    // use a null renderer_; the card is made at the same kW by kH size.
    void SetUp() override {
        std::string error;
        renderer_ = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error);
        ASSERT_TRUE(renderer_) << error;
        card_ = KalvMakeTestCard(kW, kH);
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on failure the test is marked failed and the frame is still returned.
    KalvFrame Render(const std::vector<std::pair<std::string, std::string>>& settings) {
        KalvParamValueStore store;
        std::string error;
        EXPECT_TRUE(KalvApplyParamSettings(settings, store, error)) << error;
        KalvFrame out;
        EXPECT_TRUE(renderer_->render(store, card_, out, nullptr, error)) << error;
        return out;
    }

    std::unique_ptr<KalvFrameRenderer> renderer_;
    KalvFrame card_;
};

TEST_F(RenderEndToEnd, DefaultLookKeepsTheSizeAndFollowsTheCardsAlphaEdge) {
    const KalvFrame out = Render({});
    ASSERT_EQ(out.width, kW);
    ASSERT_EQ(out.height, kH);

    // Through the PNG writer and back, as the command writes it.
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(out, 16, png, error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(KalvEncodePng(png, bytes, error)) << error;
    KalvPngImage back;
    ASSERT_TRUE(KalvDecodePng(bytes.data(), bytes.size(), back, error)) << error;
    ASSERT_EQ(back.width, uint32_t(kW));
    ASSERT_EQ(back.height, uint32_t(kH));

    double inkDarkening = 0.0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The paper background keeps the source alpha exactly.
            const float alpha = KalvTestCardAlpha(x, kW);
            ASSERT_NEAR(out.pixel(x, y)[3], alpha, 1e-6f) << x << "," << y;
            const uint16_t code = back.samples[(size_t(y) * kW + x) * 4 + 3];
            // The 16-bit code is alpha scaled to 65535 and rounded half up, e.g. alpha 0.5 gives
            // floor(32767.5 + 0.5) = 32768.
            ASSERT_EQ(code, uint16_t(std::floor(alpha * 65535.0f + 0.5f))) << x << "," << y;
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(out.pixel(x, y)[c]));
                ASSERT_LE(out.pixel(x, y)[c], alpha + 1e-6f) << "premultiplied colour above alpha";
            }
            // Only fully opaque pixels count, and darkening is read from the green channel, so a
            // pixel left at bare paper adds 0.
            if (alpha == 1.0f) inkDarkening += 1.0 - out.pixel(x, y)[1];
        }
    }
    // Ink was laid: the print is on average clearly darker than bare paper.
    EXPECT_GT(inkDarkening / (kW * kH * 0.9), 0.1);
}

TEST_F(RenderEndToEnd, DotMaskProofIsGreyAndEqualsTheCoverage) {
    // No sheet warp, so each output pixel reads its own coverage; Passthrough space, so no encoding.
    const KalvFrame out = Render({{"proofMode", "Dot Mask"}, {"paperCrumpling", "0"}});
    // Read after render, this holds the coverage of the render just done, four floats per pixel.
    const std::vector<float>& coverage = renderer_->pass2Coverage();
    ASSERT_EQ(coverage.size(), size_t(kW) * kH * 4);
    int dark = 0, light = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float* p = out.pixel(x, y);
            const float* cov = &coverage[(size_t(y) * kW + x) * 4];
            const float alpha = card_.pixel(x, y)[3];
            ASSERT_EQ(p[0], p[1]) << x << "," << y;
            ASSERT_EQ(p[1], p[2]) << x << "," << y;
            ASSERT_NEAR(p[3], alpha, 1e-6f);
            // t is the largest coverage channel clamped to [0,1], and the proof grey is (1 - t) *
            // alpha; e.g. a maximum coverage of 0.3 at alpha 1 gives 0.7, and all-negative
            // coverage clamps to 0, leaving paper at alpha.
            const float t = std::min(1.0f, std::max({cov[0], cov[1], cov[2], cov[3], 0.0f}));
            ASSERT_NEAR(p[0], (1.0f - t) * alpha, 1e-5f) << x << "," << y;
            if (alpha == 1.0f) {
                if (p[0] < 0.25f) ++dark;
                if (p[0] > 0.75f) ++light;
            }
        }
    }
    EXPECT_GT(dark, 0) << "some dots should be solid";
    EXPECT_GT(light, 0) << "some paper should show";
}

TEST_F(RenderEndToEnd, PassByPassRenderMatchesTheRunnersWholeFrame) {
    // The tool runs the passes one by one to report them; the result must be
    // the runner's own frame sequence, bit for bit, with and without the halo.
    for (const auto& settings : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {}, {{"haloRadius", "4"}, {"haloIntensity", "60"}}}) {
        KalvParamValueStore store;
        std::string error;
        ASSERT_TRUE(KalvApplyParamSettings(settings, store, error)) << error;
        KalvFrame mine;
        ASSERT_TRUE(renderer_->render(store, card_, mine, nullptr, error)) << error;

        KalvotypeKernelParams_t params;
        // Parameters come from the same store as the render above, so both routes see identical
        // settings.
        ASSERT_TRUE(KalvBuildKernelParams(store, KalvWholeFrameLayout(kW, kH), &params));
        // The -1 fill makes any pixel the runner leaves unwritten show up as a mismatch.
        std::vector<float> theirs(size_t(kW) * kH * 4, -1.0f);
        const KalvStatus st = renderer_->runner().RenderFrame(
            params, {card_.rgba.data(), size_t(kW) * kH, kW}, {theirs.data(), size_t(kW) * kH, kW});
        ASSERT_TRUE(st) << st.message;
        // Comparing the float vectors with EXPECT_EQ is exact equality, element by element.
        EXPECT_EQ(mine.rgba, theirs) << settings.size() << " settings";
    }
}

TEST_F(RenderEndToEnd, OpenCLRenderAgreesWithTheCppBuild) {
    // Same frame on both back ends: alpha is exact, colour agrees closely in
    // the mean (hash-driven patterns may round differently per back end).
    std::string error;
    std::unique_ptr<KalvFrameRenderer> opencl = KalvFrameRenderer::Create(KalvRenderBackend::OpenCL, error);
    ASSERT_TRUE(opencl) << error;
    KalvParamValueStore store;
    KalvFrame cpuOut, clOut;
    ASSERT_TRUE(renderer_->render(store, card_, cpuOut, nullptr, error)) << error;
    ASSERT_TRUE(opencl->render(store, card_, clOut, nullptr, error)) << error;
    ASSERT_EQ(clOut.rgba.size(), cpuOut.rgba.size());
    double sum[4] = {}, diff[4] = {};
    for (size_t i = 0; i < cpuOut.rgba.size(); ++i) {
        // Only the alpha slot, index 3 of each pixel, is held to a per-pixel tolerance; colour is
        // judged by its mean.
        if (i % 4 == 3) {
            ASSERT_NEAR(clOut.rgba[i], cpuOut.rgba[i], 1e-6f) << "pixel " << i / 4;
        }
        sum[i % 4] += cpuOut.rgba[i];
        diff[i % 4] += std::fabs(double(clOut.rgba[i]) - cpuOut.rgba[i]);
    }
    const double pixels = double(kW) * kH;
    for (int c = 0; c < 3; ++c) {
        // A non-trivial mean keeps the difference check from passing on two blank frames.
        EXPECT_GT(sum[c] / pixels, 0.05) << "channel " << c << " should carry an image";
        EXPECT_LT(diff[c] / pixels, 0.02) << "channel " << c;
    }
}

TEST_F(RenderEndToEnd, ReportsEveryPassOfTheSequence) {
    KalvParamValueStore store;
    std::string error;
    ASSERT_TRUE(KalvApplyParamSettings({{"haloRadius", "3"}, {"haloIntensity", "50"}}, store, error));
    std::vector<std::string> names;
    KalvFrame out;
    ASSERT_TRUE(renderer_->render(
        store, card_, out,
        [&](const KalvPassReport& r) {
            names.push_back(r.name);
            // Indices are 1-based, so after the push the list length equals this pass's position.
            EXPECT_EQ(r.index, int(names.size()));
            EXPECT_EQ(r.count, 5);
        },
        error))
        << error;
    // With the halo on, its two passes sit between Pass 2 and Pass 3, which gives the count of 5.
    EXPECT_EQ(names, (std::vector<std::string>{"Pass 1", "Pass 2", "Halo H", "Halo V", "Pass 3"}));

    // Halo off: no halo passes in the sequence.
    names.clear();
    KalvParamValueStore plain;
    ASSERT_TRUE(renderer_->render(plain, card_, out, [&](const KalvPassReport& r) { names.push_back(r.name); },
                                  error));
    EXPECT_EQ(names, (std::vector<std::string>{"Pass 1", "Pass 2", "Pass 3"}));
}

// A default-constructed frame is the empty source; render must fail and leave a message in error.
TEST_F(RenderEndToEnd, RejectsAnEmptySource) {
    KalvParamValueStore store;
    KalvFrame empty, out;
    std::string error;
    EXPECT_FALSE(renderer_->render(store, empty, out, nullptr, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
