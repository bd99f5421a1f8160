// Frames through the test build of Kalvotype.aex on the fake CUDA device,
// driven by the stand-in host only through the module's entry points, against
// the pass runner's C++ frame: identical floats for float worlds, within one
// level for 8- and 16-bit worlds; the host's frame road into and out of
// worlds of each depth (white 255, 32768, 1.0); padded and bottom-up rows
// with canaries; the buffer cache and the decline and failure paths of the
// staged renderer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeParamTable.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/KalvAeHostFrames.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/ae/KalvStagedGeometry.h"
#include "tests/cuda/CudaTestSupport.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace fake = KalvFakeCuda;
using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;

namespace {

const cudatest::LogInScratch kLogInScratch;

constexpr int kStatusParam = 4;
const int kHaloRadiusIndex = kAeParamIndexById[static_cast<int>(KalvParamId::haloRadius)];
const int kHaloIntensityIndex = kAeParamIndexById[static_cast<int>(KalvParamId::haloIntensity)];

// Premultiplied test values per pixel, B, G, R, A as the kernels see them.
// The middle pixel is opaque white, the top of every depth's scale.
void TestPixel(int x, int y, int w, int h, float bgra[4]) {
  if (x == w / 2 && y == h / 2) {
    std::fill(bgra, bgra + 4, 1.0f);
    return;
  }
  const float a = x % 7 == 3 ? 0.0f : 0.35f + 0.65f * float((x * 5 + y * 3) % 13) / 12.0f;
  bgra[0] = a * float(x) / float(std::max(1, w - 1));
  bgra[1] = a * float(y) / float(std::max(1, h - 1));
  bgra[2] = a * (0.5f + 0.5f * std::sin(0.37f * float(x + 2 * y)));
  bgra[3] = a;
}

bool FloatWorld(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB128 || format == PrPixelFormat_BGRA_4444_32f;
}

// The frame's R, G, B, A slot of B, G, R, A channel c.
int RgbaSlot(int c) { return c == 3 ? 3 : 2 - c; }

// A world's pixel x, y as B, G, R, A floats in host units (0..255,
// 0..32768 or float).
void ReadPixel(HostWorld& world, int x, int y, float bgra[4]) {
  const uint8_t* row = world.Row(y);
  for (int c = 0; c < 4; ++c) {
    switch (world.format()) {
      case PF_PixelFormat_ARGB32: bgra[3 - c] = row[x * 4 + c]; break;
      case PF_PixelFormat_ARGB64: {
        uint16_t v;
        std::memcpy(&v, row + x * 8 + c * 2, 2);
        bgra[3 - c] = v;
        break;
      }
      case PF_PixelFormat_ARGB128: std::memcpy(&bgra[3 - c], row + x * 16 + c * 4, 4); break;
      default: std::memcpy(&bgra[c], row + x * 16 + c * 4, 4); break;
    }
  }
}

// Writes the test frame into a host world through the host's frame road, as
// kalvotype-ae-host renders, and checks what the world then holds: each value
// as its nearest code on the depth's scale (white is `white`: 255, 32768, or
// 1 in float worlds), read back by the road within half a code. Returns the
// staged floats the renderer must see (integer worlds quantised first, as
// the host holds them).
std::vector<float> FillWorld(HostWorld& world, float white) {
  const PF_EffectWorld& w = *world.world();
  const bool exact = FloatWorld(world.format());
  KalvFrame frame(w.width, w.height);
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      float bgra[4];
      TestPixel(x, y, w.width, w.height, bgra);
      for (int c = 0; c < 4; ++c) frame.pixel(x, y)[RgbaSlot(c)] = bgra[c];
    }
  KalvAeHost::FrameToWorld(frame, world);
  const KalvFrame back = KalvAeHost::WorldToFrame(world);

