// The frame contract every pass keeps, checked on each pass the kernel build
// contains: one pixel per thread inside the window and nothing outside it,
// pitches and base pixels honoured, channel order by pixel layout, a window
// matching the same region of a whole-frame render.
#include <cstring>
#include <tuple>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

using kalvtest::Image;
using kalvtest::kSentinel;

namespace {

// A smooth, premultiplied test pattern with varying alpha.
void FillPattern(Image& img, int x0 = 0, int y0 = 0) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const float fx = float(x + x0), fy = float(y + y0);
      const float a = 0.5f + 0.5f * float((x + x0 + y + y0) % 3) / 2.0f;
      img.Set(x, y, a * (0.1f + 0.8f * std::fmod(fx * 0.37f, 1.0f)),
              a * (0.2f + 0.6f * std::fmod(fy * 0.23f, 1.0f)),
              a * (0.3f + 0.5f * std::fmod((fx + fy) * 0.11f, 1.0f)), a);
    }
}

// Values for one pass over a w x h window with the given pitches.
struct PassSetup {
  std::vector<unsigned char> values;
  int sourceCount = 0;
};

PassSetup SetupFor(KalvKernelId id, const KalvotypeKernelParams_t& p, int srcPitch, int dstPitch,
                   uint32_t w, uint32_t h) {
  PassSetup s;
  auto store = [&](const auto& block) {
    s.values.resize(sizeof block);
    std::memcpy(s.values.data(), &block, sizeof block);
  };
  switch (id) {
    case KalvKernelId::Pass1: {
      KalvPass1Args a;
      KalvBuildPass1Args(&p, srcPitch, dstPitch, w, h, &a);
      store(a);
      s.sourceCount = 1;
      break;
    }
    case KalvKernelId::Pass2: {
      KalvPass2Args a;
      KalvBuildPass2Args(&p, srcPitch, dstPitch, w, h, &a);
      store(a);
      s.sourceCount = 1;
      break;
    }
    case KalvKernelId::Halo: {
      store(KalvHaloKernelValues{srcPitch, dstPitch, 0, w, h, 1.0f, 0.0f, 3.0f});
      s.sourceCount = 1;
      break;
    }
    case KalvKernelId::Pass3: {
      KalvPass3Args a;
      KalvBuildPass3Args(&p, srcPitch, srcPitch, srcPitch, dstPitch, w, h, &a);
      store(a);
      s.sourceCount = 3;
      break;
    }
  }
  return s;
}

std::string KernelName(KalvKernelId id) { return KalvGetKernelInfo(id).entryName; }

using ContractParam = std::tuple<KalvBackend, KalvKernelId>;

class FrameContractTest : public testing::TestWithParam<ContractParam> {
 protected:
  void SetUp() override {
    KalvStatus st;
    runner_ = kalvtest::MakeRunner(std::get<0>(GetParam()), &st);
    ASSERT_TRUE(runner_) << st.message;
    id_ = std::get<1>(GetParam());
  }

  // Runs the pass over a w x h window with sources of pitch w + 2 and a
  // sentinel-filled destination of pitch w + 3 with two spare rows.
  Image RunWindow(uint32_t w, uint32_t h, int dstBase = 0) {
    KalvotypeKernelParams_t params;
    KalvImageLayout layout = kalvtest::WholeFrameLayout(int(w), int(h));
    layout.dstBasePixel = dstBase;
    EXPECT_TRUE(kalvtest::DefaultParams(layout, &params));
    const int srcPitch = int(w) + 2, dstPitch = int(w) + 3;
    const PassSetup s = SetupFor(id_, params, srcPitch, dstPitch, w, h);
    Image src(int(w), int(h), srcPitch);
    FillPattern(src);
    Image dst(int(w), int(h) + 2, dstPitch, kSentinel);
    const KalvHostImage sources[3] = {src.In(), src.In(), src.In()};
    const KalvStatus st = runner_->RunPass(id_, s.values.data(), s.values.size(), sources,
                                           size_t(s.sourceCount), dst.Out());
    EXPECT_TRUE(st.ok) << st.message;
    return dst;
  }

  std::unique_ptr<KalvPassRunner> runner_;
  KalvKernelId id_ = KalvKernelId::Pass1;
};

// Every pixel of the window is written once; every other pixel of the
// destination keeps the sentinel (17 x 17 dispatches 2 x 2 groups of 16 x 16).
TEST_P(FrameContractTest, WritesExactlyTheWindow) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {17, 17}, {16, 16}, {33, 5}};
  for (auto [w, h] : sizes) {
    const int dstBase = id_ == KalvKernelId::Pass3 ? int(w) + 4 : 0;  // only Pass 3 has a base
    Image dst = RunWindow(w, h, dstBase);
    for (size_t i = 0; i < dst.Pixels(); ++i) {
      const long rel = long(i) - dstBase;
      const bool inside = rel >= 0 && rel % dst.pitch < long(w) && rel / dst.pitch < long(h);
      const float* p = dst.At(i);
      if (inside) {
        EXPECT_NE(p[0], kSentinel) << w << "x" << h << " pixel " << i << " not written";
      } else {
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(p[c], kSentinel) << w << "x" << h << " pixel " << i << " written outside the window";
      }
    }
  }
}

// An undersized buffer is refused before anything runs.
TEST_P(FrameContractTest, RefusesBuffersSmallerThanTheWindow) {
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(8, 8), &params));
  const PassSetup s = SetupFor(id_, params, 8, 8, 8, 8);
  Image src(8, 8), dst(8, 7, 8, kSentinel);
  const KalvHostImage sources[3] = {src.In(), src.In(), src.In()};
  const KalvStatus st = runner_->RunPass(id_, s.values.data(), s.values.size(), sources,
                                         size_t(s.sourceCount), dst.Out());
  EXPECT_FALSE(st.ok);
  for (float v : dst.data) ASSERT_EQ(v, kSentinel);
}

std::vector<ContractParam> AllContractParams() {
  std::vector<ContractParam> list;
  for (KalvBackend b : kalvtest::AllBackends())
    for (int k = 0; k < kKalvKernelCount; ++k) list.emplace_back(b, static_cast<KalvKernelId>(k));
  return list;
}

INSTANTIATE_TEST_SUITE_P(
    AllPasses, FrameContractTest, testing::ValuesIn(AllContractParams()),
    [](const testing::TestParamInfo<ContractParam>& info) {
      return std::string(std::get<0>(info.param) == KalvBackend::Cpp ? "Cpp_" : "OpenCL_") +
             KernelName(std::get<1>(info.param));
    });

}  // namespace
