// Two render threads through smart render and the staged renderer at once,
// on the fake device, with global set-downs in between: every frame renders
// what it renders alone, and nothing is left on the device. Built with
// KALV_SANITIZER=thread this is the renderer's race check (staging mutex,
// then cache mutex; set-down takes them one after the other).
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeParamDefaults.h"
#include "ae/KalvAeParamTable.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/cuda/CudaTestSupport.h"

namespace {

const cudatest::LogInScratch kLogInScratch;

// Every host parameter at its default, read-only once built.
const std::vector<PF_ParamDef>& Defaults() {
  static const std::vector<PF_ParamDef> defs = [] {
    std::vector<PF_ParamDef> d(kAeParamCount);
    for (int i = 1; i < kAeParamCount; ++i) {
      const KalvAeParamRow& row = *AeParamRow(i);
      PF_ParamDef& def = d[i];
      switch (row.type) {
        case 'F': def.param_type = PF_Param_FLOAT_SLIDER; def.u.fs_d.value = AeParamDefault(row); break;
        case 'P': def.param_type = PF_Param_POPUP; def.u.pd.value = A_long(AeParamDefault(row)); break;
        case 'C': def.param_type = PF_Param_CHECKBOX; def.u.bd.value = A_long(AeParamDefault(row)); break;
        case 'K': def.param_type = PF_Param_COLOR; def.u.cd.value = AeColorDefault(row); break;
        case 'A':
          def.param_type = PF_Param_ANGLE;
          def.u.ad.value = PF_Fixed(std::lround(AeParamDefault(row) * 65536.0));
          break;
        default: break;
      }
    }
    return d;
  }();
  return defs;
}

// One render thread's host: its records, worlds and callbacks. The effect
// reference points back here, so the callbacks share nothing between threads.
struct ThreadHost {
  PF_InData in{};
  PF_OutData out{};
  PF_UtilCallbacks utils{};
  SPBasicSuite basic{};
  PF_SmartRenderCallbacks callbacks{};
  PF_SmartRenderInput smartInput{};
  PF_SmartRenderExtra extra{};
  PF_EffectWorld input{}, output{};
  std::vector<float> inputPixels, outputPixels;
  int layersOut = 0;

  ThreadHost(bool premiere, int w, int h) : inputPixels(size_t(w) * h * 4), outputPixels(inputPixels.size()) {
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.appl_id = premiere ? PF_APPL_ID_PREMIERE : PF_APPL_ID_AFTER_EFFECTS;
    in.width = w;
    in.height = h;
    in.time_step = 1;
    in.time_scale = 24;
    in.downsample_x = in.downsample_y = {1, 1};
    in.inter.checkout_param = &CheckoutParam;
    in.inter.checkin_param = &CheckinParam;
    in.utils = &utils;
    in.pica_basicP = &basic;
    basic.AcquireSuite = &AcquireSuite;
    basic.ReleaseSuite = &ReleaseSuite;
    callbacks = {&CheckoutLayerPixels, &CheckinLayerPixels, &CheckoutOutput};
    extra = {&smartInput, &callbacks};
    for (size_t i = 0; i < inputPixels.size(); ++i)
      inputPixels[i] = float((i * 31 + (premiere ? 7 : 3)) % 97) / 96.0f * (i % 4 == 3 ? 1.0f : 0.9f);
    for (PF_EffectWorld* world : {&input, &output}) {
      world->width = w;
      world->height = h;
      world->rowbytes = w * 16;
    }
    input.data = inputPixels.data();
    output.data = outputPixels.data();
  }

  static ThreadHost& Of(PF_ProgPtr ref) { return *reinterpret_cast<ThreadHost*>(ref); }
  static PF_Err CheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* def) {
    if (index < 1 || index >= kAeParamCount) return PF_Err_BAD_CALLBACK_PARAM;
    *def = Defaults()[index];
    return 0;
  }
  static PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef*) { return 0; }
  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    static const PF_WorldSuite2 world = {nullptr, nullptr, [](const PF_EffectWorld*, PF_PixelFormat* format) {
                                           *format = PF_PixelFormat_ARGB128;
                                           return PF_Err(0);
                                         }};
    if (std::strcmp(name, kPFWorldSuite) != 0 || version != kPFWorldSuiteVersion2) return A_Err_MISSING_SUITE;
    *suite = &world;
    return 0;
  }
  static SPErr ReleaseSuite(const char*, int32_t) { return 0; }
  static PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long, PF_EffectWorld** world) {
    ++Of(ref).layersOut;
    *world = &Of(ref).input;
    return 0;
  }
  static PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long) {
    --Of(ref).layersOut;
    return 0;
  }
  static PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** world) {
    *world = &Of(ref).output;
    return 0;
  }
};

TEST(StagedThreads, TwoRenderThreadsAndSetDowns) {
  KalvFakeCuda::Reset(1);
  ThreadHost ae(false, 40, 24), premiere(true, 56, 30);

  // What each host's frame is alone.
  std::vector<float> aeAlone, premiereAlone;
  ASSERT_EQ(SmartRender(&ae.in, &ae.out, &ae.extra), 0) << ae.out.return_msg;
  aeAlone = ae.outputPixels;
  ASSERT_EQ(SmartRender(&premiere.in, &premiere.out, &premiere.extra), 0) << premiere.out.return_msg;
  premiereAlone = premiere.outputPixels;
  ReleaseStagingCache();

  constexpr int kFrames = 6;
  std::atomic<int> failures{0};
  auto renderLoop = [&](ThreadHost* host, const std::vector<float>* alone) {
    for (int frame = 0; frame < kFrames; ++frame) {
      std::fill(host->outputPixels.begin(), host->outputPixels.end(), -1.0f);
      if (SmartRender(&host->in, &host->out, &host->extra) != 0 || host->outputPixels != *alone) ++failures;
    }
  };
  std::thread a(renderLoop, &ae, &aeAlone), b(renderLoop, &premiere, &premiereAlone);
  for (int i = 0; i < 4; ++i) {
    ReleaseStagingCache();  // a set-down between frames: the next frame allocates again
    std::this_thread::yield();
  }
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ae.layersOut, 0);
  EXPECT_EQ(premiere.layersOut, 0);
  ReleaseStagingCache();
  EXPECT_TRUE(KalvFakeCuda::LiveAllocations().empty());
  EXPECT_EQ(KalvFakeCuda::StickyError(), 0) << KalvFakeCuda::LastFault();
}

}  // namespace
