// The whole look end to end: every pass on the test card, the C++ build of
// the kernels against OpenCL, and golden statistics of the default look.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "KalvTestCard.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvPassArgs.h"
#include "platform/gpu/KalvPassRunner.h"

namespace {

// At 256 x 144 the 16-pixel blocks of WorstBlockMeanDifference tile the card exactly, 16 x 9
// blocks.
constexpr int kW = 256;
constexpr int kH = 144;
// Eight histogram bins over 0..1 per lane, each 0.125 wide.
constexpr int kBins = 8;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Per-lane statistics, used both to compare the two backends and to check the recorded golden
// table.
struct Stats {
  std::array<double, 4> mean{};
  std::array<std::array<double, kBins>, 4> histogram{};  // fraction of pixels per bin, per lane
};

// Reads packed RGBA floats; each value goes to bin floor(v x 8), clamped so values below 0 land in
// bin 0 and values of 1 or more in bin 7 (0.51 lands in bin 4). Sums are divided by the pixel
// count, so each lane's bins add up to 1.
Stats Measure(const std::vector<float>& rgba) {
  Stats s;
  const size_t n = rgba.size() / 4;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) {
      const float v = rgba[i * 4 + c];
      s.mean[c] += v;
      int bin = static_cast<int>(std::floor(v * kBins));
      bin = bin < 0 ? 0 : (bin >= kBins ? kBins - 1 : bin);
      s.histogram[c][bin] += 1.0;
    }
  for (int c = 0; c < 4; ++c) {
    s.mean[c] /= static_cast<double>(n);
    for (double& b : s.histogram[c]) b /= static_cast<double>(n);
  }
  return s;
}

// Prints each lane as a mean and eight fractions, in the same shape as the rows of
// kGoldenDefaultLook; the 64-byte buffer holds one number at a time.
std::string Describe(const Stats& s) {
  std::string out;
  char buf[64];
  for (int c = 0; c < 4; ++c) {
    std::snprintf(buf, sizeof buf, "{%.5f, {", s.mean[c]);
    out += buf;
    for (int b = 0; b < kBins; ++b) {
      std::snprintf(buf, sizeof buf, b + 1 < kBins ? "%.5f, " : "%.5f}},\n", s.histogram[c][b]);
      out += buf;
    }
  }
  return out;
}

class Pass3EndToEnd : public ::testing::Test {
 protected:
  // Creates the card and both runners once for the suite: slot 0 is the C++ backend and slot 1
  // OpenCL. Each creation status message goes into failures_, and Render prints it when that
  // runner is null.
  static void SetUpTestSuite() {
    card_ = new KalvFrame(KalvMakeTestCard(kW, kH));
    for (int i = 0; i < 2; ++i) {
      KalvRunnerOptions options;
      options.backend = i == 0 ? KalvBackend::Cpp : KalvBackend::OpenCL;
      KalvStatus status;
      runners_[i] = KalvPassRunner::Create(options, &status).release();
      failures_[i] = status.message;
    }
  }
  // Deletes both runners and the card and resets the pointers to null.
  static void TearDownTestSuite() {
    for (KalvPassRunner*& r : runners_) {
      delete r;
      r = nullptr;
    }
    delete card_;
    card_ = nullptr;
  }

  // Renders the card with the catalogue defaults changed by `settings`.
  std::vector<float> Render(KalvBackend backend, const Settings& settings) {
    // Slot 0 serves the C++ backend and slot 1 any other, matching SetUpTestSuite.
    KalvPassRunner* runner = runners_[backend == KalvBackend::Cpp ? 0 : 1];
    EXPECT_NE(runner, nullptr) << failures_[backend == KalvBackend::Cpp ? 0 : 1];
    // A missing runner yields an empty buffer after the non-fatal failure above.
    if (!runner) return {};
    // A fresh store on each call, so no setting carries over from an earlier render.
    KalvParamValueStore store;
    std::string error;
    EXPECT_TRUE(KalvApplyParamSettings(settings, store, error)) << error;
    // An unpadded full frame: both pitches equal the width in pixels, and the frame equals the
    // render size.
    KalvImageLayout layout{};
    layout.width = kW;
    layout.height = kH;
    layout.pixelLayout = 2;
    layout.srcPitch = layout.dstPitch = kW;
    layout.fullWidth = kW;
    layout.fullHeight = kH;
    KalvotypeKernelParams_t params;
    EXPECT_TRUE(KalvBuildKernelParams(store, layout, &params)) << store.readFailureText();
    // Output is prefilled with -1 so an unwritten lane stays negative;
    // BackEndsAgreeOnHashFreeLooks asserts every lane is at least 0.
    std::vector<float> out(static_cast<size_t>(kW) * kH * 4, -1.0f);
    KalvHostImage src;
    src.pixels = card_->rgba.data();
    src.pixelCount = static_cast<size_t>(kW) * kH;
    src.pitch = kW;
    KalvHostImageOut dst;
    dst.pixels = out.data();
    dst.pixelCount = static_cast<size_t>(kW) * kH;
    dst.pitch = kW;
    const KalvStatus st = runner->RenderFrame(params, src, dst);
    EXPECT_TRUE(st.ok) << st.message;
    // RunPass3Only rebuilds its Pass 3 block from these parameters, so it must follow a Render
    // made with the wanted settings.
    lastParams_ = params;
    return out;
  }

