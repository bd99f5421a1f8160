// The frame the runner renders: pass sequence and halo switch, base pixels,
// pixel layouts, and a window against the same region of the whole frame.
#include <cmath>
#include <map>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

using kalvtest::Image;

namespace {

// Premultiplied colours with soft alpha, stored in RGBA order.
Image TestCardRgba(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float a = 0.25f + 0.75f * v;
      img.Set(x, y, a * u, a * (0.2f + 0.6f * std::fabs(std::sin(7.0f * u * v))), a * (1.0f - u), a);
    }
  return img;
}

Image SwapRedBlue(const Image& in) {
  Image out = in;
  for (size_t i = 0; i < out.Pixels(); ++i) std::swap(out.At(i)[0], out.At(i)[2]);
  return out;
}

class RenderFrameTest : public testing::TestWithParam<KalvBackend> {
 protected:
  void SetUp() override {
    KalvStatus st;
    runner_ = kalvtest::MakeRunner(GetParam(), &st);
    ASSERT_TRUE(runner_) << st.message;
  }

  KalvotypeKernelParams_t Params(const KalvImageLayout& layout, std::map<std::string, double> o = {}) {
    KalvotypeKernelParams_t p;
    EXPECT_TRUE(kalvtest::DefaultParams(layout, &p, std::move(o)));
    return p;
  }
  std::vector<float> Intermediate(KalvIntermediate which) {
    std::vector<float> v;
    const KalvStatus st = runner_->ReadIntermediate(which, &v);
    EXPECT_TRUE(st.ok) << st.message;
    return v;
  }
  std::unique_ptr<KalvPassRunner> runner_;
};

TEST_P(RenderFrameTest, HaloRunsOnlyWhenRadiusAndIntensityExceedTheThreshold) {
  const int w = 32, h = 24;
  const Image src = TestCardRgba(w, h);
  Image dst(w, h);
  struct Case { double radius, intensity; bool on; };
  // Catalogue units: radius in pixels, intensity in percent.
  for (const Case& c : {Case{4, 50, true}, Case{0, 50, false}, Case{4, 0, false}, Case{0.0005, 50, false}}) {
    const KalvotypeKernelParams_t p =
        Params(kalvtest::WholeFrameLayout(w, h), {{"haloRadius", c.radius}, {"haloIntensity", c.intensity}});
    ASSERT_TRUE(runner_->RenderFrame(p, src.In(), dst.Out()).ok);
    std::vector<float> v;
    EXPECT_EQ(runner_->ReadIntermediate(KalvIntermediate::HaloH, &v).ok, c.on);
    EXPECT_EQ(runner_->ReadIntermediate(KalvIntermediate::HaloV, &v).ok, c.on);
    EXPECT_TRUE(runner_->ReadIntermediate(KalvIntermediate::Pass1, &v).ok);
    EXPECT_TRUE(runner_->ReadIntermediate(KalvIntermediate::Pass2, &v).ok);
  }
}

// The vertical halo buffer is the horizontal blur of Pass 2's output blurred
// vertically, both at the block's radius.
TEST_P(RenderFrameTest, HaloBuffersAreTheSeparableBlurOfPass2) {
  const int w = 40, h = 30;
  const Image src = TestCardRgba(w, h);
  Image dst(w, h);
  const KalvotypeKernelParams_t p =
      Params(kalvtest::WholeFrameLayout(w, h), {{"haloRadius", 6}, {"haloIntensity", 50}});
  ASSERT_TRUE(runner_->RenderFrame(p, src.In(), dst.Out()).ok);
  Image pass2(w, h), haloH(w, h), haloV(w, h);
  pass2.data = Intermediate(KalvIntermediate::Pass2);
  Image expectH(w, h), expectV(w, h);
  const KalvHaloKernelValues hv{w, w, 0, uint32_t(w), uint32_t(h), 1.0f, 0.0f, p.haloRadius};
  ASSERT_TRUE(runner_->RunHalo(hv, pass2.In(), expectH.Out()).ok);
  KalvHaloKernelValues vv = hv;
  vv.directionX = 0.0f;
  vv.directionY = 1.0f;
  ASSERT_TRUE(runner_->RunHalo(vv, expectH.In(), expectV.Out()).ok);
  EXPECT_EQ(Intermediate(KalvIntermediate::HaloH), expectH.data);
  EXPECT_EQ(Intermediate(KalvIntermediate::HaloV), expectV.data);
}

