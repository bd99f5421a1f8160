// Frames through Kalvotype.plugin, driven by the stand-in host through the
// bundle's two entry points only, against the pass runner's C++ frame: float
// worlds identical, 8- and 16-bit worlds equal to the runner's values
// converted back (clamp, scale, round half away from zero); padded and
// bottom-up rows with canaries; the refusals and failures of the staged
// renderer, each reported and never passed through.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/metal/KalvMetalStandIn.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "tests/ae/KalvStagedGeometry.h"
#include "tests/mac/MacTestSupport.h"

using namespace mactest;
using KalvMetalStandIn::Fault;

namespace {

const LogInScratch kLogInScratch;

class StagedMetal : public testing::Test {
 protected:
  void SetUp() override { KalvMetalStandIn::Reset(); }
  void TearDown() override { KalvMetalStandIn::Reset(); }
};

TEST_F(StagedMetal, FramesMatchTheRunnerInBothHostsAndAllDepths) {
  struct Case {
    HostApp app;
    PF_PixelFormat format;
    int width, height, pad;
    bool bottomUp, legacy;
    const char* status;
  };
  const Case cases[] = {
      {HostApp::AfterEffects, PF_PixelFormat_ARGB128, 17, 9, 0, false, false, "Metal: AE staged compatibility"},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB128, 40, 24, 48, true, false, "Metal: AE staged compatibility"},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB64, 17, 9, 6, false, false, "Metal: AE staged compatibility"},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB64, 40, 24, 0, true, false, "Metal: AE staged compatibility"},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB32, 17, 9, 3, true, false, "Metal: AE staged compatibility"},
      {HostApp::AfterEffects, PF_PixelFormat_ARGB32, 40, 24, 0, false, false, "Metal: AE staged compatibility"},
      {HostApp::Premiere, PrPixelFormat_BGRA_4444_32f, 17, 9, 16, true, false, "Metal: Premiere SmartRender sta"},
      {HostApp::Premiere, PrPixelFormat_BGRA_4444_32f, 40, 24, 0, false, true, "Metal: Premiere legacy staged"},
  };
  const struct {
    const char* name;
    Overrides look;
  } looks[] = {{"default look", {}}, {"hash-free look with halo", HashFreeLook()}};
  for (const Case& c : cases) {
    for (const auto& look : looks) {
      SCOPED_TRACE(testing::Message() << (c.app == HostApp::Premiere ? "Premiere" : "AE") << " format " << c.format
                                      << " " << c.width << "x" << c.height << " pad " << c.pad
                                      << (c.bottomUp ? " bottom-up" : "") << (c.legacy ? " legacy" : "") << ", "
                                      << look.name);
      Host host(c.app);
      StartMac(host);
      HostWorld input(c.format, c.width, c.height, c.pad, c.bottomUp);
      HostWorld output(c.format, c.width, c.height, c.pad, c.bottomUp);
      const std::vector<float> staged = FillWorld(input);
      host.SetLayers(&input, &output);
      SetLook(host, look.look);
      ASSERT_EQ(host.SmartPreRender(), 0);
      ASSERT_EQ(c.legacy ? host.LegacyRender() : host.SmartRender(), 0) << host.outData().return_msg;
      EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
      ASSERT_EQ(host.UpdateParamsUI(), 0);
      EXPECT_STREQ(host.param(kStatusParam).def.name, c.status);
      ExpectWorldEquals(output, RunnerFrame(staged, c.width, c.height, look.look));
      EXPECT_TRUE(output.CanariesIntact());
      EXPECT_TRUE(input.CanariesIntact());
    }
  }
}

