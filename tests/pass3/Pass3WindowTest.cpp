// Pass 3 frame behaviour: a window renders what the whole frame has there,
// and the source pixel of each output pixel is its own on every back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Pass3Expect.h"
#include "Pass3Harness.h"

namespace KalvPass3Test {
namespace {

class Pass3Frame : public ::testing::TestWithParam<Backend> {
 protected:
  Image Run(const KalvPass3Args& a, const Image& halftone, const Image& original, const Image& halo) {
    Image out;
    std::string error;
    EXPECT_TRUE(RunPass3(GetParam(), a, halftone, original, halo, &out, &error)) << error;
    return out;
  }
};

// Small deterministic integer hash for test content.
float TestNoise(int x, int y, int lane) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(lane) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffffu) / 65535.0f;
}

Image Crop(const Image& src, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = src.at(x0 + x, y0 + y);
  return out;
}

// Every stage that depends on position: paper, wear, light, defects.
KalvPass3Args BusyArgs(int w, int h) {
  KalvPass3Args a = NeutralArgs(w, h);
  a.paperStructure = 0.6f;
  a.paperScale = 12.0f;
  a.paperCrumpling = 0.5f;
  a.paperTone = 0.4f;
  a.paperToneR = 0.9f;
  a.paperToneG = 0.8f;
  a.paperToneB = 0.6f;
  a.paperType = 4;
  a.inkFade = 0.5f;
  a.fadeDirRad = 0.8f;
  a.colorInconsistency = 0.5f;
  a.specksSize = 40.0f;
  a.darkSpecks = 0.5f;
  a.rollerAmount = 0.4f;
  a.rollerFreq = 12.0f;
  a.rollerAngleRad = 0.3f;
  a.reticulation = 0.8f;
  a.reticulationScale = 30.0f;
  a.impressions = 2;
  a.impressionJitter = 0.7f;
  a.ghostOffsetX = 1.5f;
  a.ghostOffsetY = -1.0f;
  a.ghostOpacity = 0.3f;
  a.haloRadius = 3.0f;
  a.haloIntensity = 0.5f;
  a.lightIntensity = 0.7f;
  a.lightAngleRad = 0.5f;
  a.lightElevation = 0.6f;
  a.ambientLight = 0.2f;
  a.threePointLighting = 0.4f;
  a.quality = 2;
  a.colorSpaceMode = 2;
  return a;
}

TEST_P(Pass3Frame, WindowMatchesWholeFrameAwayFromItsEdges) {
  const int fw = 96, fh = 48;
  Image halftone(fw, fh), halo(fw, fh), original(fw, fh);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) {
      halftone.at(x, y) = Px{TestNoise(x, y, 0), TestNoise(x, y, 1), TestNoise(x, y, 2), TestNoise(x, y, 3)};
      halo.at(x, y) = Px{TestNoise(x, y, 4), TestNoise(x, y, 5), TestNoise(x, y, 6), TestNoise(x, y, 7)};
      original.at(x, y) = Px{TestNoise(x, y, 8) * 0.9f, TestNoise(x, y, 9) * 0.9f, 0.5f, 0.9f};
    }
  for (int bg : {1, 2, 3}) {
    KalvPass3Args whole = BusyArgs(fw, fh);
    whole.backgroundMode = bg;
    const Image full = Run(whole, halftone, original, halo);

    // Right half as a window at (48, 8), 48 x 40.
    const int ox = 48, oy = 8, ww = 48, wh = 40;
    KalvPass3Args win = whole;
    win.inWidth = win.inOutputWindowWidth = ww;
    win.inHeight = win.inOutputWindowHeight = wh;
    win.inFullWidth = fw;
    win.inFullHeight = fh;
    win.inOutputOriginX = win.inInputOriginX = ox;
    win.inOutputOriginY = win.inInputOriginY = oy;
    win.inSrcPitch = win.inHaloPitch = ww;
    win.inOrigPitch = win.inDstPitch = ww;
    const Image part = Run(win, Crop(halftone, ox, oy, ww, wh), Crop(original, ox, oy, ww, wh),
                           Crop(halo, ox, oy, ww, wh));
    // Reads within a few pixels of the window's own edges are clamped there.
    const int margin = 5;
    int compared = 0;
    for (int y = margin; y < wh - margin; ++y)
      for (int x = margin; x < ww; ++x) {
        SCOPED_TRACE(::testing::Message() << "background " << bg << " window pixel " << x << "," << y);
        ExpectPixelNear(part.at(x, y), full.at(ox + x, oy + y), 2e-5f);
        ++compared;
      }
    EXPECT_GT(compared, 1000);
  }
}

