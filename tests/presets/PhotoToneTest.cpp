// Every press preset keeps a photograph legible. Measured on small real
// photographs at a scale coarser than the dots, a print may compress the
// tonal range (ink on paper has less of it than a screen) but must not
// collapse it, and what is light in the photograph must stay lighter in the
// print. A preset that crushes the frame to one flat colour, or prints it as
// an even wash, fails here even if it looks right on the test card.
//
// Fixtures (tests/presets/fixtures/, downscaled with the tool's own resizer)
// come from the sample data of Debian's python3-skimage package:
//   astronaut-200.png   portrait of Eileen Collins, NASA, public domain
//   coffee-240x160.png  cup of coffee, Rachel Michetti, CC0
//   camera-160.png      man with a camera on a tripod, Lav Varshney, CC0
#include "KalvAlphaConvert.h"
#include "KalvFrameRenderer.h"
#include "KalvPng.h"
#include "KalvStoreParamWriter.h"
#include "core/KalvPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 8;  // coarser than the dots at these sizes
// Share of the photograph's range, from its darkest fifth to its lightest,
// that the print must keep; correlation of light and dark it must keep.
constexpr double kMinRangeKept = 0.30;
constexpr double kMinCorrelation = 0.65;

// Mean luma (Rec. 709 weights on the coded values, over white) of each block.
std::vector<double> BlockLuma(const KalvFrame& frame) {
    std::vector<double> blocks;
    for (int by = 0; by + kBlock <= frame.height; by += kBlock) {
        for (int bx = 0; bx + kBlock <= frame.width; bx += kBlock) {
            double sum = 0.0;
            for (int y = by; y < by + kBlock; ++y) {
                for (int x = bx; x < bx + kBlock; ++x) {
                    const float* p = frame.pixel(x, y);
                    const double under = 1.0 - p[3];
                    sum += 0.2126 * (p[0] + under) + 0.7152 * (p[1] + under) + 0.0722 * (p[2] + under);
                }
            }
            blocks.push_back(sum / (kBlock * kBlock));
        }
    }
    return blocks;
}

// Mean of `values` over the darkest and the lightest fifth of the blocks,
// ranked by the source's luma.
void FifthMeans(const std::vector<double>& source, const std::vector<double>& values, double& dark, double& light) {
    std::vector<size_t> order(source.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return source[a] < source[b]; });
    const size_t fifth = order.size() / 5;
    dark = light = 0.0;
    for (size_t i = 0; i < fifth; ++i) {
        dark += values[order[i]];
        light += values[order[order.size() - 1 - i]];
    }
    dark /= double(fifth);
    light /= double(fifth);
}

double RangeKept(const std::vector<double>& source, const std::vector<double>& print) {
    double sourceDark, sourceLight, printDark, printLight;
    FifthMeans(source, source, sourceDark, sourceLight);
    FifthMeans(source, print, printDark, printLight);
    return (printLight - printDark) / (sourceLight - sourceDark);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / double(a.size());
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / double(b.size());
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0.0 && sbb > 0.0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

TEST(PhotoToneMeasure, FollowsTheFormulas) {
    // Ten blocks in a row, luma 0.0 .. 0.9; a print that halves the contrast
    // about mid grey keeps half the range and correlates fully; one that
    // inverts it keeps a negative range.
    KalvFrame source(10 * kBlock, kBlock), half(10 * kBlock, kBlock), inverted(10 * kBlock, kBlock);
    for (int x = 0; x < source.width; ++x) {
        for (int y = 0; y < kBlock; ++y) {
            const float v = float(x / kBlock) / 10.0f;
            for (int c = 0; c < 3; ++c) {
                source.pixel(x, y)[c] = v;
                half.pixel(x, y)[c] = 0.25f + 0.5f * v;
                inverted.pixel(x, y)[c] = 0.9f - v;
            }
            source.pixel(x, y)[3] = half.pixel(x, y)[3] = inverted.pixel(x, y)[3] = 1.0f;
        }
    }
    const std::vector<double> s = BlockLuma(source);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_NEAR(s[3], 0.3, 1e-6);
    EXPECT_NEAR(RangeKept(s, BlockLuma(half)), 0.5, 1e-6);
    EXPECT_NEAR(Correlation(s, BlockLuma(half)), 1.0, 1e-9);
    EXPECT_NEAR(RangeKept(s, BlockLuma(inverted)), -1.0, 1e-6);
    EXPECT_NEAR(Correlation(s, BlockLuma(inverted)), -1.0, 1e-9);
    // Transparent pixels count as white.
    KalvFrame clear(kBlock, kBlock);
    EXPECT_NEAR(BlockLuma(clear)[0], 1.0, 1e-6);
}

class PhotoTone : public ::testing::TestWithParam<const char*> {};

TEST_P(PhotoTone, EveryPresetKeepsThePhotographsRangeAndItsLightAndDark) {
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvReadPngFile(std::string(KALV_PRESET_FIXTURES) + "/" + GetParam(), png, error)) << error;
    KalvFrame photo;
    KalvPngToPremultiplied(png, photo);
    const std::vector<double> source = BlockLuma(photo);
    ASSERT_GE(source.size(), 400u);

    std::unique_ptr<KalvFrameRenderer> renderer = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error);
    ASSERT_TRUE(renderer) << error;
    for (int choice = 2; choice < 2 + int(kKalvPresetCount); ++choice) {
        KalvParamValueStore store;
        ASSERT_TRUE(KalvApplyLook({1, choice, 0}, store, error)) << error;
        KalvFrame print;
        ASSERT_TRUE(renderer->render(store, photo, print, nullptr, error)) << error;
        const std::vector<double> printed = BlockLuma(print);
        EXPECT_GE(RangeKept(source, printed), kMinRangeKept) << "preset " << choice << " collapses the range";
        EXPECT_GE(Correlation(source, printed), kMinCorrelation) << "preset " << choice << " loses light and dark";
    }
}

INSTANTIATE_TEST_SUITE_P(Photographs, PhotoTone,
                         ::testing::Values("astronaut-200.png", "coffee-240x160.png", "camera-160.png"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('-'));
                             return name;
                         });

}  // namespace