  std::vector<float> staged(size_t(w.width) * w.height * 4);
  int wrong = 0;
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      float held[4];
      ReadPixel(world, x, y, held);
      const float* want = frame.pixel(x, y);
      float* s = &staged[(size_t(y) * w.width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const float v = want[RgbaSlot(c)];
        const float code = exact ? v : float(std::lround(v * white));
        const float read = back.pixel(x, y)[RgbaSlot(c)];
        if ((held[c] != code || !(std::fabs(read - v) <= (exact ? 0.0f : 0.5f / white + 1e-6f))) && ++wrong <= 3)
          ADD_FAILURE() << "input " << x << "," << y << " channel " << c << " holds " << held[c] << ", reads back "
                        << read << "; " << v << " is code " << code;
        s[c] = exact ? code : world.format() == PF_PixelFormat_ARGB32 ? code * 0.003921569f : code / white;
      }
    }
  EXPECT_EQ(wrong, 0);
  float middle[4];
  ReadPixel(world, w.width / 2, w.height / 2, middle);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(middle[c], white) << "channel " << c << " of the white pixel";
  return staged;
}

struct Look {
  const char* name;
  double haloRadius, haloIntensity;
};

// The runner's frame for the same look, in staged B, G, R, A floats.
std::vector<float> RunnerFrame(const std::vector<float>& staged, int w, int h, const Look& look) {
  KalvImageLayout layout = kalvtest::WholeFrameLayout(w, h, 1);
  KalvotypeKernelParams_t params;
  EXPECT_TRUE(kalvtest::DefaultParams(layout, &params,
                                      {{"haloRadius", look.haloRadius}, {"haloIntensity", look.haloIntensity}}));
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
  EXPECT_TRUE(runner) << st.message;
  std::vector<float> out(staged.size(), kalvtest::kSentinel);
  if (runner) {
    st = runner->RenderFrame(params, {staged.data(), staged.size() / 4, w}, {out.data(), out.size() / 4, w});
    EXPECT_TRUE(st) << st.message;
  }
  return out;
}

class StagedRender : public testing::Test {
 protected:
  void SetUp() override { fake::Reset(1); }
  void TearDown() override { fake::Reset(1); }

  static void Start(Host& host, const std::string& plugin = Host::FakeCudaPluginPath()) {
    std::string error;
    ASSERT_TRUE(host.Load(plugin, &error)) << error;
    ASSERT_EQ(host.Start(), 0);
  }
};

TEST_F(StagedRender, FramesMatchTheRunnerInBothHostsAndAllDepths) {
  struct Case {
    HostApp app;
    PF_PixelFormat format;
    float white;  // the depth's white as the world holds it
    int width, height, pad;
    bool bottomUp, legacy;
  };
  const Case cases[] = {
      {HostApp::AfterEffects, PF_PixelFormat_ARGB128, 1.0f, 17, 9, 0, false, false},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB128, 1.0f, 256, 144, 48, true, false},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB64, 32768.0f, 17, 9, 6, false, false},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB64, 32768.0f, 256, 144, 0, true, false},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB32, 255.0f, 17, 9, 3, true, false},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB32, 255.0f, 256, 144, 0, false, false},
      {HostApp::Premiere, PrPixelFormat_BGRA_4444_32f, 1.0f, 17, 9, 16, true, false},
      {HostApp::Premiere, PrPixelFormat_BGRA_4444_32f, 1.0f, 256, 144, 0, false, true},
  };
  const Look looks[] = {{"default look", 0, 0}, {"halo on", 6, 60}};
  for (const Case& c : cases) {
    for (const Look& look : looks) {
      SCOPED_TRACE(testing::Message() << (c.app == HostApp::Premiere ? "Premiere" : "AE") << " format " << c.format
                                      << " " << c.width << "x" << c.height << " pad " << c.pad
                                      << (c.bottomUp ? " bottom-up" : "") << (c.legacy ? " legacy" : "") << ", "
                                      << look.name);
      fake::Reset(1);
      Host host(c.app);
      Start(host);
      HostWorld input(c.format, c.width, c.height, c.pad, c.bottomUp);
      HostWorld output(c.format, c.width, c.height, c.pad, c.bottomUp);
      const std::vector<float> staged = FillWorld(input, c.white);
      host.SetLayers(&input, &output);
      host.SetValue(kHaloRadiusIndex, look.haloRadius);
      host.SetValue(kHaloIntensityIndex, look.haloIntensity);
      ASSERT_EQ(host.SmartPreRender(), 0);
      ASSERT_EQ(c.legacy ? host.LegacyRender() : host.SmartRender(), 0) << host.outData().return_msg << " "
                                                                         << fake::LastFault();
      ASSERT_EQ(host.UpdateParamsUI(), 0);
      EXPECT_STREQ(host.param(kStatusParam).def.name,
                   c.legacy                       ? "CUDA: Premiere legacy staged"
                   : c.app == HostApp::Premiere   ? "CUDA: Premiere SmartRender stag"
                                                  : "CUDA: AE staged compatibility");

      // The world's codes, and the frame the host's road reads from them:
      // the runner's floats in float worlds, else within one code of them
      // (plus the float rounding of the road's division).
      const std::vector<float> want = RunnerFrame(staged, c.width, c.height, look);
      const bool exact = FloatWorld(c.format);
      const KalvFrame read = KalvAeHost::WorldToFrame(output);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          float got[4];
          ReadPixel(output, x, y, got);
          const float* ref = &want[(size_t(y) * c.width + x) * 4];
          for (int ch = 0; ch < 4; ++ch) {
            const float road = read.pixel(x, y)[RgbaSlot(ch)];
            if (exact) {
              ASSERT_EQ(got[ch], ref[ch]) << x << "," << y << " channel " << ch;
              ASSERT_EQ(road, ref[ch]) << x << "," << y << " channel " << ch;
            } else {
              const float clamped = std::min(std::max(ref[ch], 0.0f), 1.0f);
              ASSERT_LE(got[ch], c.white) << x << "," << y << " channel " << ch;
              ASSERT_LE(std::fabs(got[ch] - clamped * c.white), 1.0f) << x << "," << y << " channel " << ch;
              ASSERT_LE(std::fabs(road - clamped), 1.0f / c.white + 1e-6f) << x << "," << y << " channel " << ch;
            }
          }
        }
      int haloLaunches = 0;
      for (const fake::LogEntry& e : fake::CallLog()) haloLaunches += e.call == fake::Call::LaunchHalo;
      EXPECT_EQ(haloLaunches, look.haloRadius > 0 ? 2 : 0);
      EXPECT_TRUE(output.CanariesIntact());
      EXPECT_TRUE(input.CanariesIntact());
      EXPECT_EQ(host.GlobalSetdown(), 0);
      EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
      EXPECT_TRUE(fake::LiveAllocations().empty());  // set-down freed the device buffers
    }
  }
}

