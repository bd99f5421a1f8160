// The render action: image intake, back-end choice and the CPU pass-through.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "OfxTestSupport.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"
#include "ofx/KalvOfxRender.h"
#include "ofx/KalvOfxRenderPlan.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Effect;
using KalvOfxHost::Image;
using KalvOfxHost::MakeCpuImage;

// Before each render the output is filled with this byte, so any output byte still equal to it
// afterwards was not written.
constexpr unsigned char kUntouched = 0xA5;

// Distinct bytes per pixel and position, so a shifted or flipped copy shows.
// Only the pixels a row really holds are filled (some cases give short rows).
void FillPattern(Image& image) {
  // Pixels per row come from the absolute row bytes, because bottom-up images have negative row
  // bytes; the pixel size is floored at 1 so the division never divides by zero. For example, 64
  // row bytes at 16 bytes per pixel give 4 pixels, although the bounds are 8 wide.
  const int perRow = std::abs(image.rowBytes) / std::max(image.bytesPerPixel, 1);
  const int width = std::min(image.bounds.x2 - image.bounds.x1, perRow);
  for (int y = image.bounds.y1; y < image.bounds.y2; ++y) {
    for (int x = image.bounds.x1; x < image.bounds.x1 + width; ++x) {
      unsigned char* px = image.pixel(x, y);
      // The byte is (x * 31 + y * 17 + b * 3) % 251. At x = 1, y = 0, b = 0 it is 31 and at x = 0,
      // y = 1 it is 17, so neighbouring pixels and bytes differ, and the modulo keeps each value
      // below 256.
      for (int b = 0; b < image.bytesPerPixel; ++b) px[b] = static_cast<unsigned char>((x * 31 + y * 17 + b * 3) % 251);
    }
  }
}

bool AllUntouched(const Image& image) {
  return std::all_of(image.block.begin(), image.block.end(), [](unsigned char b) { return b == kUntouched; });
}

class OfxRender : public OfxBundleTest {
public: // the case table's set-up functions reach in
  // The default case is an 8 x 6 source and output at render time 3.0, with a window covering the
  // whole frame.
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    instance = createdInstance();
    useImages(MakeCpuImage(host, "src", frame), MakeCpuImage(host, "dst", frame));
    request.time = 3.0;
    request.window = frame;
  }
  // Used by the fixture and by the case table. It fills the source with the pattern, unless its
  // block is empty, sets every output byte to kUntouched and attaches both images to the clips.
  void useImages(std::shared_ptr<Image> src, std::shared_ptr<Image> dst) {
    source = std::move(src);
    output = std::move(dst);
    if (!source->block.empty()) FillPattern(*source);
    std::fill(output->block.begin(), output->block.end(), kUntouched);
    instance->findClip("Source")->image = source;
    instance->findClip("Output")->image = output;
  }
  // Keeps only the values written to renderStatus, in the order they were written.
  std::vector<std::string> statusWrites() const {
    std::vector<std::string> values;
    for (const auto& w : host.writes()) {
      if (w.param == "renderStatus") values.push_back(w.value);
    }
    return values;
  }

  const OfxRectI frame{0, 0, 8, 6};
  Effect* instance = nullptr;
  std::shared_ptr<Image> source, output;
  KalvOfxHost::RenderRequest request;
};

// Two renders give one status write, so an unchanged status is not written again. Four fetches and
// four releases are two images per render, and every source fetch asks for the render time, 3.0.
TEST_F(OfxRender, PassThroughCopiesTheFrameAndWritesTheStatusOnce) {
  EXPECT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_EQ(source->block, output->block);
  // Refilling the output between the renders proves that the second render copies the frame again.
  std::fill(output->block.begin(), output->block.end(), kUntouched);
  EXPECT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_EQ(source->block, output->block);
  EXPECT_EQ(statusWrites(), std::vector<std::string>{"CPU fallback: passthrough"});
  EXPECT_EQ(instance->params().find("renderStatus")->text, "CPU fallback: passthrough");
  EXPECT_EQ(host.imagesFetched(), 4);
  EXPECT_EQ(host.imagesReleased(), 4);
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(log().empty()) << "a pass-through is silent";
  // The pass-through allocates nothing through the host memory suite.
  EXPECT_EQ(host.memorySuiteCalls(), 0);
  for (double t : instance->findClip("Source")->fetchTimes) EXPECT_EQ(t, 3.0);
}

