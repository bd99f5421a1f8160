// Pass 1 through the pass runner: the C++ build of the kernels and the
// OpenCL build on PoCL agree within 1e-5 per channel over every branch of
// the pass (separations, tone, line art, magnifier, windows, pixel order).
#include "platform/gpu/KalvPassRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 40;
// Both pitches exceed the width and the source starts 13 pixels in, so a kernel that ignores pitch
// or base pixel reads or writes the wrong place. Destination columns 64 to 66 are pitch padding.
constexpr int kSrcPitch = 70, kSrcBase = 13, kDstPitch = 67;

// A card with ramps, saturated patches, hard edges, dark tones and a soft
// alpha band, premultiplied RGBA.
std::vector<float> MakeCard()
{
    // (13 + 70 * 40) * 4 = 11252 floats; everything outside the card stays zero.
    std::vector<float> px((size_t)(kSrcBase + kSrcPitch * kHeight) * 4, 0.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float* p = &px[(size_t)(kSrcBase + y * kSrcPitch + x) * 4];
            const float u = (x + 0.5f) / kWidth, v = (y + 0.5f) / kHeight;
            float r = u, g = v, b = 1.0f - u * v;
            // Blocks whose (x/8 + y/8) is a multiple of 3 become grey from 0.12 to 0.52 in steps
            // of 0.1 across x % 5.
            if ((x / 8 + y / 8) % 3 == 0) r = g = b = 0.12f + 0.1f * (float)(x % 5);  // greys, dark
            if (x >= 40 && x < 48) { r = 0.9f; g = 0.1f; b = 0.2f; }                  // saturated edge
            // Rows 0 to 5 carry alpha (x + 1) / 64, from 1/64 at the left edge to 1 at the right,
            // and colour is multiplied by it.
            const float a = y < 6 ? (x + 1.0f) / kWidth : 1.0f;                        // soft alpha
            p[0] = r * a;
            p[1] = g * a;
            p[2] = b * a;
            p[3] = a;
        }
    return px;
}

KalvPass1Args BaseArgs()
{
    // Value-initialised, so every field not set below, such as brightness or contrast, starts at
    // zero and each variant changes only what it names.
    KalvPass1Args a{};
    const float inks[4][3] = {{0.0f, 0.62f, 0.88f}, {0.93f, 0.12f, 0.52f}, {1.0f, 0.87f, 0.05f}, {0.12f, 0.1f, 0.1f}};
    // The pointer array lets one loop fill all four inks, each with a fourth channel of 1.
    float* spot[4] = {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3};
    for (int i = 0; i < 4; ++i) {
        spot[i][0] = inks[i][0];
        spot[i][1] = inks[i][1];
        spot[i][2] = inks[i][2];
        spot[i][3] = 1.0f;
    }
    a.inSrcPitch = kSrcPitch;
    a.inDstPitch = kDstPitch;
    a.inWidth = kWidth;
    a.inHeight = kHeight;
    a.gamma = 1.0f;
    a.colorMode = 1;
    a.spotPlateCount = 4;
    a.magZoom = 1.0f;
    a.magCenterX = 0.5f;
    a.magCenterY = 0.5f;
    a.colorSpaceMode = 1;
    a.spotSeparationMode = 1;
    a.lineArtPlate = 1;
    a.lineArtThreshold = 0.5f;
    a.hostPixelLayout = 2;
    a.inFullWidth = kWidth;
    a.inFullHeight = kHeight;
    a.inSrcBasePixel = kSrcBase;
    return a;
}

struct Variant {
    const char* name;
    std::function<void(KalvPass1Args&)> apply;
};

class Pass1CrossBackend : public testing::TestWithParam<Variant> {};

