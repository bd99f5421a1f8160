// The Metal render on the host's queue: frames equal the runner's, the
// render window, the per-instance cache of intermediates and kernel context,
// and every failure path.
#include <cstring>
#include <functional>

#include "OfxMetalSupport.h"
#include "core/KalvPassArgs.h"
#include "ofx/KalvOfxMetal.h"

namespace {

using namespace KalvOfxTest;
using KalvMetalStandIn::Fault;

uint64_t IntermediateBytes(int w, int h) { return uint64_t(w + 32) * uint64_t(h + 32) * 16; }

using OfxMetal = OfxMetalTest;

// Whole frames through the bundle, handed bottom row first as OpenFX lays
// images out, equal the runner's C++ render bit for bit, also where up and
// down matter most (magnifier off centre, vertical offsets, light, the 4-up
// grid); the halo passes run exactly when radius and intensity are both
// above 0. Settings add up from row to row.
TEST_F(OfxMetal, FramesEqualTheRunnerBitForBit) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, double>> params;
    std::vector<std::string> passes;
  } cases[] = {
      {"default look", {}, {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
      {"halo on",
       {{"haloRadius", 4.0}, {"haloIntensity", 60.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel", "KalvPass3Kernel"}},
      {"hash-free line screen with halo",
       {{"screenType", 4}, {"distortion", 0.0}, {"haloRadius", 2.5}, {"haloIntensity", 40.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel", "KalvPass3Kernel"}},
      {"radius 0, intensity 50: no halo passes",
       {{"haloRadius", 0.0}, {"haloIntensity", 50.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
      // Any positive radius and intensity, however small, run the halo.
      {"radius 0.0005, intensity 50: halo passes",
       {{"haloRadius", 0.0005}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel", "KalvPass3Kernel"}},
      {"radius 4, intensity 0.05 (0.0005 in the block): halo passes",
       {{"haloRadius", 4.0}, {"haloIntensity", 0.05}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvHaloKernel", "KalvPass3Kernel"}},
      {"radius 4, intensity 0: no halo passes",
       {{"haloIntensity", 0.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
      {"magnifier x3 at X 35 %, Y 20 % (near the top)",
       {{"magnifyZoom", 3.0}, {"magnifyCenterX", 35.0}, {"magnifyCenterY", 20.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
      {"vertical plate offsets, ghost below, light from 120 degrees",
       {{"magnifyZoom", 1.0},
        {"offsetCY", 6.0},
        {"offsetKY", -4.0},
        {"ghostOffsetY", 5.0},
        {"ghostOpacity", 40.0},
        {"lightIntensity", 80.0},
        {"lightAngle", 120.0}},
       {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
      {"4-up proof grid", {{"proofMode", 7}}, {"KalvPass1Kernel", "KalvPass2Kernel", "KalvPass3Kernel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : c.params) setParam(p.first, p.second);
    KalvOfxHost::ClearMetalRecord();
    fillOutput();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK);
    const auto dispatches = KalvOfxHost::MetalDispatches();
    std::vector<std::string> passes;
    for (const auto& d : dispatches) passes.push_back(d.function);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(outputPixels(), runnerFrame());
    // Pass 3's halo input is the vertical halo result, or the pass-2 result
    // when the halo is off.
    const auto& pass2 = dispatches[1];
    const auto& pass3 = dispatches.back();
    ASSERT_GE(pass3.buffers.size(), 4u);
    if (passes.size() == 3) {
      EXPECT_EQ(pass3.buffers[2], pass2.buffers[1]);
    } else {
      EXPECT_EQ(pass3.buffers[2], dispatches[3].buffers[1]);
    }
    EXPECT_TRUE(host.messages().empty());
  }
}

// Two frames: intermediates made and cleared once, the status written once,
// the frame time from the host's time and frame rate.
TEST_F(OfxMetal, SteadyFramesReuseTheCacheAndWriteTheStatusOnce) {
  setParam("haloRadius", 3.0);
  setParam("haloIntensity", 50.0);
  request.time = 48.0; // at 24 frames per second: 2 s
  KalvMetalStandIn::ClearLogs();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  const auto made = IntermediatesMade();
  ASSERT_EQ(made.size(), 4u);
  for (const auto& record : made) EXPECT_EQ(record.length, IntermediateBytes(80, 48));
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 2) << "one clear, one render";
  const auto dispatches = KalvOfxHost::MetalDispatches();
  EXPECT_EQ(KalvOfxHost::DispatchValues<KalvPass3Args>(dispatches.back()).frameTimeSec, 2.0f);
  const std::vector<float> first = outputPixels();
  EXPECT_EQ(first, runnerFrame(2.0f));

  KalvMetalStandIn::ClearLogs();
  fillOutput();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_TRUE(IntermediatesMade().empty()) << "a steady frame makes no intermediate";
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 1);
  EXPECT_EQ(outputPixels(), first);

  std::vector<std::string> statuses;
  for (const auto& w : host.writes()) {
    if (w.param == "renderStatus") statuses.push_back(w.value);
  }
  const std::string expected = std::string("Metal: ") + queue.device()->name()->UTF8String();
  EXPECT_EQ(statuses, std::vector<std::string>{expected});
  EXPECT_TRUE(log().empty()) << "a good Metal render is silent";
}

// The frame rate is the host's at each render, not the one the instance was
// made with: when the project goes from 24 to 30, then 12 frames per second,
// the drifting inks and the drum's flecks move at the new rate, the frame
// equal to the runner's at the new time and unlike the one at the creation
// rate's time. A rate no project has keeps the last one read.
TEST_F(OfxMetal, EachRenderTakesTheFrameRateTheHostReportsThen) {
  setParam("inkDrift", 70.0);
  setParam("drumAnimSpeed", 60.0);
  request.time = 45.0;
  const double creationRate = host.frameRate;
  const struct {
    double hostRate;
    double used;
  } steps[] = {{24.0, 24.0}, {30.0, 30.0}, {12.0, 12.0}, {0.0, 12.0}};
  ASSERT_EQ(steps[0].hostRate, creationRate);
  const std::vector<float> atCreationRate = runnerFrame(static_cast<float>(request.time / creationRate));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.hostRate);
    host.changeFrameRate(instance, step.hostRate);
    KalvOfxHost::ClearMetalRecord();
    fillOutput();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK);
    const float seconds = static_cast<float>(request.time / step.used);
    EXPECT_EQ(KalvOfxHost::DispatchValues<KalvPass3Args>(KalvOfxHost::MetalDispatches().back()).frameTimeSec,
              seconds);
    const std::vector<float> expected = runnerFrame(seconds);
    EXPECT_EQ(outputPixels(), expected);
    if (step.used != creationRate) {
      EXPECT_NE(expected, atCreationRate) << "the look moves with time";
    }
  }
}

// A window inside the frame: Passes 1, 2 and the halo cover the frame, Pass 3
// the window, and only the window's pixels change, equal to the whole frame's.
// The images are laid out here by hand, bottom row first; window rows count
// from the bottom of the bounds, so y 30..46 of 48 is the upper part of the
// picture (rows 2..17 from its top).
TEST_F(OfxMetal, AWindowEqualsItsRegionOfTheWholeFrame) {
  setParam("haloRadius", 3.0);
  setParam("haloIntensity", 70.0);
  const std::vector<float> whole = runnerFrame();
  // Windows in the lower and the upper part, at the origin with tight rows
  // and away from it with padded rows (source 88, output 96 pixels per row).
  const struct {
    const char* name;
    int x0, y0, srcPitch, dstPitch;
    OfxRectI window; // relative to (x0, y0), y up
    int topRow;      // the window's first row from the picture's top
  } cases[] = {
      {"lower part, tight rows", 0, 0, 80, 80, {13, 7, 61, 30}, 18},
      {"lower part, padded rows", 100, 50, 88, 96, {13, 7, 61, 30}, 18},
      {"upper part, tight rows", 0, 0, 80, 80, {5, 30, 47, 46}, 2},
      {"upper part to the top edge, padded rows", -20, 9, 88, 96, {40, 35, 80, 48}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OfxRectI bounds{c.x0, c.y0, c.x0 + 80, c.y0 + 48};
    source = KalvOfxHost::MakeMetalImage(host, "src", bounds, queue.device(), c.srcPitch * 16);
    output = KalvOfxHost::MakeMetalImage(host, "dst", bounds, queue.device(), c.dstPitch * 16);
    float* in = KalvOfxHost::MetalImageFloats(*source);
    // Picture row y (from the top) is image row 47 - y (from the bottom).
    for (int y = 0; y < 48; ++y) {
      std::copy_n(card.rgba.data() + size_t(y) * 80 * 4, 80 * 4, in + size_t(47 - y) * c.srcPitch * 4);
    }
    float* out = KalvOfxHost::MetalImageFloats(*output);
    std::fill(out, out + KalvOfxHost::MetalImageLength(*output) / 4, kSentinel);
    instance->findClip("Source")->image = source;
    instance->findClip("Output")->image = output;
    const OfxRectI& w = c.window;
    request.window = OfxRectI{c.x0 + w.x1, c.y0 + w.y1, c.x0 + w.x2, c.y0 + w.y2};
    KalvOfxHost::ClearMetalRecord();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK);
    const auto dispatches = KalvOfxHost::MetalDispatches();
    ASSERT_EQ(dispatches.size(), 5u);
    for (size_t i = 0; i + 1 < dispatches.size(); ++i) {
      EXPECT_EQ(dispatches[i].threadgroups.width * dispatches[i].threadsPerThreadgroup.width, 96u) << "80 rounded up";
    }
    const auto pass3 = KalvOfxHost::DispatchValues<KalvPass3Args>(dispatches.back());
    EXPECT_EQ(pass3.inOutputOriginX, w.x1);
    EXPECT_EQ(pass3.inOutputOriginY, c.topRow);
    // The host buffers are walked from their top row down: top-row bases,
    // negative pitches, every element inside the buffer.
    const auto pass1 = KalvOfxHost::DispatchValues<KalvPass1Args>(dispatches.front());
    EXPECT_EQ(pass1.inSrcBasePixel, 47 * c.srcPitch);
    EXPECT_EQ(pass1.inSrcPitch, -c.srcPitch);
    EXPECT_EQ(pass3.inOrigBasePixel, 47 * c.srcPitch);
    EXPECT_EQ(pass3.inOrigPitch, -c.srcPitch);
    EXPECT_EQ(pass3.inDstBasePixel, (w.y2 - 1) * c.dstPitch + w.x1);
    EXPECT_EQ(pass3.inDstPitch, -c.dstPitch);
    EXPECT_EQ(pass3.inOutputWindowWidth, uint32_t(w.x2 - w.x1));
    EXPECT_EQ(pass3.inOutputWindowHeight, uint32_t(w.y2 - w.y1));
    EXPECT_EQ(pass3.inFullWidth, 80u);
    EXPECT_EQ(pass3.inFullHeight, 48u);

    for (int row = 0; row < 48; ++row) { // image row, from the bottom
      const int y = 47 - row;            // picture row, from the top
      for (int x = 0; x < c.dstPitch; ++x) {
        const bool inside = x >= w.x1 && x < w.x2 && row >= w.y1 && row < w.y2;
        const float* got = out + (size_t(row) * c.dstPitch + size_t(x)) * 4;
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(got[ch], inside ? whole[(size_t(y) * 80 + size_t(x)) * 4 + ch] : kSentinel)
              << x << "," << row << " channel " << ch;
        }
      }
    }
  }
}

// The stand-in host hands images as OpenFX lays them out: a picture's top
// row is the image's last row in memory, padding stays as it was, and
// reading gives the picture back.
TEST_F(OfxMetal, TheHostLaysPicturesOutBottomRowFirst) {
  const OfxRectI bounds{4, -1, 7, 1}; // 3 x 2
  auto image = KalvOfxHost::MakeMetalImage(host, "small", bounds, queue.device(), 4 * 16);
  std::vector<float> picture(3 * 2 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = float(i + 1);
  ASSERT_TRUE(KalvOfxHost::WritePictureToMetalImage(*image, picture.data()));
  const float* floats = KalvOfxHost::MetalImageFloats(*image);
  const std::vector<float> memory(floats, floats + 2 * 4 * 4);
  const std::vector<float> expected = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0, 0, 0, 0,
                                       1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0, 0, 0, 0};
  EXPECT_EQ(memory, expected);
  std::vector<float> back(picture.size(), -1.0f);
  ASSERT_TRUE(KalvOfxHost::ReadPictureFromMetalImage(*image, back.data()));
  EXPECT_EQ(back, picture);

  // Row bytes or buffers that cannot hold the bounds are refused untouched.
  auto shortBuffer = KalvOfxHost::MakeMetalImage(host, "short", bounds, queue.device(), 0, 5 * 16);
  auto narrowRows = KalvOfxHost::MakeMetalImage(host, "narrow", bounds, queue.device(), 2 * 16);
  for (const auto* refused : {shortBuffer.get(), narrowRows.get()}) {
    EXPECT_FALSE(KalvOfxHost::WritePictureToMetalImage(*refused, picture.data())) << refused->bounds.x1;
    EXPECT_FALSE(KalvOfxHost::ReadPictureFromMetalImage(*refused, back.data()));
    const float* untouched = KalvOfxHost::MetalImageFloats(*refused);
    EXPECT_TRUE(std::all_of(untouched, untouched + KalvOfxHost::MetalImageLength(*refused) / 4,
                            [](float v) { return v == 0.0f; }));
  }
}

// What each change between frames releases and makes: the halo pair alone
// on a halo switch, everything on a size change or a purge, and the context
// too on another device or a purge.
TEST_F(OfxMetal, CacheFollowsHaloSizeDeviceAndPurge) {
  setParam("haloRadius", 0.0);
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  const long pipelines = KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState);
  EXPECT_EQ(pipelines, 4);

  // Halo on: only the pair is made, and cleared before use.
  setParam("haloRadius", 3.0);
  setParam("haloIntensity", 50.0);
  KalvMetalStandIn::ClearLogs();
  fillOutput();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_EQ(IntermediatesMade().size(), 2u);
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 2);
  EXPECT_EQ(outputPixels(), runnerFrame()) << "the new pair holds no stale bytes";
  const long buffersWithHalo = KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer);

  // Halo off again: the pair goes, p1 and p2 stay.
  setParam("haloIntensity", 0.0);
  KalvMetalStandIn::ClearLogs();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_TRUE(IntermediatesMade().empty());
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), buffersWithHalo - 2);

  // Another size: p1 and p2 again at the new size; the context stays.
  useFrame(40, 24);
  KalvMetalStandIn::ClearLogs();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  const auto resized = IntermediatesMade();
  ASSERT_EQ(resized.size(), 2u);
  EXPECT_EQ(resized[0].length, IntermediateBytes(40, 24));
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), pipelines);
  EXPECT_EQ(outputPixels(), runnerFrame());

  // Another device: everything is released and set up again there.
  MTLDevice* second = KalvMetalStandIn::NewDevice("Stand-in GPU 2");
  {
    KalvOfxHost::MetalQueue other(second);
    auto src = KalvOfxHost::MakeMetalImage(host, "src2", frame, second);
    auto dst = KalvOfxHost::MakeMetalImage(host, "dst2", frame, second);
    ASSERT_TRUE(KalvOfxHost::WritePictureToMetalImage(*src, card.rgba.data()));
    instance->findClip("Source")->image = src;
    instance->findClip("Output")->image = dst;
    request.metalQueue = other.queue();
    KalvMetalStandIn::ClearLogs();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK);
    EXPECT_EQ(IntermediatesMade().size(), 2u);
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), pipelines) << "old ones released";
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Library), 1);
    std::vector<float> picture(card.rgba.size());
    ASSERT_TRUE(KalvOfxHost::ReadPictureFromMetalImage(*dst, picture.data()));
    EXPECT_EQ(picture, runnerFrame());
    EXPECT_EQ(instance->params().find("renderStatus")->text, "Metal: Stand-in GPU 2");

    // A purge frees every intermediate and the context; the next frame
    // makes, clears and sets up again.
    ASSERT_EQ(host.action(kOfxActionPurgeCaches, instance->handle()), kOfxStatOK);
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 0);
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Library), 0);
    KalvMetalStandIn::ClearLogs();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK);
    EXPECT_EQ(IntermediatesMade().size(), 2u);
    EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 2);
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), pipelines);
    ASSERT_EQ(host.destroyInstance(instance), kOfxStatOK);
  }
  second->release();
}