TEST_F(OfxRender, WindowLargerThanTheSourceIsTransparentOutsideIt) {
  // The source covers only {2, 1, 6, 5} of the 8 x 6 output; the check expects output pixels
  // outside it to be all zeros, over 16 bytes, the default image's pixel size.
  useImages(MakeCpuImage(host, "src", {2, 1, 6, 5}), MakeCpuImage(host, "dst", frame));
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  for (int y = frame.y1; y < frame.y2; ++y) {
    for (int x = frame.x1; x < frame.x2; ++x) {
      const bool inSource = x >= 2 && x < 6 && y >= 1 && y < 5;
      const unsigned char zeros[16] = {};
      const unsigned char* want = inSource ? source->pixel(x, y) : zeros;
      ASSERT_EQ(std::memcmp(output->pixel(x, y), want, 16), 0) << x << "," << y;
    }
  }
}

TEST_F(OfxRender, BottomUpRowsAndAWindowInsideTheFrame) {
  // Source rows run downwards in memory (negative row bytes) with padding;
  // the output is top-up. Only the window's pixels change.
  useImages(MakeCpuImage(host, "src", frame, -160), MakeCpuImage(host, "dst", frame));
  // A 5 x 3 window; the output pixels outside it must keep kUntouched.
  request.window = {2, 1, 7, 4};
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  for (int y = frame.y1; y < frame.y2; ++y) {
    for (int x = frame.x1; x < frame.x2; ++x) {
      const bool inWindow = x >= 2 && x < 7 && y >= 1 && y < 4;
      const unsigned char* got = output->pixel(x, y);
      if (inWindow) {
        ASSERT_EQ(std::memcmp(got, source->pixel(x, y), 16), 0) << x << "," << y;
      } else {
        ASSERT_TRUE(std::all_of(got, got + 16, [](unsigned char b) { return b == kUntouched; })) << x << "," << y;
      }
    }
  }
}

// Every component layout at every depth a host may hand: a window of the
// frame is copied byte for byte at the format's pixel size (worked out by
// hand below), the rest of the output stays as it was.
TEST_F(OfxRender, PassThroughCopiesEveryPixelFormat) {
  // The pixel size is the number of components (RGBA 4, RGB 3, Alpha 1) times the bytes per
  // component (byte 1, short and half 2, float 4); for example, RGB float is 3 x 4 = 12.
  const struct {
    const char* components;
    const char* depth;
    int bytesPerPixel;
  } formats[] = {
      {kOfxImageComponentRGBA, kOfxBitDepthByte, 4},  {kOfxImageComponentRGBA, kOfxBitDepthShort, 8},
      {kOfxImageComponentRGBA, kOfxBitDepthHalf, 8},  {kOfxImageComponentRGBA, kOfxBitDepthFloat, 16},
      {kOfxImageComponentRGB, kOfxBitDepthByte, 3},   {kOfxImageComponentRGB, kOfxBitDepthShort, 6},
      {kOfxImageComponentRGB, kOfxBitDepthHalf, 6},   {kOfxImageComponentRGB, kOfxBitDepthFloat, 12},
      {kOfxImageComponentAlpha, kOfxBitDepthByte, 1}, {kOfxImageComponentAlpha, kOfxBitDepthShort, 2},
      {kOfxImageComponentAlpha, kOfxBitDepthHalf, 2}, {kOfxImageComponentAlpha, kOfxBitDepthFloat, 4},
  };
  request.window = {2, 1, 7, 4};
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.components) + "/" + f.depth);
    useImages(MakeCpuImage(host, "src", frame, 0, f.components, f.depth),
              MakeCpuImage(host, "dst", frame, 0, f.components, f.depth));
    // A row-bytes argument of 0 gives tightly packed rows, so the block is exactly 8 x 6 pixels of
    // that size.
    ASSERT_EQ(source->block.size(), size_t(8 * 6 * f.bytesPerPixel));
    ASSERT_EQ(host.render(instance, request), kOfxStatOK) << (log().empty() ? "" : log().back());
    for (int y = frame.y1; y < frame.y2; ++y) {
      for (int x = frame.x1; x < frame.x2; ++x) {
        const bool inWindow = x >= 2 && x < 7 && y >= 1 && y < 4;
        // Indexing by (y * 8 + x) * pixel size relies on those packed rows, with row 0 first in
        // memory.
        const size_t at = (size_t(y) * 8 + size_t(x)) * size_t(f.bytesPerPixel);
        for (int b = 0; b < f.bytesPerPixel; ++b) {
          ASSERT_EQ(output->block[at + b], inWindow ? source->block[at + b] : kUntouched) << x << "," << y << " byte " << b;
        }
      }
    }
  }
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(OfxRender, NonStandardRowBytesFallback) {
  // The standard row-bytes property reads 0 on the source and is missing on the output; the copy
  // can only succeed by taking the row bytes from the Kalv effect property.
  source->props().setInt(kOfxImagePropRowBytes, 0, 0);
  source->props().setInt(kKalvOfxImageEffectPropRowBytes, 0, source->rowBytes);
  output->props().erase(kOfxImagePropRowBytes);
  output->props().setInt(kKalvOfxImageEffectPropRowBytes, 0, output->rowBytes);
  EXPECT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_EQ(source->block, output->block);
}