// Straight colour that names its own column and row.
Px Tag(int x, int y, int w, int h) {
  return Px{(x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h), 0.25f, 1.0f};
}

TEST_P(Pass3Frame, EveryPixelReadsItsOwnSourcePixel) {
  // Widths and heights where pixel centres round below themselves in single
  // precision: the source read must not slip to the neighbour.
  const int sizes[][2] = {{1920, 2}, {2, 1080}, {3840, 1}, {1, 2160}, {1000, 3}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    KalvPass3Args a = NeutralArgs(w, h);
    a.backgroundMode = 3;
    Image original(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) original.at(x, y) = Tag(x, y, w, h);
    const Image halftone(w, h);
    const Image out = Run(a, halftone, original, halftone);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (out.at(x, y) != original.at(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << w << "x" << h;
  }
}

TEST_P(Pass3Frame, MagnifiedSourceReadResolvesCentreTiesTowardThePoint) {
  // Zoom 2 about x = 200/512 of a 720-wide frame: every even column lands
  // exactly on a source pixel centre, and single precision rounds several of
  // those products a step below the centre.
  const int w = 720, h = 2;
  KalvPass3Args a = NeutralArgs(w, h);
  a.backgroundMode = 3;
  a.magZoom = 2.0f;
  a.magCenterX = 200.0f / 512.0f;
  a.magCenterY = 0.5f;
  Image original(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) original.at(x, y) = Tag(x, y, w, h);
  const Image halftone(w, h);
  const Image out = Run(a, halftone, original, halftone);
  int ties = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The point in source pixels, exactly, in units of 1/2048 pixel:
      // p = centreX * w + (x + 0.5) / 2 - w / 4.
      const long p2048 = 800L * w + 1024L * x + 512L - 512L * w;
      const long before = p2048 - 1024;  // p - 0.5
      if (before % 2048 == 0) ++ties;
      const long atOrBefore = before >= 0 ? before / 2048 : -((-before + 2047) / 2048);
      const int col = static_cast<int>(std::min<long>(w - 1, std::max<long>(0, atOrBefore)));
      const double v = 0.5 + ((y + 0.5) / h - 0.5) / 2.0;
      const int row = static_cast<int>(std::floor(v * h - 0.5));
      ASSERT_EQ(out.at(x, y), original.at(col, row)) << "pixel " << x << "," << y;
    }
  EXPECT_GT(ties, 100);
}

TEST_P(Pass3Frame, MagnifiedSourceReadClampsIntoTheWindow) {
  // Input origins that put every point beyond the window's far edges: the
  // read clamps to the last column and row.
  const int w = 24, h = 12;
  KalvPass3Args a = NeutralArgs(w, h);
  a.backgroundMode = 3;
  a.magZoom = 3.0f;
  a.inInputOriginX = -1000;
  a.inInputOriginY = -1000;
  Image original(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) original.at(x, y) = Tag(x, y, w, h);
  const Image halftone(w, h);
  const Image out = Run(a, halftone, original, halftone);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(x, y), original.at(w - 1, h - 1)) << x << "," << y;
}

TEST_P(Pass3Frame, BasePixelsAndPitches) {
  const int w = 20, h = 10;
  KalvPass3Args a = NeutralArgs(w, h);
  a.backgroundMode = 3;
  // Source with pitch 26 starting at pixel 3 of a larger buffer.
  Image original(26, h + 1, Px{0, 0, 0, 1});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) original.at(x + 3, y) = Tag(x, y, w, h);
  a.inOrigPitch = 26;
  a.inOrigBasePixel = 3;
  const Image halftone(w, h);
  const Image out = Run(a, halftone, original, halftone);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(x, y), Tag(x, y, w, h)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Backends, Pass3Frame, ::testing::Values(Backend::Cpp, Backend::OpenCL),
                         [](const ::testing::TestParamInfo<Backend>& i) { return BackendName(i.param); });

}  // namespace
}  // namespace KalvPass3Test