// Previews and region renders as a host sets them up: the layer's full size
// and the downsample factors in the input record, the region as the worlds'
// origin. Each frame is the runner's whole-frame render of the downsampled
// picture, or its window there.
TEST_F(StagedMetal, PreviewsAndRegionsMatchTheWholeFrameLook) {
  const Overrides look = {{"haloRadius", 3}, {"haloIntensity", 40}};
  constexpr int kMargin = 8;  // beyond the halo's and the screen's reach
  for (const stagedgeometry::Case& c : stagedgeometry::Cases()) {
    SCOPED_TRACE(c.name);
    Host host(HostApp::AfterEffects);
    StartMac(host);
    const int w = c.width ? c.width : c.frameWidth, h = c.height ? c.height : c.frameHeight;
    HostWorld input(PF_PixelFormat_ARGB128, w, h), output(PF_PixelFormat_ARGB128, w, h);
    input.SetOrigin(c.x, c.y);
    output.SetOrigin(c.x, c.y);
    const std::vector<float> picture = stagedgeometry::Picture(c.frameWidth, c.frameHeight);
    stagedgeometry::FillWorld(input, picture, c.frameWidth, c.x, c.y);
    host.SetLayers(&input, &output);
    host.SetLayerGeometry({c.layerWidth, c.layerHeight, c.downsampleX, c.downsampleY});
    SetLook(host, look);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    const std::vector<float> reference = stagedgeometry::RunnerFrame(picture, c.frameWidth, c.frameHeight, look);
    const int compared = stagedgeometry::ExpectWindowMatches(output, reference, c.frameWidth, c.frameHeight, c.x,
                                                             c.y, kMargin, c.width ? 1e-5f : 0.0f);
    EXPECT_GE(compared, w * h / 5);
    EXPECT_TRUE(output.CanariesIntact());
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  }
}