// The status write is echoed back as a parameter change, at once on the
// rendering thread or later on another; neither blocks the render.
TEST_F(OfxRender, StatusEchoesDoNotBlockTheRender) {
  // Covers an immediate echo with the plugin-edited reason, an immediate echo with an empty
  // reason, and a deferred echo.
  const struct {
    KalvOfxHost::EchoMode mode;
    const char* reason;
  } cases[] = {{KalvOfxHost::EchoMode::Immediate, kOfxChangePluginEdited},
               {KalvOfxHost::EchoMode::Immediate, ""},
               {KalvOfxHost::EchoMode::Deferred, kOfxChangePluginEdited}};
  for (const auto& c : cases) {
    // A fresh instance for each case, so each case makes its own first status write and its own
    // echo.
    Effect* fresh = createdInstance();
    fresh->findClip("Source")->image = source;
    fresh->findClip("Output")->image = output;
    host.setEchoMode(c.mode, c.reason);
    EXPECT_EQ(host.render(fresh, request), kOfxStatOK);
    // Delivers any deferred echo before the status text is checked.
    host.drainEchoes();
    EXPECT_EQ(fresh->params().find("renderStatus")->text, "CPU fallback: passthrough");
  }
  EXPECT_EQ(source->block, output->block);
}

// Every malformed request or image: the status, the log lines in order, the
// message, and in every case the images given back and the output untouched.
TEST_F(OfxRender, MalformedRequestsAndImages) {
  struct Case {
    const char* name;
    std::function<void(OfxRender&)> setup;
    OfxStatus status;
    std::vector<std::string> lines;
    // When a message is expected, the test checks only its type and id here; its text is checked
    // in BoundaryMessageText.
    const char* messageId; // null: no message
  };
  // Any non-null value marks a GPU queue as given; the cases only test whether a queue is present.
  void* const queue = reinterpret_cast<void*>(0x1234);
  // The statuses follow the OFX codes: a fault of kOfxStatErrUnknown shows as 3,
  // kOfxStatErrBadIndex as 10, kOfxStatErrMemory as 8 and a null handle as 9.
  const std::vector<Case> cases = {
      {"render time unreadable",
       [](OfxRender& t) { t.host.addFault({"propGetDouble", "renderArgs", kOfxPropTime, kOfxStatErrUnknown}); }, 3,
       {"  OFX FAIL @ propGetDouble(kOfxPropTime) - status=3"}, "kalvotype.ofx"},
      {"render window unreadable",
       [](OfxRender& t) {
         t.host.addFault({"propGetIntN", "renderArgs", kOfxImageEffectPropRenderWindow, kOfxStatErrBadIndex});
       },
       10, {"  OFX FAIL @ propGetIntN(kOfxImageEffectPropRenderWindow) - status=10"}, "kalvotype.ofx"},
      {"source image null with success",
       [](OfxRender& t) {
         // The host hands back no image while reporting success; the render still fails, with
         // status 9.
         t.instance->findClip("Source")->image.reset();
         t.instance->findClip("Source")->nullImageStatus = kOfxStatOK;
       },
       9, {"  ABORT \xE2\x80\x94 null image", "  OFX FAIL @ clipGetImage(source) - status=9"}, "kalvotype.ofx"},
      {"output image null with a status",
       [](OfxRender& t) {
         t.instance->findClip("Output")->image.reset();
         t.instance->findClip("Output")->nullImageStatus = kOfxStatErrMemory;
       },
       8, {"  ABORT \xE2\x80\x94 null image", "  OFX FAIL @ clipGetImage(output) - status=8"}, "kalvotype.ofx"},
      {"source bounds unreadable",
       [](OfxRender& t) { t.host.addFault({"propGetIntN", "src", kOfxImagePropBounds, kOfxStatErrUnknown}); }, 3,
       {"  image property ABORT - render source bounds status=3", "  OFX FAIL @ render image bounds intake - status=3"},
       "kalvotype.ofx"},
      {"output row bytes missing",
       [](OfxRender& t) { t.output->props().erase(kOfxImagePropRowBytes); }, 3,
       {"  image property ABORT - render output rowBytes missing/invalid (image status=3 value=0, effect status=3 "
        "value=0)",
        "  OFX FAIL @ render image rowBytes intake - status=3"},
       "kalvotype.ofx"},
      {"source row bytes 0 everywhere",
       [](OfxRender& t) {
         // With both properties read successfully but both 0, the status is 1. When the property
         // is missing, the failed lookups' own status, 3, is passed on instead.
         t.source->props().setInt(kOfxImagePropRowBytes, 0, 0);
         t.source->props().setInt(kKalvOfxImageEffectPropRowBytes, 0, 0);
       },
       1,
       {"  image property ABORT - render source rowBytes missing/invalid (image status=0 value=0, effect status=0 "
        "value=0)",
        "  OFX FAIL @ render image rowBytes intake - status=1"},
       "kalvotype.ofx"},
      {"CPU window empty", [](OfxRender& t) { t.request.window = {3, 0, 3, 6}; }, 1,
       {"  OFX FAIL @ CPU render window geometry - status=1"}, "kalvotype.ofx"},
      {"output bounds empty",
       [](OfxRender& t) { t.output->props().setInts(kOfxImagePropBounds, {0, 0, 0, 6}); }, 1,
       {"  OFX FAIL @ output bounds geometry - status=1"}, "kalvotype.ofx"},
      {"source data pointer null",
       [](OfxRender& t) { t.source->props().setPointer(kOfxImagePropData, 0, nullptr); }, 9,
       {"  image property ABORT - CPU source data pointer is null", "  OFX FAIL @ CPU image property intake - status=9"},
       "kalvotype.ofx"},
      {"unsupported components",
       [](OfxRender& t) { t.output->props().setString(kOfxImageEffectPropComponents, 0, kOfxImageComponentNone); }, 7,
       {"  image property ABORT - CPU output unsupported components/depth (OfxImageComponentNone/OfxBitDepthFloat)",
        "  OFX FAIL @ CPU image format intake - status=7"},
       "kalvotype.ofx"},
      {"8-bit source, float output",
       [](OfxRender& t) {
         // An 8-bit RGBA source is 4 bytes per pixel against the float output's 16; that mismatch
         // is only logged, with no host message.
         t.useImages(MakeCpuImage(t.host, "src", t.frame, 0, kOfxImageComponentRGBA, kOfxBitDepthByte),
                     MakeCpuImage(t.host, "dst", t.frame));
       },
       1, {"  CPU ABORT \xE2\x80\x94 src/dst bytes-per-pixel mismatch"}, nullptr},
      {"row bytes shorter than a row",
       [](OfxRender& t) { t.useImages(MakeCpuImage(t.host, "src", t.frame, 64), MakeCpuImage(t.host, "dst", t.frame)); },
       7, {"  CPU ABORT - invalid bounds, stride, or address range"}, nullptr},
      {"CUDA requested", [=](OfxRender& t) { t.request.cudaEnabled = 1; t.request.cudaStream = queue; }, 4,
       {"  CUDA render requested but this plugin has no CUDA backend"}, nullptr},
      {"CUDA and Metal requested",
       [=](OfxRender& t) {
         // With CUDA and Metal both requested, CUDA is checked first and alone decides the
         // outcome.
         t.request.cudaEnabled = 1;
         t.request.metalEnabled = 1;
         t.request.metalQueue = queue;
       },
       4, {"  CUDA render requested but this plugin has no CUDA backend"}, nullptr},
      {"OpenCL requested", [=](OfxRender& t) { t.request.openclEnabled = 1; t.request.openclQueue = queue; }, 4,
       {"  OpenCL render requested but this plugin has no OpenCL backend"}, nullptr},
      {"Metal without a queue", [](OfxRender& t) { t.request.metalEnabled = 1; }, 9,
       {"  Metal render requested without a command queue"}, nullptr},
      {"GPU pitch not float4-aligned",
       [=](OfxRender& t) {
         // 1000 is not a multiple of 16, so the pitch is not float4-aligned; the negative and
         // INT_MIN cases below fail the same check for being not positive.
         t.useImages(MakeCpuImage(t.host, "src", t.frame, 1000), MakeCpuImage(t.host, "dst", t.frame));
         t.request.metalEnabled = 1;
         t.request.metalQueue = queue;
       },
       7,
       {"  GPU layout ABORT - render source rowBytes=1000 boundsWidth=8 (requires positive float4-aligned pitch >= "
        "boundsWidth * 16)",
        "  OFX FAIL @ render GPU float4 layout - status=7"},
       "kalvotype.ofx"},
      {"GPU source rows running downwards (negative row bytes)",
       [=](OfxRender& t) {
         t.useImages(MakeCpuImage(t.host, "src", t.frame, -128), MakeCpuImage(t.host, "dst", t.frame));
         t.request.metalEnabled = 1;
         t.request.metalQueue = queue;
       },
       7,
       {"  GPU layout ABORT - render source rowBytes=-128 boundsWidth=8 (requires positive float4-aligned pitch >= "
        "boundsWidth * 16)",
        "  OFX FAIL @ render GPU float4 layout - status=7"},
       "kalvotype.ofx"},
      {"GPU row bytes INT_MIN",
       [=](OfxRender& t) {
         t.output->props().setInt(kOfxImagePropRowBytes, 0, INT_MIN);
         t.request.metalEnabled = 1;
         t.request.metalQueue = queue;
       },
       7,
       {"  GPU layout ABORT - render output rowBytes=-2147483648 boundsWidth=8 (requires positive float4-aligned "
        "pitch >= boundsWidth * 16)",
        "  OFX FAIL @ render GPU float4 layout - status=7"},
       "kalvotype.ofx"},
      {"GPU source one pixel off the output",
       [=](OfxRender& t) {
         // A source one row shorter than the output (8 x 5 against 8 x 6) passes the layout checks
         // but is rejected when the full-frame GPU plan is built.
         t.useImages(MakeCpuImage(t.host, "src", {0, 0, 8, 5}, 128), MakeCpuImage(t.host, "dst", t.frame));
         t.request.metalEnabled = 1;
         t.request.metalQueue = queue;
       },
       1, {"  OFX FAIL @ full-frame GPU render plan - status=1"}, "kalvotype.ofx"},
  };
  // Each case starts over: the log file is removed so that log() holds only this case's lines,
  // faults and records are cleared, and the request and images are rebuilt before the case's own
  // setup runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(logFolder.path() + "/kalvotype_ofx.log");
    host.clearFaults();
    host.clearRecords();
    request = KalvOfxHost::RenderRequest{};
    request.time = 3.0;
    request.window = frame;
    useImages(MakeCpuImage(host, "src", frame), MakeCpuImage(host, "dst", frame));
    c.setup(*this);
    EXPECT_EQ(host.render(instance, request), c.status);
    EXPECT_EQ(log(), c.lines);
    const auto messages = host.messages();
    if (c.messageId == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].type, kOfxMessageError);
      EXPECT_EQ(messages[0].id, c.messageId);
    }
    // Whatever failed, every fetched image was released, and the output keeps every kUntouched
    // byte.
    EXPECT_EQ(source->released, source->fetched);
    EXPECT_EQ(output->released, output->fetched);
    EXPECT_TRUE(AllUntouched(*output));
  }
}