  // Pass 3 alone on given coverage and halo buffers, with the block of the
  // last Render.
  std::vector<float> RunPass3Only(KalvBackend backend, const std::vector<float>& coverage,
                                  const std::vector<float>& halo) {
    KalvPassRunner* runner = runners_[backend == KalvBackend::Cpp ? 0 : 1];
    if (!runner) return {};
    KalvPass3Args args;
    // Every pitch and width is kW with height kH, matching the unpadded buffers below; the card
    // itself is the original image.
    KalvBuildPass3Args(&lastParams_, kW, kW, kW, kW, kW, kH, &args);
    const size_t pixels = static_cast<size_t>(kW) * kH;
    std::vector<float> out(pixels * 4, -1.0f);
    const KalvStatus st = runner->RunPass3(args, KalvHostImage{coverage.data(), pixels, kW},
                                           KalvHostImage{card_->rgba.data(), pixels, kW},
                                           KalvHostImage{halo.data(), pixels, kW}, KalvHostImageOut{out.data(), pixels, kW});
    EXPECT_TRUE(st.ok) << st.message;
    return out;
  }

  // Intermediates are read from the C++ runner only, so both backends get the same Pass 3 inputs.
  static KalvPassRunner* CppRunner() { return runners_[0]; }

  // Per-test member, filled by Render.
  KalvotypeKernelParams_t lastParams_{};

  static KalvFrame* card_;
  static KalvPassRunner* runners_[2];
  static std::string failures_[2];
};

// Static suite state; the runners stay null until SetUpTestSuite runs.
KalvFrame* Pass3EndToEnd::card_ = nullptr;
KalvPassRunner* Pass3EndToEnd::runners_[2] = {nullptr, nullptr};
std::string Pass3EndToEnd::failures_[2];

// Looks without hashed patterns: the ordered screen at distortion 0, no
// grain, warp, ageing, variance, flecks or blots; a flat sheet under the light.
const Settings kHashFreeLooks[] = {
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"threePointLighting", "0"}},
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"backgroundMode", "3"},
     {"lightIntensity", "60"}, {"threePointLighting", "40"}, {"overprintMode", "2"}, {"tacLimit", "220"},
     {"inkPool", "80"}, {"haloRadius", "3"}, {"haloIntensity", "60"}, {"ghostOpacity", "30"},
     {"ghostOffsetX", "4"}, {"colorSpace", "2"}, {"inkFade", "50"}, {"dotGain", "1.6"}},
};

// Pass 3 stages without hashed noise, for Pass 3 alone on shared inputs.
const Settings kHashFreePass3Looks[] = {
    kHashFreeLooks[0],
    kHashFreeLooks[1],
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"backgroundMode", "2"},
     {"threePointLighting", "100"}, {"reversePrint", "1"}, {"softProof", "2"}, {"negative", "1"},
     {"inkDrift", "100"}, {"inkColorFactor", "40"}, {"rollerAmount", "0"}},
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"proofMode", "7"}},
};

// Returns the largest absolute lane difference and stores its index in *at. *at is untouched when
// every difference is 0, so callers initialise it; b must be at least as long as a.
double WorstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t* at) {
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = std::fabs(static_cast<double>(a[i]) - b[i]);
    if (d > worst) worst = d, *at = i;
  }
  return worst;
}

TEST_F(Pass3EndToEnd, BackEndsAgreeOnHashFreeLooks) {
  for (size_t look = 0; look < sizeof kHashFreeLooks / sizeof kHashFreeLooks[0]; ++look) {
    const std::vector<float> cpp = Render(KalvBackend::Cpp, kHashFreeLooks[look]);
    const std::vector<float> cl = Render(KalvBackend::OpenCL, kHashFreeLooks[look]);
    ASSERT_EQ(cpp.size(), cl.size());
    // Each lane must be at least 0, which catches any pixel left at the -1 fill.
    for (size_t i = 0; i < cpp.size(); ++i) ASSERT_GE(cpp[i], 0.0f) << "pixel not written at " << i / 4;
    size_t at = 0;
    // The flat index decodes as column (i/4) mod kW, row (i/4)/kW and lane i mod 4.
    EXPECT_LE(WorstDifference(cpp, cl, &at), 1e-5)
        << "look " << look << " pixel " << (at / 4) % kW << "," << (at / 4) / kW << " lane " << at % 4;
  }
}