// The world pair the renderer refuses, and what each refusal reports: the
// renderer's own line (or none), then smart render's line, message and flag.
// The output is never written.
TEST_F(StagedMetal, RefusedWorldsFailTheFrameWithTheirReports) {
  struct Case {
    const char* name;
    PF_PixelFormat inputFormat, outputFormat;
    int width;
    void (*spoil)(PF_EffectWorld* input, PF_EffectWorld* output);
    PF_Err error;
    const char* rendererLine;  // null: none
  };
  const Case cases[] = {
      {"row bytes 3996 for 1000 pixels", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 1000,
       [](PF_EffectWorld* in, PF_EffectWorld*) { in->rowbytes = 3996; }, 514,
       "[Kalvotype][Staged Metal] unsupported staged world: src=1000x2/3996 dst=1000x2/4000 stagedRow=4000"},
      {"origin mismatch", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 8,
       [](PF_EffectWorld*, PF_EffectWorld* out) { out->origin_y = 1; }, 514,
       "[Kalvotype][Staged Metal] source/output smart worlds are not aligned"},
      {"size mismatch", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 8,
       [](PF_EffectWorld*, PF_EffectWorld* out) { out->width = 7; }, 514,
       "[Kalvotype][Staged Metal] source/output smart worlds are not aligned"},
      {"null pixels", PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB64, 8,
       [](PF_EffectWorld* in, PF_EffectWorld*) { in->data = nullptr; }, 516,
       "[Kalvotype][Premiere Metal] null source or destination world"},
      {"unequal formats", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, 8, nullptr, 514, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(HostApp::AfterEffects);
    StartMac(host);
    HostWorld input(c.inputFormat, c.width, 2);
    HostWorld output(c.outputFormat, c.width, 2);
    FillWorld(input);
    const std::vector<uint8_t> before(output.Row(0), output.Row(0) + c.width * output.bytesPerPixel());
    const PF_EffectWorld inputRecord = *input.world(), outputRecord = *output.world();
    if (c.spoil) c.spoil(input.world(), output.world());
    host.SetLayers(&input, &output);
    LogReader log;
    ASSERT_EQ(host.SmartPreRender(), 0);
    EXPECT_EQ(host.SmartRender(), c.error);
    *input.world() = inputRecord;
    *output.world() = outputRecord;

    std::vector<std::string> want;
    if (c.rendererLine) want.push_back(c.rendererLine);
    want.push_back("After Effects SMART_RENDER staged GPU returned PF_Err=" + std::to_string(c.error) +
                   "; refusing passthrough.");
    EXPECT_EQ(log.NewLines(), want);
    EXPECT_EQ(std::string(host.outData().return_msg),
              "Kalvotype After Effects SmartRender requires the staged GPU path. Render failed (PF_Err=" +
                  std::to_string(c.error) + ").");
    EXPECT_TRUE(host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();  // the layer went back
    EXPECT_EQ(std::vector<uint8_t>(output.Row(0), output.Row(0) + c.width * output.bytesPerPixel()), before);
    EXPECT_TRUE(output.CanariesIntact());
  }
}

// A world suite the host withholds: 13 from the entry point, the host's
// message, and no line of the entry point's own.
TEST_F(StagedMetal, WithheldWorldSuiteReturns13WithTheSuiteMessage) {
  Host host(HostApp::AfterEffects);
  StartMac(host);
  HostWorld input(PF_PixelFormat_ARGB32, 8, 4);
  HostWorld output(PF_PixelFormat_ARGB32, 8, 4);
  FillWorld(input);
  host.SetLayers(&input, &output);
  host.faults().withheldSuites["PF World Suite"] = 1;
  LogReader log;
  ASSERT_EQ(host.SmartPreRender(), 0);
  EXPECT_EQ(host.SmartRender(), A_Err_MISSING_SUITE);
  EXPECT_STREQ(host.outData().return_msg, "Not able to acquire AEFX Suite.");
  EXPECT_TRUE(host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
  for (const std::string& line : log.NewLines()) EXPECT_EQ(line.find("EffectMain"), std::string::npos) << line;
}

// Exceptions out of the host's callbacks reach the entry point's handler:
// the layer goes back first (a failed check-in is logged), then a thrown
// integer is returned as it is and the rest are reported as "EffectMain".
TEST_F(StagedMetal, ExceptionsReachTheEntryPointWithTheLayerCheckedIn) {
  using KalvAeHost::CallFault;
  using KalvAeHost::Throw;
  struct Case {
    const char* name;
    CallFault layer, output, checkin;
    PF_Err error;
    const char* message;      // return_msg, "" for none
    const char* checkinLine;  // null: none
  };
  const Case cases[] = {
      {"bad_alloc checking out the layer", {0, -1, 0, Throw::BadAlloc}, {}, {}, PF_Err_OUT_OF_MEMORY,
       "Kalvotype ran out of memory in EffectMain.", nullptr},
      {"runtime error checking out the output", {}, {0, -1, 0, Throw::RuntimeError}, {}, PF_Err_INTERNAL_STRUCT_DAMAGED,
       "Kalvotype internal error in EffectMain. See diagnostic log.", nullptr},
      {"integer thrown checking out the output", {}, {0, -1, 13, Throw::Int}, {}, 13, "", nullptr},
      {"check-in after the exception fails", {}, {0, -1, 0, Throw::RuntimeError}, {0, -1, 7}, PF_Err_INTERNAL_STRUCT_DAMAGED,
       "Kalvotype internal error in EffectMain. See diagnostic log.",
       "After Effects SMART_RENDER checkin after exception returned PF_Err=7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(HostApp::AfterEffects);
    StartMac(host);
    HostWorld input(PF_PixelFormat_ARGB32, 8, 4);
    HostWorld output(PF_PixelFormat_ARGB32, 8, 4);
    FillWorld(input);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);
    host.faults().layerPixels = c.layer;
    host.faults().outputWorld = c.output;
    host.faults().layerPixelsCheckin = c.checkin;
    LogReader log;
    EXPECT_EQ(host.SmartRender(), c.error);
    EXPECT_STREQ(host.outData().return_msg, c.message);
    EXPECT_EQ(host.TraceMatching("checkin_layer_pixels").size(), c.layer.Armed() ? 0u : 1u);
    const std::vector<std::string> lines = log.NewLines();
    if (c.checkinLine) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.checkinLine), lines.end());
    }
    if (c.error == 13) {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
    if (!c.checkin.Armed()) {
      EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();
    }
    EXPECT_EQ(output.Row(0)[0], 0);
  }
}

// Renderer failures: the failure line with its fixed words, the error by the
// words of the message, and the next frame renders as if nothing happened.
TEST_F(StagedMetal, RendererFailuresMapByTheirWordsAndTheNextFrameRenders) {
  struct Case {
    const char* name;
    void (*inject)();
    PF_Err error;
    const char* line;
  };
  const Case cases[] = {
      {"buffer allocation", [] { KalvMetalStandIn::FailBuffersOfAtLeast(1); }, PF_Err_OUT_OF_MEMORY,
       "[Kalvotype][Premiere Metal] legacy staged render failed: Metal staged render: failed to allocate cached "
       "buffers"},
      {"command buffer error",
       [] {
         KalvMetalStandIn::SetCommandBufferErrorText("GPU hang");
         KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
       },
       PF_Err_INTERNAL_STRUCT_DAMAGED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(HostApp::AfterEffects);
    StartMac(host);
    HostWorld input(PF_PixelFormat_ARGB128, 12, 6);
    HostWorld output(PF_PixelFormat_ARGB128, 12, 6);
    const std::vector<float> staged = FillWorld(input);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);
    // A fresh cache: the allocation fault must meet the first frame's buffers.
    ASSERT_EQ(host.GlobalSetdown(), 0);
    c.inject();
    LogReader log;
    EXPECT_EQ(host.SmartRender(), c.error);
    const std::vector<std::string> lines = log.NewLines();
    ASSERT_EQ(lines.size(), 2u);
    if (c.line) {
      EXPECT_EQ(lines[0], c.line);
    } else {
      EXPECT_EQ(lines[0].rfind("[Kalvotype][Premiere Metal] legacy staged render failed: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find("GPU hang"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(lines[1], "After Effects SMART_RENDER staged GPU returned PF_Err=" + std::to_string(c.error) +
                            "; refusing passthrough.");
    EXPECT_TRUE(host.imbalances().empty()) << host.imbalances().front();

    KalvMetalStandIn::Reset();
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    ExpectWorldEquals(output, RunnerFrame(staged, 12, 6, {}));
  }
}

// Staging and Metal buffers are reused: a second frame of the same size makes
// no frame buffer (only the small per-pass value records), and global
// set-down gives every Metal object back.
TEST_F(StagedMetal, SecondFrameAllocatesNoBufferAndSetDownFreesEverything) {
  MTLDevice* device = MTLCreateSystemDefaultDevice();  // the one system device, counted from now on
  ASSERT_NE(device, nullptr);
  const long baseline = KalvMetalStandIn::LiveObjects();
  {
    Host host(HostApp::AfterEffects);
    StartMac(host);
    HostWorld input(PF_PixelFormat_ARGB64, 32, 18);
    HostWorld output(PF_PixelFormat_ARGB64, 32, 18);
    const std::vector<float> staged = FillWorld(input);
    host.SetLayers(&input, &output);
    SetLook(host, HashFreeLook());
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0);
    KalvMetalStandIn::WaitIdle();
    EXPECT_GT(KalvMetalStandIn::LiveObjects(), baseline);

    KalvMetalStandIn::ClearLogs();
    ASSERT_EQ(host.SmartRender(), 0);
    for (const KalvMetalStandIn::BufferRecord& b : KalvMetalStandIn::BufferLog())
      EXPECT_TRUE(b.withBytes) << "a frame buffer of " << b.length << " bytes was made again";
    ExpectWorldEquals(output, RunnerFrame(staged, 32, 18, HashFreeLook()));

    ASSERT_EQ(host.GlobalSetdown(), 0);
    KalvMetalStandIn::WaitIdle();
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);
  }
  device->release();
}

// One host through frames of changing size with the halo switching: a
// haloed frame smaller than the cached buffers, then larger ones inside and
// past each capacity, height and width growing alone. Each frame equals the
// runner's; a pass reaching past a cached buffer fails its frame.
TEST_F(StagedMetal, FramesOfChangingSizeThroughOneHostMatchTheRunner) {
  std::vector<std::unique_ptr<HostWorld>> worlds;  // the host keeps the last pair until it goes
  Host host(HostApp::AfterEffects);
  StartMac(host);
  Overrides noHalo = HashFreeLook();
  noHalo["haloRadius"] = 0;
  const struct {
    int width, height;
    bool halo;
  } frames[] = {{64, 64, false}, {24, 16, true}, {64, 64, true}, {200, 16, true}, {64, 100, true}, {120, 100, true}};
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << (f.halo ? " halo" : ""));
    worlds.push_back(std::make_unique<HostWorld>(PF_PixelFormat_ARGB128, f.width, f.height));
    HostWorld& input = *worlds.back();
    worlds.push_back(std::make_unique<HostWorld>(PF_PixelFormat_ARGB128, f.width, f.height));
    HostWorld& output = *worlds.back();
    const std::vector<float> staged = FillWorld(input);
    host.SetLayers(&input, &output);
    const Overrides& look = f.halo ? HashFreeLook() : noHalo;
    SetLook(host, look);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
    ExpectWorldEquals(output, RunnerFrame(staged, f.width, f.height, look));
  }
  ASSERT_EQ(host.GlobalSetdown(), 0);
}

// After Effects' plain render command does nothing on macOS.
TEST_F(StagedMetal, AfterEffectsPlainRenderDoesNothing) {
  Host host(HostApp::AfterEffects);
  StartMac(host);
  HostWorld input(PF_PixelFormat_ARGB32, 8, 4);
  HostWorld output(PF_PixelFormat_ARGB32, 8, 4);
  FillWorld(input);
  host.SetLayers(&input, &output);
  KalvMetalStandIn::ClearLogs();
  EXPECT_EQ(host.LegacyRender(), 0);
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
  EXPECT_EQ(output.Row(0)[0], 0);
  EXPECT_TRUE(host.TraceMatching("checkout_param").empty());
}

}  // namespace