TEST_F(OfxRender, BoundaryMessageText) {
  host.addFault({"propGetDouble", "renderArgs", kOfxPropTime, kOfxStatErrUnknown});
  EXPECT_EQ(host.render(instance, request), kOfxStatErrUnknown);
  ASSERT_EQ(host.messages().size(), 1u);
  // The message text names the failing call and carries the status, 3 for kOfxStatErrUnknown.
  EXPECT_EQ(host.messages()[0].text, "Kalvotype OFX: propGetDouble(kOfxPropTime) failed (3)");
}

// Without a message suite every failure that would post a message only logs.
TEST(OfxRenderWithoutMessages, FailuresOnlyLog) {
  TempFolder folder;
  EnvGuard env;
  env.set("TMPDIR", folder.path());
  KalvOfxHost::Host host;
  std::string error;
  ASSERT_TRUE(host.open(KalvOfxHost::BuiltBundleBinary(), error)) << error;
  // With the message suite withheld, both failures below still return their statuses and are
  // logged, but nothing is posted.
  host.withholdSuite(kOfxMessageSuite);
  ASSERT_EQ(host.prepare(), kOfxStatOK);
  Effect* instance = host.newInstance();
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  const OfxRectI frame{0, 0, 4, 4};
  instance->findClip("Source")->image = MakeCpuImage(host, "src", frame);
  instance->findClip("Output")->image = MakeCpuImage(host, "dst", frame);
  KalvOfxHost::RenderRequest request;
  request.window = frame;

  host.addFault({"propGetDouble", "renderArgs", kOfxPropTime, kOfxStatErrUnknown});
  EXPECT_EQ(host.render(instance, request), kOfxStatErrUnknown);
  host.clearFaults();
  host.addFault({"paramGetValueAtTime", "offsetYY", "", kOfxStatErrValue});
  // This fault shows as status 11, kOfxStatErrValue, in the second log line.
  EXPECT_EQ(host.render(instance, request), kOfxStatErrValue);
  EXPECT_EQ(LogLines(folder.path()),
            (std::vector<std::string>{"  OFX FAIL @ propGetDouble(kOfxPropTime) - status=3",
                                      "  BuildKernelParams failed: kalvParam=30 ofxParam=101 name=offsetYY kind=double "
                                      "status=11"}));
  EXPECT_TRUE(host.messages().empty());
}