TEST_F(Pass3EndToEnd, Pass3AgreesAcrossBackEndsOnSharedInputs) {
  for (size_t look = 0; look < sizeof kHashFreePass3Looks / sizeof kHashFreePass3Looks[0]; ++look) {
    // Rendered only for its intermediates and for lastParams_.
    Render(KalvBackend::Cpp, kHashFreePass3Looks[look]);
    std::vector<float> coverage, halo;
    // Pass 2 coverage must be readable. If the vertical halo intermediate cannot be read, the
    // coverage stands in as the halo buffer.
    ASSERT_TRUE(CppRunner()->ReadIntermediate(KalvIntermediate::Pass2, &coverage).ok);
    if (!CppRunner()->ReadIntermediate(KalvIntermediate::HaloV, &halo).ok) halo = coverage;
    const std::vector<float> cpp = RunPass3Only(KalvBackend::Cpp, coverage, halo);
    const std::vector<float> cl = RunPass3Only(KalvBackend::OpenCL, coverage, halo);
    size_t at = 0;
    EXPECT_LE(WorstDifference(cpp, cl, &at), 1e-5)
        << "look " << look << " pixel " << (at / 4) % kW << "," << (at / 4) / kW << " lane " << at % 4;
  }
}

// Mean of each 16 x 16 block per lane: where things are, without the
// dot-level detail that hashed patterns place differently per back end.
double WorstBlockMeanDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares lane sums over whole 16 x 16 blocks, divided by 256 to give means; edge blocks that
  // would not fit are skipped.
  double worst = 0.0;
  for (int by = 0; by + 16 <= kH; by += 16)
    for (int bx = 0; bx + 16 <= kW; bx += 16)
      for (int c = 0; c < 4; ++c) {
        double ma = 0.0, mb = 0.0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            ma += a[(static_cast<size_t>(y) * kW + x) * 4 + c];
            mb += b[(static_cast<size_t>(y) * kW + x) * 4 + c];
          }
        worst = std::fmax(worst, std::fabs(ma - mb) / 256.0);
      }
  return worst;
}

// An empty settings list renders the catalogue defaults. The backends are held to lane means
// within 1e-3, bin fractions within 0.01 and block means within 0.04.
TEST_F(Pass3EndToEnd, BackEndsAgreeStatisticallyOnTheDefaultLook) {
  const std::vector<float> cpp = Render(KalvBackend::Cpp, {});
  const std::vector<float> cl = Render(KalvBackend::OpenCL, {});
  const Stats a = Measure(cpp), b = Measure(cl);
  SCOPED_TRACE("C++ build:\n" + Describe(a) + "OpenCL:\n" + Describe(b));
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(a.mean[c], b.mean[c], 1e-3) << "lane " << c;
    for (int bin = 0; bin < kBins; ++bin) EXPECT_NEAR(a.histogram[c][bin], b.histogram[c][bin], 0.01) << c << "/" << bin;
  }
  EXPECT_LT(WorstBlockMeanDifference(cpp, cl), 0.04);
}

// Statistics of the default look on the 256 x 144 test card (C++ build of the
// kernels), recorded from its render. A change here means the look changed;
// record the numbers anew only when that change is meant. Lanes R, G, B, A:
// mean, then the fraction of pixels in 8 bins.
const double kGoldenDefaultLook[4][1 + kBins] = {
    {0.50812, 0.26375, 0.06342, 0.05176, 0.05726, 0.06958, 0.09608, 0.30824, 0.08990},
    {0.45613, 0.26579, 0.07102, 0.07473, 0.08643, 0.10197, 0.09543, 0.30463, 0.00000},
    {0.38638, 0.29660, 0.12245, 0.08146, 0.07194, 0.10175, 0.22206, 0.10373, 0.00000},
    {0.95000, 0.02344, 0.00781, 0.01172, 0.00781, 0.00781, 0.00781, 0.01172, 0.92188},
};

// Mean within 2e-3 and each bin within 0.006 of the recorded table; the trace prints the measured
// values in the table's layout.
TEST_F(Pass3EndToEnd, DefaultLookMatchesGoldenStatistics) {
  const Stats s = Measure(Render(KalvBackend::Cpp, {}));
  SCOPED_TRACE("measured:\n" + Describe(s));
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(s.mean[c], kGoldenDefaultLook[c][0], 2e-3) << "mean of lane " << c;
    for (int bin = 0; bin < kBins; ++bin)
      EXPECT_NEAR(s.histogram[c][bin], kGoldenDefaultLook[c][1 + bin], 0.006) << "lane " << c << " bin " << bin;
  }
}

}  // namespace