// Two runners get the same card and arguments and write into separate buffers. Every float is
// compared, padding included.
TEST_P(Pass1CrossBackend, CppAndOpenCLAgree)
{
    KalvStatus st;
    KalvRunnerOptions cppOptions, clOptions;
    cppOptions.backend = KalvBackend::Cpp;
    clOptions.backend = KalvBackend::OpenCL;
    std::unique_ptr<KalvPassRunner> cpp = KalvPassRunner::Create(cppOptions, &st);
    ASSERT_TRUE(cpp) << st.message;
    std::unique_ptr<KalvPassRunner> cl = KalvPassRunner::Create(clOptions, &st);
    ASSERT_TRUE(cl) << st.message;

    const std::vector<float> src = MakeCard();
    KalvPass1Args args = BaseArgs();
    GetParam().apply(args);

    const size_t dstPixels = (size_t)kDstPitch * kHeight;
    // The -9 fill lies outside 0..1, so an unwritten lane inside the image fails the range check.
    // In padding, -9 matches -9 when neither backend writes there.
    std::vector<float> a(dstPixels * 4, -9.0f), b(dstPixels * 4, -9.0f);
    const KalvHostImage in{src.data(), src.size() / 4, kSrcPitch};
    ASSERT_TRUE(cpp->RunPass1(args, in, {a.data(), dstPixels, kDstPitch}).ok);
    ASSERT_TRUE(cl->RunPass1(args, in, {b.data(), dstPixels, kDstPitch}).ok);

    int reported = 0;
    double worst = 0.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kDstPitch; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t i = ((size_t)y * kDstPitch + x) * 4 + c;
                // The range check covers only inWidth x inHeight, which the window variant shrinks
                // to 48 x 30.
                if (x < (int)args.inWidth && y < (int)args.inHeight) {
                    ASSERT_GE(a[i], 0.0f);  // written, within 0..1
                    ASSERT_LE(a[i], 1.0f);
                }
                const double d = std::fabs((double)a[i] - (double)b[i]);
                worst = std::max(worst, d);
                // `!(d <= 1e-5)` also catches NaN. Only the first five mismatches are printed, but
                // any mismatch fails the test.
                if (!(d <= 1e-5) && reported++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " lane " << c << ": " << a[i] << " vs " << b[i];
            }
    // The largest difference is recorded as a test property in gtest's report.
    RecordProperty("worst", std::to_string(worst));
}

void SetInk(float* ink, float r, float g, float b)
{
    ink[0] = r;
    ink[1] = g;
    ink[2] = b;
}

const Variant kVariants[] = {
    {"cmyk", [](KalvPass1Args&) {}},
    {"cmyk_enriched", [](KalvPass1Args& a) { a.enrichDarkTones = 0.6f; }},
    {"bgra", [](KalvPass1Args& a) { a.hostPixelLayout = 1; }},
    {"linear", [](KalvPass1Args& a) { a.colorSpaceMode = 2; }},
    {"tone",
     [](KalvPass1Args& a) {
         a.gamma = 1.7f;
         a.brightness = 12.0f;
         a.contrast = -35.0f;
     }},
    {"hsv",
     [](KalvPass1Args& a) {
         a.hueDeg = 47.0f;
         a.saturation = 35.0f;
         a.valueDelta = -20.0f;
     }},
    {"spot_greedy_4",
     [](KalvPass1Args& a) {
         a.colorMode = 2;
         a.spotSeparationMode = 1;
     }},
    {"spot_balanced_4",
     [](KalvPass1Args& a) {
         a.colorMode = 2;
         a.spotSeparationMode = 2;
     }},
    {"spot_balanced_3_white_ink",
     [](KalvPass1Args& a) {
         a.colorMode = 2;
         a.spotSeparationMode = 2;
         a.spotPlateCount = 3;
         // With three plates, the second ink is set to pure white.
         SetInk(a.spotInk1, 1.0f, 1.0f, 1.0f);
     }},
    {"spot_greedy_2",
     [](KalvPass1Args& a) {
         a.colorMode = 2;
         a.spotPlateCount = 2;
     }},
    {"lineart_cmyk",
     [](KalvPass1Args& a) {
         a.lineArtPlate = 2;
         a.lineArtStrength = 0.8f;
         a.lineArtThreshold = 0.45f;
     }},
    {"lineart_spot_plate4",
     [](KalvPass1Args& a) {
         a.colorMode = 2;
         a.spotSeparationMode = 2;
         a.spotPlateCount = 3;
         a.lineArtPlate = 6;
         a.lineArtStrength = 1.0f;
     }},
    {"magnifier",
     [](KalvPass1Args& a) {
         a.magZoom = 2.5f;
         a.magCenterX = 0.37f;
         a.magCenterY = 0.61f;
         a.lineArtPlate = 3;
         a.lineArtStrength = 0.5f;
     }},
    {"window",
     [](KalvPass1Args& a) {
         // The card is the window (48 x 30 of it) at (20, 9) in a 100 x 60 frame.
         a.inWidth = 48;
         a.inHeight = 30;
         a.inFullWidth = 100;
         a.inFullHeight = 60;
         a.inOutputOriginX = 20;
         a.inOutputOriginY = 9;
         a.magZoom = 1.8f;
         a.magCenterX = 0.41f;
         a.magCenterY = 0.33f;
     }},
    {"window_left_of_frame",
     [](KalvPass1Args& a) {
         // An expanded buffer: the window starts left of and above the frame.
         a.inFullWidth = 56;
         a.inFullHeight = 34;
         // Negative origins put the window's corner 5 columns left of and 3 rows above the frame.
         a.inOutputOriginX = -5;
         a.inOutputOriginY = -3;
         a.lineArtPlate = 2;
         a.lineArtStrength = 1.0f;
     }},
};

// Each variant's name becomes its test name, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, Pass1CrossBackend, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