TEST(OfxRenderPlan, FullFrameGeometry) {
  KalvOfxGpuRenderPlan plan{};
  // The window {30, 25, 60, 45} is 30 x 20 and lies at offsets 20 and 5 from the bounds' corner
  // (10, 20); pitches are counted in elements.
  const KalvOfxRenderRect bounds{10, 20, 110, 70}; // 100 x 50
  ASSERT_TRUE(KalvBuildOfxGpuRenderPlan(bounds, bounds, {30, 25, 60, 45}, 100, 128, &plan));
  EXPECT_EQ(plan.frameWidth, 100);
  EXPECT_EQ(plan.frameHeight, 50);
  EXPECT_EQ(plan.windowWidth, 30);
  EXPECT_EQ(plan.windowHeight, 20);
  EXPECT_EQ(plan.windowOffsetX, 20);
  EXPECT_EQ(plan.windowOffsetY, 5);
  // Rows run upwards from the buffer start; the kernels start at the top:
  // the frame's top row, the window's rows 25..44 from the top and its top
  // row 24 rows above the buffer start.
  EXPECT_EQ(plan.windowTopRow, 25);
  // The frame's top row is row 49 from the buffer start, at 100 elements per row.
  EXPECT_EQ(plan.srcElementOffset, 49 * 100);
  // In the output, the window's top row is row 24 from the bottom (5 + 20 - 1), at 128 elements
  // per row, plus 20 columns of window offset.
  EXPECT_EQ(plan.dstElementOffset, 24 * 128 + 20);
  // The padded size adds 32 to each dimension, 16 on each side, as the margin of 16 rows and 16
  // columns in the last check below shows.
  EXPECT_EQ(plan.paddedWidth, 132);
  EXPECT_EQ(plan.paddedHeight, 82);
  EXPECT_EQ(plan.intermediateBytes, 132u * 82u * 16u);
  // The last source element is the end of row 49: 49 * 100 + 100 - 1.
  EXPECT_EQ(plan.lastSrcElement, 100 + 100 * 49 - 1);
  EXPECT_EQ(plan.lastDstElement, 49 * 128 + 99);
  EXPECT_EQ(plan.lastIntermediateElement, 99 + 49 * 132);
  EXPECT_EQ(plan.lastIntermediateElementWithMargin, 99 + 49 * 132 + 16 * 132 + 16);

  ASSERT_TRUE(KalvBuildOfxGpuRenderPlan({0, 0, 8192, 8192}, {0, 0, 8192, 8192}, {0, 0, 8192, 8192}, 8192, 8192,
                                        &plan));
  // 8192 plus 32 of padding is 8224 per side; the ull literals keep the expected byte count in
  // 64-bit arithmetic.
  EXPECT_EQ(plan.intermediateBytes, 8224ull * 8224ull * 16ull);
}