// Destroy, purge and an instance replaced under its handle (never destroyed)
// all leave no Metal object behind.
TEST_F(OfxMetal, NoMetalObjectOutlivesItsInstance) {
  KalvMetalStandIn::WaitIdle();
  const long baseline = KalvMetalStandIn::LiveObjects();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  KalvMetalStandIn::WaitIdle();
  EXPECT_GT(KalvMetalStandIn::LiveObjects(), baseline);

  // The host creates an instance again under the same handle: the old one
  // is dropped without a destroy action.
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);

  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  ASSERT_EQ(host.action(kOfxActionPurgeCaches, instance->handle()), kOfxStatOK);
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);

  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  ASSERT_EQ(host.destroyInstance(instance), kOfxStatOK);
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(), baseline);
  EXPECT_EQ(KalvMetalStandIn::AutoreleasedWithoutPool(), 0);
}

// Every failure of the Metal road: status, log lines, message, what stays
// cached, and the output as the host gave it.
TEST_F(OfxMetal, FailuresReportAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    std::function<void(OfxMetal&)> setup;
    OfxStatus status;
    std::vector<std::string> lines;
    const char* message; // null: none
    size_t intermediatesLeft;
  };
  const std::vector<Case> cases = {
      {"no command buffer for the clear", [](OfxMetal&) { KalvMetalStandIn::InjectFault(Fault::NilCommandBuffer); }, 1,
       {"  Metal setup failed: OFX Metal: failed to create clear command buffer"},
       "Kalvotype Metal setup failed: OFX Metal: failed to create clear command buffer", 0},
      {"no blit encoder for the clear", [](OfxMetal&) { KalvMetalStandIn::InjectFault(Fault::NilBlitEncoder); }, 1,
       {"  Metal setup failed: OFX Metal: failed to create clear blit encoder"},
       "Kalvotype Metal setup failed: OFX Metal: failed to create clear blit encoder", 0},
      {"the clear fails on the queue",
       [](OfxMetal&) {
         KalvMetalStandIn::SetCommandBufferErrorText("GPU out of memory");
         KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
       },
       8,
       {"  Metal setup failed with memory pressure: OFX Metal: clear allocated intermediate buffers failed: GPU out of "
        "memory"},
       "Kalvotype Metal setup failed: OFX Metal: clear allocated intermediate buffers failed: GPU out of memory", 0},
      {"an intermediate cannot be made", [](OfxMetal&) { KalvMetalStandIn::InjectFault(Fault::NilBuffer, 1); }, 8,
       {"  Metal setup failed with memory pressure: OFX Metal: failed to allocate 143360 bytes per intermediate "
        "buffer"},
       "Kalvotype Metal setup failed: OFX Metal: failed to allocate 143360 bytes per intermediate buffer", 0},
      {"the kernel library lacks a kernel", [](OfxMetal&) { KalvMetalStandIn::HideFunction("KalvHaloKernel"); }, 1,
       {"  Metal setup failed: Metal: function KalvHaloKernel not found in library"},
       "Kalvotype Metal setup failed: Metal: function KalvHaloKernel not found in library", 2},
      {"the frame fails on the queue",
       [](OfxMetal&) {
         KalvMetalStandIn::SetCommandBufferErrorText("GPU hang");
         KalvMetalStandIn::InjectFault(Fault::CommandBufferError, 1);
       },
       1, {"  Metal dispatch failed: Metal sequence command buffer error: GPU hang"},
       "Kalvotype Metal dispatch failed: Metal sequence command buffer error: GPU hang", 2},
      {"the source one row short",
       [](OfxMetal& t) {
         t.source = KalvOfxHost::MakeMetalImage(t.host, "src", t.frame, t.queue.device(), 0, 80 * 47 * 16);
         t.instance->findClip("Source")->image = t.source;
       },
       7,
       {"  Metal ABORT \xE2\x80\x94 host buffer too short: source 60160 of 61440 bytes, output 61440 of 61440 bytes"},
       nullptr, 0},
      {"the output one pixel short of the window",
       [](OfxMetal& t) {
         t.output = KalvOfxHost::MakeMetalImage(t.host, "dst", t.frame, t.queue.device(), 0, 80 * 48 * 16 - 16);
         t.instance->findClip("Output")->image = t.output;
         t.fillOutput();
       },
       7,
       {"  Metal ABORT \xE2\x80\x94 host buffer too short: source 61440 of 61440 bytes, output 61424 of 61440 bytes"},
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(host.action(kOfxActionPurgeCaches, instance->handle()), kOfxStatOK);
    KalvMetalStandIn::Reset();
    fs::remove(logFolder.path() + "/kalvotype_ofx.log");
    host.clearRecords();
    useFrame(80, 48);
    c.setup(*this);
    const long buffersBefore = KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer);
    EXPECT_EQ(host.render(instance, request), c.status);
    EXPECT_EQ(log(), c.lines);
    const auto messages = host.messages();
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else if (messages.size() == 1) {
      EXPECT_EQ(messages[0].type, kOfxMessageError);
      EXPECT_EQ(messages[0].id, "kalvotype.metal");
      EXPECT_EQ(messages[0].text, c.message);
    } else {
      ADD_FAILURE() << messages.size() << " messages";
    }
    KalvMetalStandIn::WaitIdle();
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer) - buffersBefore, long(c.intermediatesLeft));
    if (std::string(c.name) != "the frame fails on the queue") {
      EXPECT_TRUE(outputBufferUntouched());
    }
    EXPECT_EQ(source->released, source->fetched);
    EXPECT_EQ(output->released, output->fetched);

    // Nothing is remembered as broken: with the fault gone the next frame
    // renders (a failed set-up is tried again).
    KalvMetalStandIn::Reset();
    useFrame(80, 48);
    EXPECT_EQ(host.render(instance, request), kOfxStatOK);
    EXPECT_EQ(outputPixels(), runnerFrame());
  }
}