// Layout 2 reads RGBA; 0, 1 and 3 read BGRA: the same picture in either
// order separates identically, and Pass 3 writes it back in the same order.
TEST_P(RenderFrameTest, PixelLayoutsSelectChannelOrder) {
  const int w = 24, h = 16;
  const Image rgba = TestCardRgba(w, h);
  const Image bgra = SwapRedBlue(rgba);
  Image refOut(w, h);
  ASSERT_TRUE(runner_->RenderFrame(Params(kalvtest::WholeFrameLayout(w, h, 2)), rgba.In(), refOut.Out()).ok);
  const std::vector<float> refPass1 = Intermediate(KalvIntermediate::Pass1);
  for (int layout : {0, 1, 3}) {
    Image out(w, h);
    ASSERT_TRUE(runner_->RenderFrame(Params(kalvtest::WholeFrameLayout(w, h, layout)), bgra.In(), out.Out()).ok);
    EXPECT_EQ(Intermediate(KalvIntermediate::Pass1), refPass1) << "layout " << layout;
    EXPECT_EQ(out.data, SwapRedBlue(refOut).data) << "layout " << layout;
  }
}

// A source window starting at a base pixel renders like the same pixels at
// base 0; a destination base moves where Pass 3 writes and nothing else.
TEST_P(RenderFrameTest, BasePixelsOffsetSourceAndDestination) {
  const int w = 20, h = 12, pitch = 27, srcBase = 2 * pitch + 3, dstBase = pitch + 5;
  const Image plain = TestCardRgba(w, h);
  Image shifted(pitch, h + 3, pitch, 9.0f);  // garbage around the window
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy_n(plain.At(x, y), 4, shifted.At(size_t(srcBase + y * pitch + x)));

  Image refOut(w, h);
  ASSERT_TRUE(runner_->RenderFrame(Params(kalvtest::WholeFrameLayout(w, h)), plain.In(), refOut.Out()).ok);
  const std::vector<float> refPass1 = Intermediate(KalvIntermediate::Pass1);

  KalvImageLayout layout = kalvtest::WholeFrameLayout(w, h);
  layout.srcPitch = layout.dstPitch = pitch;
  layout.srcBasePixel = srcBase;
  layout.dstBasePixel = dstBase;
  Image out(pitch, h + 2, pitch, kalvtest::kSentinel);
  ASSERT_TRUE(runner_->RenderFrame(Params(layout), shifted.In(), out.Out()).ok);
  EXPECT_EQ(Intermediate(KalvIntermediate::Pass1), refPass1);
  for (size_t i = 0; i < out.Pixels(); ++i) {
    const long rel = long(i) - dstBase;
    const bool inside = rel >= 0 && rel % pitch < w && rel / pitch < h;
    for (int c = 0; c < 4; ++c) {
      if (inside)
        ASSERT_EQ(out.At(i)[c], refOut.At(int(rel % pitch), int(rel / pitch))[c]) << i;
      else
        ASSERT_EQ(out.At(i)[c], kalvtest::kSentinel) << i;
    }
  }
}

// The right half rendered as a window matches the whole frame's right half;
// only pixels near the window's left edge, whose reads the window clamps, may
// differ.
TEST_P(RenderFrameTest, WindowMatchesTheWholeFrame) {
  const int w = 64, h = 24, half = w / 2, margin = 24;
  const Image src = TestCardRgba(w, h);
  const std::map<std::string, double> look = {{"haloRadius", 3}, {"haloIntensity", 40}};
  Image whole(w, h);
  ASSERT_TRUE(runner_->RenderFrame(Params(kalvtest::WholeFrameLayout(w, h), look), src.In(), whole.Out()).ok);
  const std::vector<float> wholePass1 = Intermediate(KalvIntermediate::Pass1);
  const std::vector<float> wholePass2 = Intermediate(KalvIntermediate::Pass2);

  KalvImageLayout layout = kalvtest::WholeFrameLayout(half, h);
  layout.fullWidth = w;
  layout.fullHeight = h;
  layout.outputOriginX = half;
  layout.srcPitch = w;
  layout.srcBasePixel = half;
  layout.dstPitch = half;
  Image window(half, h);
  ASSERT_TRUE(runner_->RenderFrame(Params(layout, look), src.In(), window.Out()).ok);
  const std::vector<float> winPass1 = Intermediate(KalvIntermediate::Pass1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < half; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(winPass1[(y * half + x) * 4 + c], wholePass1[(y * w + half + x) * 4 + c]) << x << "," << y;
  const std::vector<float> winPass2 = Intermediate(KalvIntermediate::Pass2);
  for (int y = 0; y < h; ++y)
    for (int x = margin; x < half; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(winPass2[(y * half + x) * 4 + c], wholePass2[(y * w + half + x) * 4 + c], 1e-6) << x << "," << y;
  for (int y = 0; y < h; ++y)
    for (int x = margin; x < half; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(window.At(x, y)[c], whole.At(half + x, y)[c], 1e-6) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderFrameTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