TEST(OfxRenderPlan, RejectedGeometryLeavesThePlanAlone) {
  // Each case below changes one thing from a valid 64 x 32 frame with pitch 64.
  const KalvOfxRenderRect b{0, 0, 64, 32};
  struct Case {
    const char* name;
    KalvOfxRenderRect src, dst, window;
    int32_t srcPitch, dstPitch;
  };
  // 2147483616 plus the 32 columns of padding is 2^31. 60000 x 40000 is 2.4e9, and the window's
  // last element, 39999 * 60000 + 10, is also above 2^31.
  const Case cases[] = {
      {"source one pixel shorter", {0, 0, 64, 31}, b, b, 64, 64},
      {"window past the frame", b, b, {0, 0, 65, 32}, 64, 64},
      {"empty window", b, b, {5, 5, 5, 9}, 64, 64},
      {"source pitch below the width", b, b, b, 63, 64},
      {"no destination pitch", b, b, b, 64, 0},
      {"frame too wide for 32-bit indexing", {0, 0, 2147483616, 1}, {0, 0, 2147483616, 1}, {0, 0, 1, 1},
       2147483647, 2147483647},
      {"pitch times height past 2^31", {0, 0, 64, 40000}, {0, 0, 64, 40000}, {0, 0, 64, 1}, 60000, 64},
      {"window end past 2^31", {0, 0, 60000, 40000}, {0, 0, 60000, 40000}, {0, 39000, 10, 40000}, 60000, 60000},
  };
  for (const Case& c : cases) {
    KalvOfxGpuRenderPlan plan;
    // The 0x5C fill and the byte comparison prove that a rejected plan writes nothing into its
    // output.
    std::memset(&plan, 0x5C, sizeof plan);
    const KalvOfxGpuRenderPlan before = plan;
    EXPECT_FALSE(KalvBuildOfxGpuRenderPlan(c.src, c.dst, c.window, c.srcPitch, c.dstPitch, &plan)) << c.name;
    EXPECT_EQ(std::memcmp(&plan, &before, sizeof plan), 0) << c.name;
  }
  // A null plan pointer is rejected as well.
  EXPECT_FALSE(KalvBuildOfxGpuRenderPlan(b, b, b, 64, 64, nullptr));
}

// A render that took its reference before a destroy finishes first; one that
// takes the lock after it refuses.
TEST(OfxRenderInProcess, RenderOnAReferenceFromBeforeTheDestroy) {
  TempFolder folder;
  EnvGuard env;
  env.set("TMPDIR", folder.path());
  KalvOfxHost::Host host;
  host.attach(&KalvOfx::gPluginDef);
  ASSERT_EQ(host.prepare(), kOfxStatOK);
  Effect* effect = host.newInstance();
  ASSERT_EQ(host.createInstance(effect), kOfxStatOK);
  // The reference is taken before the destroy, so the instance data stays reachable through old
  // after the host has destroyed the instance.
  KalvOfx::InstanceRef old = KalvOfx::AcquireInstance(effect->handle());
  ASSERT_EQ(host.destroyInstance(effect), kOfxStatOK);
  // Rendering on the old reference after the destroy returns a bad handle and logs the destroying
  // state, without touching the arguments.
  EXPECT_EQ(KalvOfx::RenderInstance(old, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(LogLines(folder.path()), std::vector<std::string>{"Render: INSTANCE DESTROYING"});
}

} // namespace