// An 8192 x 8192 frame whose intermediates cannot be had: status 8 with the
// byte count of one (8224 x 8224 x 16).
TEST_F(OfxMetal, AnIntermediateTooLargeReportsItsSize) {
  const OfxRectI big{0, 0, 8192, 8192};
  source = KalvOfxHost::MakeMetalImage(host, "src", big, queue.device());
  output = KalvOfxHost::MakeMetalImage(host, "dst", big, queue.device());
  ASSERT_NE(KalvOfxHost::MetalImageFloats(*output), nullptr);
  instance->findClip("Source")->image = source;
  instance->findClip("Output")->image = output;
  request.window = big;
  KalvMetalStandIn::FailBuffersOfAtLeast(1082146816);
  EXPECT_EQ(host.render(instance, request), kOfxStatErrMemory);
  EXPECT_EQ(log(), std::vector<std::string>{"  Metal setup failed with memory pressure: OFX Metal: failed to allocate "
                                            "1082146816 bytes per intermediate buffer"});
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].id, "kalvotype.metal");
  EXPECT_EQ(host.messages()[0].text,
            "Kalvotype Metal setup failed: OFX Metal: failed to allocate 1082146816 bytes per intermediate buffer");
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
}

// A set-up that fails is tried again, and reported, on every frame; the
// intermediates made for it stay cached and are not made again.
TEST_F(OfxMetal, AFailingSetUpIsRetriedAndReportedEveryFrame) {
  KalvMetalStandIn::HideFunction("KalvPass3Kernel");
  KalvMetalStandIn::ClearLogs();
  for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
    EXPECT_EQ(host.render(instance, request), kOfxStatFailed);
  }
  EXPECT_EQ(IntermediatesMade().size(), 2u);
  EXPECT_EQ(host.messages().size(), 3u);
  EXPECT_EQ(log().size(), 3u);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 0) << "built pipelines released";
}