// Previews and region renders as a host sets them up: the layer's full size
// and the downsample factors in the input record, the region as the worlds'
// origin. Each frame is the runner's whole-frame render of the downsampled
// picture, or its window there.
TEST_F(StagedRender, PreviewsAndRegionsMatchTheWholeFrameLook) {
  const std::map<std::string, double> look = {{"haloRadius", 3}, {"haloIntensity", 40}};
  constexpr int kMargin = 8;  // beyond the halo's and the screen's reach
  for (const stagedgeometry::Case& c : stagedgeometry::Cases()) {
    SCOPED_TRACE(c.name);
    fake::Reset(1);
    Host host(HostApp::AfterEffects);
    Start(host);
    const int w = c.width ? c.width : c.frameWidth, h = c.height ? c.height : c.frameHeight;
    HostWorld input(PF_PixelFormat_ARGB128, w, h), output(PF_PixelFormat_ARGB128, w, h);
    input.SetOrigin(c.x, c.y);
    output.SetOrigin(c.x, c.y);
    const std::vector<float> picture = stagedgeometry::Picture(c.frameWidth, c.frameHeight);
    stagedgeometry::FillWorld(input, picture, c.frameWidth, c.x, c.y);
    host.SetLayers(&input, &output);
    host.SetLayerGeometry({c.layerWidth, c.layerHeight, c.downsampleX, c.downsampleY});
    for (const auto& v : look) host.SetValue(kAeParamIndexById[static_cast<int>(
                                                 v.first == "haloRadius" ? KalvParamId::haloRadius
                                                                         : KalvParamId::haloIntensity)],
                                             v.second);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg << " " << fake::LastFault();
    const std::vector<float> reference = stagedgeometry::RunnerFrame(picture, c.frameWidth, c.frameHeight, look);
    const int compared =
        stagedgeometry::ExpectWindowMatches(output, reference, c.frameWidth, c.frameHeight, c.x, c.y, kMargin,
                                            c.width ? 1e-5f : 0.0f);
    EXPECT_GE(compared, w * h / 5);
    EXPECT_TRUE(output.CanariesIntact());
    EXPECT_EQ(host.GlobalSetdown(), 0);
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  }
}

}  // namespace