// The failure texts' statuses and log lines, tested in this order and case
// sensitively.
TEST(OfxMetalFailureStatus, TextDecidesTheStatus) {
  TempFolder folder;
  EnvGuard env;
  env.set("TMPDIR", folder.path());
  const struct {
    const char* what;
    const char* text;
    OfxStatus status;
    const char* line;
  } cases[] = {
      {"Metal setup", "cannot allocate", 8, "  Metal setup failed with memory pressure: cannot allocate"},
      {"Metal setup", "newBuffer gave nil", 8, "  Metal setup failed with memory pressure: newBuffer gave nil"},
      {"Metal dispatch", "out of memory", 8, "  Metal dispatch failed with memory pressure: out of memory"},
      {"Metal dispatch", "Memory fault", 1, "  Metal dispatch failed: Memory fault"},
      {"Metal dispatch", "buffer is null", 9, "  Metal dispatch failed with invalid Metal state: buffer is null"},
      {"Metal dispatch", "invalid dims", 9, "  Metal dispatch failed with invalid Metal state: invalid dims"},
      {"Metal dispatch", "queue was nil", 9, "  Metal dispatch failed with invalid Metal state: queue was nil"},
      {"Metal dispatch", "Null queue", 1, "  Metal dispatch failed: Null queue"},
      {nullptr, "GPU hang", 1, "  Metal failed: GPU hang"},
      {"", nullptr, 1, "  Metal failed: "},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(KalvOfx::MetalFailureStatus(c.what, c.text), c.status) << (c.text ? c.text : "(null)");
    expected.push_back(c.line);
  }
  EXPECT_EQ(LogLines(folder.path()), expected);
}

} // namespace
