// The fallback frame: worlds of the three host depths through the seven
// programs and back, against the C++ kernels, with the parameter-to-uniform
// mapping, the step names of failures, the handle balance and the host's
// context. Every body runs in a child process (see FrameworkTest.cpp).
#include <glbinding/AbstractFunction.h>
#include <glbinding/Binding.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/Value.h>
#include <glbinding/callbacks.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "ae/KalvDiagLog.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvGLFrameRender.h"
#include "ae/opengl/KalvGLRenderResources.h"
#include "ae/opengl/KalvOpenGLPfErr.h"
#include "core/KalvInkTables.h"
#include "platform/gpu/KalvPassRunner.h"
#include "platform/wgl/KalvWglControl.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/opengl/KalvGLFakeHost.h"
#include "tests/opengl/KalvGLFrameHarness.h"
#include "tests/opengl/KalvGlTestSupport.h"

using namespace gl;
using namespace AESDK_OpenGL;
using kalvgltest::FakeSuites;
using kalvgltest::FakeWorld;

namespace {

using kalvgltest::CountLines;
using kalvgltest::FillCard;
using kalvgltest::InChild;
using kalvgltest::Outcome;
using kalvgltest::Overrides;
using kalvgltest::Render;
using kalvgltest::Values;

// ---------------------------------------------------------------------------
// Against the kernels
// ---------------------------------------------------------------------------

// Every noise stage of the sheet and the screens off; Bayer or line screens.
const Overrides kHashFreeLook = {{"specksAmount", 0},   {"paperStructure", 0}, {"paperCrumpling", 0},
                                 {"paperTone", 0},      {"colorIncon", 0},     {"darkSpecks", 0},
                                 {"threePointLighting", 0}};

// A named set of overrides for the hash-free comparison; name only labels the trace.
struct Look {
  const char* name;
  Overrides overrides;
};

// Starts from kHashFreeLook, and extra adds keys or overrides them. With({{"screenType", 2}})
// gives the seven zeroed noise stages plus screenType 2.
Overrides With(Overrides extra) {
  Overrides all = kHashFreeLook;
  for (auto& e : extra) all[e.first] = e.second;
  return all;
}

// Opaque float frames through the whole fallback against the C++ kernels'
// whole frame: the same to the rounding of the half-float textures between
// the steps (screen edges, which are steep, move a little with it).
TEST(OpenGLFallbackFrame, MatchesTheKernelsOnHashFreeLooks) {
  // The looks cover Bayer and line screens only, with halo, ghost, spot inks, plate and soft-proof
  // views and the linear working space on top.
  InChild([] {
    const Look looks[] = {
        {"bayer, defaults otherwise", With({{"screenType", 2}})},
        {"line screen, beer-lambert, ink limit", With({{"screenType", 4}, {"scale", 60}, {"overprintMode", 2},
                                                      {"tacLimit", 200}})},
        {"bayer, halo, ghost, dot gain", With({{"screenType", 2}, {"haloRadius", 4}, {"haloIntensity", 50},
                                              {"ghostOffsetX", 3}, {"ghostOpacity", 30}, {"dotGain", 1.4}})},
        {"line screen, spot inks, original background", With({{"screenType", 4}, {"colorMode", 2},
                                                              {"plateCount", 3}, {"backgroundMode", 3}})},
        {"bayer, plate view", With({{"screenType", 2}, {"proofMode", 4}})},
        {"line screen, soft proof, negative", With({{"screenType", 4}, {"softProof", 2}, {"negative", 1}})},
        {"bayer, linear working space", With({{"screenType", 2}, {"colorSpace", 2}})},
    };
    constexpr int W = 64, H = 48;
    KalvStatus status;
    // One CPU pass runner with default options serves all looks; on failure, status carries the
    // reason.
    auto runner = KalvPassRunner::Create(KalvRunnerOptions{}, &status);
    ASSERT_NE(runner, nullptr) << status.message;
    // One set of fake suites is reused, so later looks run on a render thread that already has its
    // GL objects.
    FakeSuites suites;
    for (const Look& look : looks) {
      SCOPED_TRACE(look.name);
      FakeWorld in(PF_PixelFormat_ARGB128, W, H), out(PF_PixelFormat_ARGB128, W, H);
      FillCard(in);
      // The kernels read the same pixels as half floats would hold them.
      std::vector<float> source(W * H * 4), reference(W * H * 4);
      // Copies the ARGB128 world into packed RGBA floats, W pixels per row, in the order the
      // runner reads.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const PF_PixelFloat p = *in.Float(x, y);
          float* s = &source[(y * W + x) * 4];
          s[0] = p.red, s[1] = p.green, s[2] = p.blue, s[3] = p.alpha;
        }
      KalvotypeKernelParams_t params{};
      // The kernels get the same overrides as the GL frame, over whole-frame default parameters.
      ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(W, H, 2), &params, look.overrides));
      // Each image is given as a pointer, a pixel count of W*H and a row width of W.
      ASSERT_TRUE(runner->RenderFrame(params, {source.data(), size_t(W) * H, W}, {reference.data(), size_t(W) * H, W}).ok);

      const Outcome o = Render(suites, in, out, Values(look.overrides));
      ASSERT_EQ(o.error, 0) << o.where;
      // The mean absolute difference over all W*H*4 channels bounds the frame as a whole; the
      // worst single channel is allowed more, because steep screen edges move with half-float
      // rounding.
      double sum = 0.0;
      float worst = 0.0f;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const PF_PixelFloat g = *out.Float(x, y);
          const float* r = &reference[(y * W + x) * 4];
          const float d[4] = {g.red - r[0], g.green - r[1], g.blue - r[2], g.alpha - r[3]};
          for (float e : d) {
            sum += std::fabs(e);
            worst = std::max(worst, std::fabs(e));
          }
        }
      EXPECT_LT(sum / (W * H * 4), 1e-3) << "mean difference";
      EXPECT_LT(worst, 0.06f);
      // Writing past the output world would break its canary.
      EXPECT_TRUE(out.CanaryIntact());
    }
  });
}

// ---------------------------------------------------------------------------
// Worlds
// ---------------------------------------------------------------------------

struct WorldCase {
  const char* name;
  PF_PixelFormat inFormat, outFormat;
  int inW, inH, outW, outH;
  int inPad, outPad;
  bool inNegative, outNegative;
  const char* where;  // expected failing step, "" for success
  PF_Err error;
};

// Only the three host depths with top-down rows and whole-pixel padding render. Other worlds must
// fail at the named step with the given PF_Err.
TEST(OpenGLFallbackFrame, WorldsTheStagedRendererDeclines) {
  // The output pad of 3 on ARGB64 (8 bytes per pixel) gives rows that are not whole pixels.
  // Bottom-up input fails at upload, bottom-up output at download. Output larger or smaller than
  // the input still succeeds.
  const WorldCase cases[] = {
      {"float", PF_PixelFormat_ARGB128, PF_PixelFormat_ARGB128, 20, 12, 20, 12, 0, 0, false, false, "", 0},
      {"16-bit, padded rows", PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB64, 20, 12, 20, 12, 24, 8, false, false, "", 0},
      {"8-bit", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 20, 12, 20, 12, 0, 4, false, false, "", 0},
      {"unknown format", KALV_AE_FOURCC('B', 'G', 'r', 'a'), PF_PixelFormat_ARGB32, 20, 12, 20, 12, 0, 0, false, false,
       "UploadTexture", PF_Err_BAD_CALLBACK_PARAM},
      {"output format unlike the input's", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, 20, 12, 20, 12, 0, 0, false,
       false, "DownloadTexture", PF_Err_BAD_CALLBACK_PARAM},
      {"input rows bottom-up", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 20, 12, 20, 12, 0, 0, true, false,
       "UploadTexture", PF_Err_BAD_CALLBACK_PARAM},
      {"output rows not whole pixels", PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB64, 20, 12, 20, 12, 0, 3, false,
       false, "DownloadTexture", PF_Err_BAD_CALLBACK_PARAM},
      {"output bottom-up", PF_PixelFormat_ARGB128, PF_PixelFormat_ARGB128, 20, 12, 20, 12, 0, 0, false, true,
       "DownloadTexture", PF_Err_BAD_CALLBACK_PARAM},
      {"larger output", PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB32, 20, 12, 26, 15, 0, 0, false, false, "", 0},
      {"smaller float output", PF_PixelFormat_ARGB128, PF_PixelFormat_ARGB128, 20, 12, 13, 7, 0, 0, false, false, "", 0},
  };
  InChild([&] {
    for (const WorldCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Counted before the case, so a failing case must add exactly one such log line.
      const size_t linesBefore = CountLines("PF_Err thrown inside OpenGL fallback");
      FakeSuites suites;
      FakeWorld in(c.inFormat, c.inW, c.inH, c.inPad, c.inNegative), out(c.outFormat, c.outW, c.outH, c.outPad,
                                                                         c.outNegative);
      // An unknown format gets no card, since the fill only knows the three depths.
      if (c.inFormat == PF_PixelFormat_ARGB32 || c.inFormat == PF_PixelFormat_ARGB64 ||
          c.inFormat == PF_PixelFormat_ARGB128) {
        FillCard(in);
      }
      // Outside the overlap the output must end up cleared.
      for (int y = 0; y < c.outH; ++y) std::memset(out.Row(y), 0x5A, size_t(c.outW) * FakeWorld::BytesPerPixel(c.outFormat));
      const Outcome o = Render(suites, in, out, Values({}));
      EXPECT_EQ(o.where, c.where);
      EXPECT_EQ(o.error, c.error);
      EXPECT_TRUE(out.CanaryIntact());
      // Every handle made is disposed and every lock undone, on success and on failure.
      EXPECT_EQ(FakeSuites::handlesNew, FakeSuites::handlesDisposed);
      EXPECT_EQ(FakeSuites::locks, FakeSuites::unlocks);
      if (c.error == 0) {
        const int bpp = FakeWorld::BytesPerPixel(c.outFormat);
        for (int y = 0; y < c.outH; ++y) {
          for (int x = 0; x < c.outW; ++x) {
            const uint8_t* px = out.Row(y) + size_t(x) * bpp;
            bool zero = true;
            for (int i = 0; i < bpp; ++i) zero = zero && px[i] == 0;
            // Beyond the input's width or height the output must be all zero. Inside, on 8-bit
            // worlds, the first byte is alpha and must be 255.
            if (x >= c.inW || y >= c.inH) {
              EXPECT_TRUE(zero) << "outside the overlap at " << x << "," << y;
            } else if (bpp == 4) {
              EXPECT_EQ(px[0], 255) << "opaque print at " << x << "," << y;
            }
          }
        }
      }
      // A failure logs one line, and the newest line reads "<step>: PF_Err thrown inside OpenGL
      // fallback = <code>".
      if (!std::string(c.where).empty()) {
        EXPECT_EQ(CountLines("PF_Err thrown inside OpenGL fallback"), linesBefore + 1);
        const std::vector<std::string> lines = KalvTest::ReadLines(DiagLogPath());
        EXPECT_NE(lines.back().find(std::string(c.where) + ": PF_Err thrown inside OpenGL fallback = " +
                                    std::to_string(c.error)),
                  std::string::npos)
            << lines.back();
      }
    }
  });
}

// Output worlds of another size, and worlds with padded rows, at every
// depth: the output's overlap with the frame holds the same bytes as the
// same-size render of the same input (row for row, none sheared), the rest
// of the output row and every row below the overlap are cleared, and the
// row padding and whatever follows the world are left alone.
TEST(OpenGLFallbackFrame, OutputsOfAnotherSizeHoldTheFramesOverlap) {
  struct SizeCase {
    const char* name;
    int outW, outH;
    int inPad, outPad;
  };
  // The input is 24x16 in every case; only the output size and the row pads change.
  constexpr int W = 24, H = 16;
  const SizeCase sizes[] = {
      {"narrower", 17, H, 0, 0},
      {"shorter", W, 11, 0, 0},
      {"narrower and shorter", 13, 9, 0, 0},
      {"narrower and shorter, padded output rows", 13, 9, 0, 48},
      {"wider and shorter", 29, 10, 0, 0},
      {"narrower and taller", 15, 21, 0, 0},
      {"padded input rows", W, H, 48, 0},
      {"padded input rows, narrower output", 19, 12, 48, 16},
  };
  const PF_PixelFormat formats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128};
  InChild([&] {
    FakeSuites suites;
    for (PF_PixelFormat format : formats) {
      const int bpp = FakeWorld::BytesPerPixel(format);
      SCOPED_TRACE(::testing::Message() << bpp << " bytes per pixel");
      // The halo is on, so the blur passes also run with the odd sizes.
      const KalvGLParamValues values = Values({{"haloRadius", 2}, {"haloIntensity", 40}});
      // whole is the same-size render of the same input and serves as the byte-for-byte reference.
      FakeWorld in(format, W, H), whole(format, W, H);
      FillCard(in);
      ASSERT_EQ(Render(suites, in, whole, values).error, 0);
      for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.name);
        // A copy of in with its own row padding; only the W*bpp pixel bytes of each row are
        // copied.
        FakeWorld padded(format, W, H, c.inPad);
        for (int y = 0; y < H; ++y) std::memcpy(padded.Row(y), in.Row(y), size_t(W) * bpp);
        FakeWorld out(format, c.outW, c.outH, c.outPad);
        const Outcome o = Render(suites, padded, out, values);
        ASSERT_EQ(o.error, 0) << o.where;
        EXPECT_TRUE(out.CanaryIntact());
        // For example, a 13x9 output overlaps in 13x9, and a 29x10 output overlaps in 24x10, which
        // leaves five columns per row that must be zero.
        const int overlapW = std::min(W, c.outW), overlapH = std::min(H, c.outH);
        size_t sheared = 0, uncleared = 0, padTouched = 0;
        for (int y = 0; y < c.outH; ++y) {
          const uint8_t* row = out.Row(y);
          // Counts overlap rows whose first overlapW pixels differ from the reference; a shear
          // would show as many such rows.
          if (y < overlapH) sheared += std::memcmp(row, whole.Row(y), size_t(overlapW) * bpp) != 0;
          // In overlap rows the check starts past overlapW; below the overlap it covers the whole
          // row.
          for (int b = (y < overlapH ? overlapW : 0) * bpp; b < c.outW * bpp; ++b) uncleared += row[b] != 0;
          // The padding bytes after each row must still hold the value the fake world filled them
          // with.
          for (int b = c.outW * bpp; b < c.outW * bpp + c.outPad; ++b) padTouched += row[b] != 0xAB;
        }
        EXPECT_EQ(sheared, 0u) << "overlap rows unlike the whole frame's";
        EXPECT_EQ(uncleared, 0u) << "bytes outside the overlap not cleared";
        EXPECT_EQ(padTouched, 0u) << "row padding written";
      }
    }
  });
}

// A width of 0 must succeed before any context exists: no root context and no live WGL context
// afterwards.
TEST(OpenGLFallbackFrame, EmptyFramesNeedNoOpenGL) {
  InChild([] {
    FakeSuites suites;
    FakeWorld in(PF_PixelFormat_ARGB32, 0, 10), out(PF_PixelFormat_ARGB32, 0, 10);
    const Outcome o = Render(suites, in, out, Values({}));
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(RootGLContext(), nullptr) << "no context made for nothing";
    EXPECT_EQ(KalvWgl::Snapshot().liveContexts, 0u);
  });
}

// ---------------------------------------------------------------------------
// Host services
// ---------------------------------------------------------------------------

TEST(OpenGLFallbackFrame, MissingSuitesAndHandleFailuresNameTheirStep) {
  struct Case {
    const char* name;
    PF_PixelFormat format;
    std::function<void(FakeSuites&)> arm;
    const char* where;
    PF_Err error;
  };
  // A withheld suite gives PF_Err_BAD_CALLBACK_PARAM; a handle that cannot be made or locked gives
  // PF_Err_OUT_OF_MEMORY. All of these except the iterator case surface at DownloadTexture.
  const Case cases[] = {
      {"no float iterator", PF_PixelFormat_ARGB128, [](FakeSuites& s) { s.withholdIterate = true; }, "UploadTexture",
       PF_Err_BAD_CALLBACK_PARAM},
      {"no handle suite", PF_PixelFormat_ARGB32, [](FakeSuites& s) { s.withholdHandle = true; }, "DownloadTexture",
       PF_Err_BAD_CALLBACK_PARAM},
      {"no handle", PF_PixelFormat_ARGB64, [](FakeSuites&) { FakeSuites::failNew = true; }, "DownloadTexture",
       PF_Err_OUT_OF_MEMORY},
      {"handle will not lock", PF_PixelFormat_ARGB128, [](FakeSuites&) { FakeSuites::failLock = true; },
       "DownloadTexture", PF_Err_OUT_OF_MEMORY},
  };
  InChild([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // failNew and failLock are static switches and the counters are static, so each case starts
      // from a reset.
      FakeSuites::Reset();
      FakeSuites suites;
      c.arm(suites);
      FakeWorld in(c.format, 8, 6), out(c.format, 8, 6);
      FillCard(in);
      const Outcome o = Render(suites, in, out, Values({}));
      EXPECT_EQ(o.where, c.where);
      EXPECT_EQ(o.error, c.error);
      EXPECT_EQ(FakeSuites::handlesNew, FakeSuites::handlesDisposed);
      EXPECT_EQ(FakeSuites::locks, FakeSuites::unlocks);
    }
  });
}

// After success and after each kind of failure the host's context is current
// again with its texture still bound; the root failure is named as its step.
TEST(OpenGLFallbackFrame, TheHostContextIsCurrentAgainOnEveryPath) {
  struct Case {
    const char* name;
    bool withHostContext;
    PF_PixelFormat format;
    bool breakRoot;
    const char* where;
    PF_Err error;
  };
  // The root can fail only while there is none: that case goes first.
  const Case cases[] = {
      {"root failure", true, PF_PixelFormat_ARGB32, true, "EnsureRootGLContext", PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"success", true, PF_PixelFormat_ARGB32, false, "", 0},
      {"success without a host context", false, PF_PixelFormat_ARGB32, false, "", 0},
      {"unknown format", true, KALV_AE_FOURCC('B', 'G', 'r', 'a'), false, "UploadTexture", PF_Err_BAD_CALLBACK_PARAM},
  };
  InChild([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // When present, the host context has a texture of its own bound, to show afterwards that the
      // frame restored both.
      std::unique_ptr<kalvgltest::GlContext> host;
      GLuint hostTexture = 0;
      if (c.withHostContext) {
        std::string error;
        host = kalvgltest::GlContext::Create(&error);
        ASSERT_NE(host, nullptr) << error;
        glGenTextures(1, &hostTexture);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
      }
      // Captured after the host context is set up, so before is the host's context, or null in the
      // case without one.
      const HGLRC before = wglGetCurrentContext();
      const HDC beforeDC = wglGetCurrentDC();
      // Dropping the create-context extension makes root creation fail. This works only while no
      // root exists, hence the case order.
      if (c.breakRoot) {
        KalvWgl::FaultSwitches s;
        s.dropCreateContextExtension = true;
        KalvWgl::SetFaults(s);
      }
      FakeSuites suites;
      FakeWorld in(c.format, 8, 6), out(PF_PixelFormat_ARGB32, 8, 6);
      const Outcome o = Render(suites, in, out, Values({}));
      EXPECT_EQ(o.where, c.where);
      EXPECT_EQ(o.error, c.error);
      EXPECT_EQ(wglGetCurrentContext(), before);
      EXPECT_EQ(wglGetCurrentDC(), beforeDC);
      if (c.withHostContext) {
        // glbinding is rebound to the current context before the query.
        kalvgltest::BindCurrentContext();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), hostTexture);
      }
      // The fault is logged exactly once. Once faults are cleared, the next frame builds the root
      // and succeeds.
      if (c.breakRoot) {
        EXPECT_EQ(CountLines("EnsureRootGLContext: AESDK_OpenGL_Fault 1 (OS specific calls failed!)"), 1u);
        KalvWgl::ClearFaults();
        EXPECT_EQ(Render(suites, in, out, Values({})).error, 0) << "the next frame heals";
      }
      if (c.withHostContext) {
        glDeleteTextures(1, &hostTexture);
        host.reset();
      }
    }
    // No GL error was logged across all cases, the failing ones included.
    EXPECT_EQ(CountLines("GL_ERROR @"), 0u);
  });
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

// Row 0 of the host world is row 0 of the print (no flip), and a 16-bit
// white of 32768 comes back as 32768 through the dot-mask view of blank
// plates (white paper where no plate inks).
TEST(OpenGLFallbackFrame, SixteenBitScaleAndRowOrder) {
  InChild([] {
    FakeSuites suites;
    constexpr int W = 12, H = 10;
    // 16-bit host white is 32768, not 65535.
    FakeWorld in(PF_PixelFormat_ARGB64, W, H), out(PF_PixelFormat_ARGB64, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) *in.Pixel16(x, y) = PF_Pixel16{32768, 32768, 32768, 32768};
    const Outcome o = Render(suites, in, out, Values({{"proofMode", 2}, {"specksAmount", 0}}));
    ASSERT_EQ(o.error, 0) << o.where;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const PF_Pixel16 p = *out.Pixel16(x, y);
        EXPECT_EQ(p.alpha, 32768);
        EXPECT_EQ(p.red, 32768);
        EXPECT_EQ(p.blue, 32768);
      }

    // A black first row prints dark where the rest prints light.
    for (int x = 0; x < W; ++x) *in.Pixel16(x, 0) = PF_Pixel16{32768, 0, 0, 0};
    // A line screen with no dot smoothing, so the dark row prints sharply.
    ASSERT_EQ(Render(suites, in, out, Values({{"proofMode", 2}, {"specksAmount", 0}, {"screenType", 4},
                                               {"dotSmoothness", 0}})).error,
              0);
    // If rows were flipped, the dark print would land in the bottom row and this comparison would
    // fail.
    double top = 0, bottom = 0;
    for (int x = 0; x < W; ++x) top += out.Pixel16(x, 0)->red, bottom += out.Pixel16(x, H - 1)->red;
    EXPECT_LT(top, 0.5 * bottom);
  });
}

// Transparent pixels leave as (0, 0, 0, 0) whatever soft proof and negative say.
TEST(OpenGLFallbackFrame, TransparentPixelsStayTransparent) {
  InChild([] {
    FakeSuites suites;
    constexpr int W = 8, H = 6;
    FakeWorld in(PF_PixelFormat_ARGB32, W, H), out(PF_PixelFormat_ARGB32, W, H);
    FillCard(in);
    // Column 1 is made fully transparent on every row; column 3 keeps the card's alpha.
    for (int y = 0; y < H; ++y) in.Pixel8(1, y)->alpha = 0;
    // Soft proof 1 to 6, each with and without negative: twelve renders.
    for (int softProof = 1; softProof <= 6; ++softProof) {
      for (int negative = 0; negative <= 1; ++negative) {
        SCOPED_TRACE(::testing::Message() << "softProof " << softProof << " negative " << negative);
        ASSERT_EQ(Render(suites, in, out, Values({{"softProof", softProof}, {"negative", negative}})).error, 0);
        for (int y = 0; y < H; ++y) {
          const PF_Pixel8 p = *out.Pixel8(1, y);
          // The channels are unsigned, so a zero sum means each is zero.
          EXPECT_EQ(p.alpha + p.red + p.green + p.blue, 0);
          EXPECT_EQ(out.Pixel8(3, y)->alpha, 255);
        }
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Parameters to uniforms
// ---------------------------------------------------------------------------

enum class Prog { SwizzleOut, Pass1, Pass2, Pass3, HaloH };

// Time and scale default to 0 and the worlds to 8-bit; only cases that need other values set them.
struct UniformCase {
  const char* name;
  Overrides overrides;
  Prog program;
  const char* uniform;      // a plain, vector or array uniform, read whole
  std::vector<float> expected;  // every element and lane, in order
  A_long currentTime = 0;   // the host's time and time scale
  A_u_long timeScale = 0;
  PF_PixelFormat format = PF_PixelFormat_ARGB32;  // the host's worlds
};

// Returns 0 for a value outside the enum.
GLuint ProgramOf(const KalvotypeGLRenderData& rd, Prog p) {
  switch (p) {
    case Prog::SwizzleOut: return rd.mProgramSwizzleOut;
    case Prog::Pass1: return rd.mProgramPass1;
    case Prog::Pass2: return rd.mProgramPass2;
    case Prog::Pass3: return rd.mProgramPass3;
    case Prog::HaloH: return rd.mProgramHaloH;
  }
  return 0;
}

// Every element of an array and every lane of a vector, in order (integers
// as floats); empty with a failure when the program has no such active
// uniform.
std::vector<float> ReadUniform(GLuint program, const char* name) {
  GLuint index = GL_INVALID_INDEX;
  glGetUniformIndices(program, 1, &name, &index);
  if (index == GL_INVALID_INDEX) {
    ADD_FAILURE() << "no active uniform " << name;
    return {};
  }
  GLint type = 0, size = 0;
  glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
  glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
  int lanes = 1;
  bool integer = false;
  switch (static_cast<GLenum>(type)) {
    case GL_FLOAT: break;
    case GL_FLOAT_VEC2: lanes = 2; break;
    case GL_FLOAT_VEC3: lanes = 3; break;
    case GL_FLOAT_VEC4: lanes = 4; break;
    case GL_INT:
    case GL_SAMPLER_2D: integer = true; break;
    default: ADD_FAILURE() << name << " has a type this reader does not know"; return {};
  }
  std::vector<float> values;
  for (GLint element = 0; element < size; ++element) {
    const std::string elementName = size > 1 ? std::string(name) + "[" + std::to_string(element) + "]" : name;
    const GLint location = glGetUniformLocation(program, elementName.c_str());
    if (integer) {
      GLint v = 0;
      glGetUniformiv(program, location, &v);
      values.push_back(static_cast<float>(v));
    } else {
      // Sized for the widest type handled; only lanes entries are kept.
      float v[4] = {};
      glGetUniformfv(program, location, v);
      values.insert(values.end(), v, v + lanes);
    }
  }
  return values;
}

// For example, 15 becomes about 0.2618, and -37.3 becomes about -0.651.
std::vector<float> Radians(std::vector<float> degrees) {
  for (float& d : degrees) d = static_cast<float>(d * 3.14159265358979323846 / 180.0);
  return degrees;
}

std::vector<float> Rgb(const KalvPaletteInk& ink) { return {ink.r, ink.g, ink.b}; }
// Takes bits 16 to 23, 8 to 15 and 0 to 7 as red, green and blue over 255; 0x123456 gives 18/255,
// 52/255 and 86/255.
std::vector<float> Rgb(int hex) {
  return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f};
}
std::vector<float> Decoded(std::vector<float> rgb) {
  for (float& c : rgb) c = c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  return rgb;
}

TEST(OpenGLFallbackFrame, ParametersReachTheirUniformsScaled) {
  const float pi = 3.14159265f;
  // The cases map ink preset 2 to palette index 0, 11 to 9, 37 to 35 and 56 to 54, two below each
  // preset number.
  const KalvPaletteInk first = KALV_PALETTE[0], last = KALV_PALETTE[54];
  // Catalogue colours: the custom inks and the paper.
  const int cyan = 0x00AAD6, magenta = 0xD5006B, yellow = 0xFCD200, black = 0x231F20;
  const int paper = 0xF5F2E8, ageing = 0x784611;
  // One palette ink per plate, each another entry.
  const Overrides palettePerPlate = {
      {"plateInkPreset1", 2}, {"plateInkPreset2", 11}, {"plateInkPreset3", 37}, {"plateInkPreset4", 56}};
  const Overrides angles = {{"angleC", 15}, {"angleM", -37.3}, {"angleY", 52.7}, {"angleK", 75.1}};
  const Overrides offsets = {{"offsetCX", 1.5}, {"offsetCY", -2}, {"offsetMX", 3}, {"offsetMY", -4.25},
                             {"offsetYX", 5}, {"offsetYY", -6}, {"offsetKX", 7}, {"offsetKY", -8.5}};
  // Entries of b win over those of a.
  auto with = [](Overrides a, const Overrides& b) {
    for (const auto& e : b) a[e.first] = e.second;
    return a;
  };
  // The centre is given in percent and expected as a fraction: 20 and 70 become 0.2 and 0.7 in
  // each pass.
  const Overrides magnifier = {{"magnifyZoom", 3}, {"magnifyCenterX", 20}, {"magnifyCenterY", 70}};
  // Worked case: offsetCX 1.5 with qualityMaster 5 gives L 0.5 and k -1, so 1.5*(1+1) +
  // 15*0.5*(-1) = 3 - 7.5. Other derived cases: 3.7 plates truncate to 3. Impressions clamp to
  // 1..3 after rounding. frameTime is current_time over time_scale (250/100 = 2.5), or 0 with no
  // scale. drumAnimW for speed 40 over 2.5 seconds is 0.4*2.5*1.7 = 1.7.
  const UniformCase cases[] = {
      {"enrich dark tones", {{"enrichDarkTones", 40}}, Prog::Pass1, "enrichDarkTones", {0.4f}},
      {"hue unscaled", {{"hue", 25}}, Prog::Pass1, "hue", {25.0f}},
      {"spot mode", {{"colorMode", 2}}, Prog::Pass1, "colorMode", {1.0f}},
      {"plate count truncated", {{"plateCount", 3.7}}, Prog::Pass1, "spotPlateCount", {3.0f}},
      {"palette ink 2", {{"plateInkPreset1", 2}}, Prog::Pass1, "spotInk0", Rgb(first)},
      {"palette ink 56", {{"plateInkPreset4", 56}}, Prog::Pass1, "spotInk3", Rgb(last)},
      {"palette ink decoded", {{"plateInkPreset4", 56}, {"colorSpace", 2}}, Prog::Pass1, "spotInk3",
       Decoded(Rgb(last))},
      {"palette ink, plate 1", palettePerPlate, Prog::Pass1, "spotInk0", Rgb(KALV_PALETTE[0])},
      {"palette ink, plate 2", palettePerPlate, Prog::Pass1, "spotInk1", Rgb(KALV_PALETTE[9])},
      {"palette ink, plate 3", palettePerPlate, Prog::Pass1, "spotInk2", Rgb(KALV_PALETTE[35])},
      {"palette ink, plate 4", palettePerPlate, Prog::Pass1, "spotInk3", Rgb(KALV_PALETTE[54])},
      {"custom ink, plate 1", {}, Prog::Pass1, "spotInk0", Rgb(cyan)},
      {"custom ink, plate 2", {}, Prog::Pass1, "spotInk1", Rgb(magenta)},
      {"custom ink, plate 3", {}, Prog::Pass1, "spotInk2", Rgb(yellow)},
      {"custom ink, plate 4", {}, Prog::Pass1, "spotInk3", Rgb(black)},
      {"custom ink decoded", {{"colorSpace", 2}}, Prog::Pass1, "spotInk1", Decoded(Rgb(magenta))},
      {"zoom below 1", {{"magnifyZoom", 0.5}}, Prog::Pass1, "magZoom", {1.0f}},
      {"magnifier zoom, Pass 1", magnifier, Prog::Pass1, "magZoom", {3.0f}},
      {"magnifier centre, Pass 1", magnifier, Prog::Pass1, "magCenter", {0.2f, 0.7f}},
      {"magnifier zoom, Pass 2", magnifier, Prog::Pass2, "magZoom", {3.0f}},
      {"magnifier centre, Pass 2", magnifier, Prog::Pass2, "magCenter", {0.2f, 0.7f}},
      {"magnifier zoom, Pass 3", magnifier, Prog::Pass3, "magZoom", {3.0f}},
      {"magnifier centre, Pass 3", magnifier, Prog::Pass3, "magCenter", {0.2f, 0.7f}},
      {"screen angles in radians, every plate", angles, Prog::Pass2, "angles", Radians({15, -37.3f, 52.7f, 75.1f})},
      {"dot shape 0-based", {{"dotShape", 3}}, Prog::Pass2, "dotShape", {2.0f}},
      {"softness unscaled", {{"softness", 40}}, Prog::Pass2, "softness", {40.0f}},
      {"distortion back to 0..100", {{"distortion", 50}}, Prog::Pass2, "distortion", {50.0f}},
      {"print loss lifts distortion", {{"distortion", 0}, {"qualityMaster", 5}}, Prog::Pass2, "distortion", {15.0f}},
      {"distortion at no fidelity", {{"distortion", 20}, {"qualityMaster", 0}}, Prog::Pass2, "distortion", {70.0f}},
      {"specks at full fidelity", {{"specksAmount", 40}, {"qualityMaster", 10}}, Prog::Pass2, "specksAmount", {0.4f}},
      {"print loss adds specks", {{"specksAmount", 40}, {"qualityMaster", 2}}, Prog::Pass2, "specksAmount", {0.68f}},
      {"specks at most 1", {{"specksAmount", 90}, {"qualityMaster", 0}}, Prog::Pass2, "specksAmount", {1.0f}},
      {"offsets at full fidelity, every plate", with(offsets, {{"qualityMaster", 10}}), Prog::Pass2, "offsets",
       {1.5f, -2, 3, -4.25f, 5, -6, 7, -8.5f}},
      // x (1 + 2L) + 15L k, L = 0.5, k = -1, .55, .85, -.45, -.6, -.9, .95, .7
      {"print loss moves offsets, every plate", with(offsets, {{"qualityMaster", 5}}), Prog::Pass2, "offsets",
       {3 - 7.5f, -4 + 4.125f, 6 + 6.375f, -8.5f - 3.375f, 10 - 4.5f, -12 - 6.75f, 14 + 7.125f, -17 + 5.25f}},
      {"aspect as a power of two", {{"halftoneAspect", 100}}, Prog::Pass2, "halftoneAspect", {2.0f}},
      {"quality 0-based", {{"quality", 2}}, Prog::Pass2, "quality", {1.0f}},
      {"plate rotations, every plate", {{"rotC", 0.5}, {"rotM", -1.25}, {"rotY", 1.75}, {"rotK", -2}}, Prog::Pass2,
       "plateRotations", Radians({0.5f, -1.25f, 1.75f, -2})},
      {"plate skews, every plate", {{"skewC", 0.01}, {"skewM", -0.02}, {"skewY", 0.03}, {"skewK", -0.05}},
       Prog::Pass2, "plateSkews", {0.01f, -0.02f, 0.03f, -0.05f}},
      {"channel weights, every plate", {{"cFactor", 60}, {"mFactor", 90}, {"yFactor", 150}, {"kFactor", 200}},
       Prog::Pass2, "channelFactors", {0.6f, 0.9f, 1.5f, 2.0f}},
      {"impressions rounded", {{"impressions", 2.5}}, Prog::Pass3, "impressions", {3.0f}},
      {"impressions at least 1", {{"impressions", 0}}, Prog::Pass3, "impressions", {1.0f}},
      {"impressions at most 3", {{"impressions", 7}}, Prog::Pass3, "impressions", {3.0f}},
      {"halo grows with the magnifier", {{"magnifyZoom", 4}, {"haloRadius", 2}, {"haloIntensity", 50}}, Prog::Pass3,
       "haloRadius", {8.0f}},
      {"zoom 1.001 is not magnifying", {{"magnifyZoom", 1.001}, {"haloRadius", 2}}, Prog::Pass3, "haloRadius", {2.0f}},
      {"halo at half resolution: halved in the blur only",
       {{"magnifyZoom", 4}, {"haloRadius", 2}, {"haloIntensity", 50}, {"haloHalfRes", 1}}, Prog::HaloH, "haloRadius",
       {4.0f}},
      {"halo blur over the whole frame", {{"haloRadius", 2}, {"haloIntensity", 50}}, Prog::HaloH, "resolution",
       {8.0f, 6.0f}},
      {"halo blur over the half-size targets", {{"haloRadius", 2}, {"haloIntensity", 50}, {"haloHalfRes", 1}},
       Prog::HaloH, "resolution", {4.0f, 3.0f}},
      {"beer-lambert", {{"overprintMode", 2}}, Prog::Pass3, "overprintMode", {1.0f}},
      {"proof mode 0-based", {{"proofMode", 7}}, Prog::Pass3, "proofMode", {6.0f}},
      {"paper type 0-based", {{"paperType", 4}}, Prog::Pass3, "paperType", {3.0f}},
      {"background as is", {{"backgroundMode", 3}}, Prog::Pass3, "backgroundMode", {3.0f}},
      {"light elevation", {{"lightElevation", 90}}, Prog::Pass3, "lightElevation", {pi / 2.0f}},
      {"fade direction", {{"fadeDirection", 180}}, Prog::Pass3, "fadeDir", {pi}},
      {"ink opacities, every plate",
       {{"inkCOpacity", 10}, {"inkMOpacity", 35}, {"inkYOpacity", 60}, {"inkKOpacity", 40}}, Prog::Pass3,
       "inkOpacity", {0.1f, 0.35f, 0.6f, 0.4f}},
      {"ink curves, every plate", {{"inkCurveC", 0.5}, {"inkCurveM", 0.8}, {"inkCurveY", 1.3}, {"inkCurveK", 2}},
       Prog::Pass3, "inkCurve", {0.5f, 0.8f, 1.3f, 2.0f}},
      {"palette ink, Pass 3 plate 1", palettePerPlate, Prog::Pass3, "inkC", Rgb(KALV_PALETTE[0])},
      {"palette ink, Pass 3 plate 2", palettePerPlate, Prog::Pass3, "inkM", Rgb(KALV_PALETTE[9])},
      {"palette ink, Pass 3 plate 3", palettePerPlate, Prog::Pass3, "inkY", Rgb(KALV_PALETTE[35])},
      {"palette ink, Pass 3 plate 4", palettePerPlate, Prog::Pass3, "inkK", Rgb(KALV_PALETTE[54])},
      {"custom ink, Pass 3 plate 1", {}, Prog::Pass3, "inkC", Rgb(cyan)},
      {"custom ink, Pass 3 plate 2", {}, Prog::Pass3, "inkM", Rgb(magenta)},
      {"custom ink, Pass 3 plate 3", {}, Prog::Pass3, "inkY", Rgb(yellow)},
      {"custom ink, Pass 3 plate 4", {}, Prog::Pass3, "inkK", Rgb(black)},
      {"paper colour", {}, Prog::Pass3, "paperColor", Rgb(paper)},
      {"ageing colour", {}, Prog::Pass3, "paperToneColor", Rgb(ageing)},
      {"paper colour decoded", {{"colorSpace", 2}}, Prog::Pass3, "paperColor", Decoded(Rgb(paper))},
      {"ageing colour decoded", {{"colorSpace", 2}}, Prog::Pass3, "paperToneColor", Decoded(Rgb(ageing))},
      {"every plate shown", {}, Prog::Pass3, "plateMask", {1, 1, 1, 1}},
      {"plate 1 hidden", {{"plateCVisible", 0}}, Prog::Pass3, "plateMask", {0, 1, 1, 1}},
      {"plate 2 hidden", {{"plateMVisible", 0}}, Prog::Pass3, "plateMask", {1, 0, 1, 1}},
      {"plate 3 hidden", {{"plateYVisible", 0}}, Prog::Pass3, "plateMask", {1, 1, 0, 1}},
      {"plate 4 hidden", {{"plateKVisible", 0}}, Prog::Pass3, "plateMask", {1, 1, 1, 0}},
      {"frame time in seconds", {}, Prog::Pass3, "frameTime", {2.5f}, 250, 100},
      {"frame time at 24 per second", {}, Prog::Pass3, "frameTime", {2.0f}, 48, 24},
      {"frame time without a time scale", {}, Prog::Pass3, "frameTime", {0.0f}, 48, 0},
      // drumAnimSpeed / 100 x seconds x 1.7
      {"drum animation follows the host's seconds", {{"drumAnimSpeed", 40}}, Prog::Pass2, "drumAnimW", {1.7f}, 250,
       100},
      {"drum animation at 24 per second", {{"drumAnimSpeed", 100}}, Prog::Pass2, "drumAnimW", {3.4f}, 48, 24},
      {"soft proof 0-based", {{"softProof", 3}}, Prog::SwizzleOut, "softProof", {2.0f}},
      {"negative", {{"negative", 1}}, Prog::SwizzleOut, "negativeOutput", {1.0f}},
      {"linear working space", {{"colorSpace", 2}}, Prog::SwizzleOut, "srgbLinearize", {1.0f}},
      // Host white is 255, 32768 and 1.0: 16-bit texels read as 32768 / 65535.
      {"8-bit white is 1", {}, Prog::SwizzleOut, "multiplier16bit", {1.0f}},
      {"16-bit white is 1", {}, Prog::SwizzleOut, "multiplier16bit", {65535.0f / 32768.0f}, 0, 0,
       PF_PixelFormat_ARGB64},
      {"float white is 1", {}, Prog::SwizzleOut, "multiplier16bit", {1.0f}, 0, 0, PF_PixelFormat_ARGB128},
  };
  // The worlds are 8x6, which the halo resolution cases expect as 8,6 and 4,3.
  InChild([&] {
    FakeSuites suites;
    for (const UniformCase& c : cases) {
      SCOPED_TRACE(c.name);
      FakeWorld in(c.format, 8, 6), out(c.format, 8, 6);
      FillCard(in);
      PF_InData inData{};
      inData.current_time = c.currentTime;
      inData.time_scale = c.timeScale;
      // The host's time reaches the frame only through inData.
      ASSERT_EQ(Render(suites, in, out, Values(c.overrides), &inData).error, 0);
      // Read after the frame, so each uniform holds the value that frame last set in its program.
      kalvgltest::InRenderContext([&](KalvotypeGLRenderData& rd) {
        const std::vector<float> got = ReadUniform(ProgramOf(rd, c.program), c.uniform);
        // A size mismatch means a different type or array length than the case expects.
        ASSERT_EQ(got.size(), c.expected.size()) << c.uniform;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << c.uniform << " " << i;
      });
    }
  });
}

// glbinding's recorded argument or return value of type T.
template <typename T>
T RecordedValue(const glbinding::AbstractValue* value) {
  // Peek re-exposes Value<T>::value so its member pointer can be formed. That pointer belongs to
  // Value<T>, so it reads the recorded object directly.
  struct Peek : glbinding::Value<T> {
    using glbinding::Value<T>::value;
  };
  return static_cast<const glbinding::Value<T>*>(value)->*(&Peek::value);
}

// One recorded glGetUniformLocation call: the program it queried, the name asked for and the
// location returned.
struct UniformLookUp {
  GLuint program;
  std::string name;
  GLint location;
};
// Filled by the after-callback on the thread that makes the GL calls.
thread_local std::vector<UniformLookUp> tLookUps;

// Every uniform a real frame sets, in every one of the seven programs, is
// one the program has (its location is not -1): a misspelt name would set
// nothing and leave that control without effect. The only exceptions are
// the three the programs declare and deliberately do not read (Pass 3's
// drumAnimW and showThrough, SwizzleOut's cbSim), and those must be
// declared under exactly that name. The other way round: every uniform a
// program reads is set, except the SwizzleOut magnifier, which the frame
// leaves at 0.
TEST(OpenGLFallbackFrame, EveryUniformTheFrameSetsIsOneItsProgramHas) {
  InChild([] {
    FakeSuites suites;
    FakeWorld in(PF_PixelFormat_ARGB32, 8, 6), out(PF_PixelFormat_ARGB32, 8, 6);
    FillCard(in);
    const KalvGLParamValues values = Values({{"haloRadius", 3}, {"haloIntensity", 50}});
    // The first frame builds programs and binding, so the recording below sees only the lookups of
    // a steady frame.
    ASSERT_EQ(Render(suites, in, out, values).error, 0);  // binding and programs ready
    kalvgltest::BindCurrentContext();
    // Parameters and return values must be recorded for the callback to read the program, name and
    // location.
    glbinding::setCallbackMask(glbinding::CallbackMask::After | glbinding::CallbackMask::ParametersAndReturnValue);
    glbinding::setAfterCallback([](const glbinding::FunctionCall& call) {
      if (std::string(call.function->name()) != "glGetUniformLocation") return;
      // The name is copied at once into a std::string, so nothing keeps the call's pointer.
      tLookUps.push_back({RecordedValue<GLuint>(call.parameters[0]), RecordedValue<const GLchar*>(call.parameters[1]),
                          RecordedValue<GLint>(call.returnValue)});
    });
    const Outcome o = Render(suites, in, out, values);
    // Recording stops before any assertion can end the body early.
    glbinding::setCallbackMask(glbinding::CallbackMask::None);
    ASSERT_EQ(o.error, 0) << o.where;

    kalvgltest::InRenderContext([&](KalvotypeGLRenderData& rd) {
      const std::map<GLuint, std::string> programs = {
          {rd.mProgramSwizzleIn, "SwizzleIn"}, {rd.mProgramPass1, "Pass1"}, {rd.mProgramPass2, "Pass2"},
          {rd.mProgramHaloH, "HaloH"},         {rd.mProgramHaloV, "HaloV"}, {rd.mProgramPass3, "Pass3"},
          {rd.mProgramSwizzleOut, "SwizzleOut"}};
      // These three may come back at location -1 and still pass, but each must be declared exactly
      // so in its shader text.
      const std::set<std::pair<std::string, std::string>> declaredButUnread = {
          {"Pass3", "drumAnimW"}, {"Pass3", "showThrough"}, {"SwizzleOut", "cbSim"}};
      const std::map<std::string, KalvGlslFragment> texts = {{"Pass3", KalvGlslFragment::Pass3},
                                                             {"SwizzleOut", KalvGlslFragment::SwizzleOut}};
      for (const auto& unread : declaredButUnread) {
        const std::regex declaration("uniform\\s+\\w+\\s+" + unread.second + "\\s*;");
        EXPECT_TRUE(std::regex_search(KalvGlslFragmentText(texts.at(unread.first)), declaration))
            << unread.first << " declares no " << unread.second;
      }
      // These SwizzleOut uniforms may be read yet never set.
      const std::set<std::pair<std::string, std::string>> leftAtZero = {
          {"SwizzleOut", "magMode"}, {"SwizzleOut", "magZoom"}, {"SwizzleOut", "magCenter"}};
      std::map<std::string, std::set<std::string>> set;
      for (const UniformLookUp& l : tLookUps) {
        const auto program = programs.find(l.program);
        // A lookup on a program outside the seven fails the test.
        ASSERT_NE(program, programs.end()) << l.name << " set in a program the frame does not own";
        set[program->second].insert(l.name);
        if (l.location == -1 && !declaredButUnread.count({program->second, l.name}))
          ADD_FAILURE() << program->second << " has no uniform '" << l.name << "' that the frame sets";
      }
      for (const auto& p : programs) {
        EXPECT_FALSE(set[p.second].empty()) << p.second << " got no uniforms";
        for (const auto& active : kalvgltest::ActiveUniforms(p.first)) {
          // Active array names carry "[0]"; the suffix is cut so they match the plain name the
          // frame asks for.
          const std::string name = active.first.substr(0, active.first.find('['));
          if (!set[p.second].count(name) && !leftAtZero.count({p.second, name}))
            ADD_FAILURE() << p.second << " reads '" << name << "', which the frame never sets";
        }
      }
      // Unread uniforms must still be set each frame.
      for (const auto& unread : declaredButUnread) EXPECT_TRUE(set[unread.first].count(unread.second)) << unread.second;
    });
  });
}

// Draws per frame: seven with the halo on, five when its radius or intensity
// is at the threshold; after the first frame of a size a frame makes no
// program and no texture but its input. Counted by glbinding on the
// rendering thread.
TEST(OpenGLFallbackFrame, HaloPassesRunOnlyWhileTheHaloIsOn) {
  InChild([] {
    FakeSuites suites;
    FakeWorld in(PF_PixelFormat_ARGB32, 8, 6), out(PF_PixelFormat_ARGB32, 8, 6);
    FillCard(in);
    // The default frame here does the setup, so links and texture creation in the cases below show
    // up as counts.
    ASSERT_EQ(Render(suites, in, out, Values({})).error, 0);  // binding and programs ready
    // The counters are static so the callback can use them without captures.
    static thread_local int draws = 0, links = 0, textures = 0;
    kalvgltest::BindCurrentContext();
    glbinding::setCallbackMask(glbinding::CallbackMask::After);
    glbinding::setAfterCallback([](const glbinding::FunctionCall& call) {
      const std::string name = call.function->name();
      draws += name == "glDrawArrays";
      links += name == "glLinkProgram";
      textures += name == "glTexImage2D";
    });
    // Seven draws with the halo on at either resolution. A radius of 0.001 or an intensity of 0.1
    // counts as off, which drops the two blur draws.
    const std::pair<Overrides, int> cases[] = {
        {{{"haloRadius", 3}, {"haloIntensity", 50}}, 7},
        {{{"haloRadius", 3}, {"haloIntensity", 50}, {"haloHalfRes", 1}}, 7},
        {{{"haloRadius", 0.001}, {"haloIntensity", 50}}, 5},
        {{{"haloRadius", 3}, {"haloIntensity", 0.1}}, 5},
    };
    for (const auto& c : cases) {
      draws = links = textures = 0;
      ASSERT_EQ(Render(suites, in, out, Values(c.first)).error, 0);
      EXPECT_EQ(draws, c.second);
      // No program is linked, and only the input texture is created, once the first frame of this
      // size is done.
      EXPECT_EQ(links, 0);
      EXPECT_EQ(textures, 1) << "the input texture only";
    }
    glbinding::setCallbackMask(glbinding::CallbackMask::None);
  });
}

// Two render threads at once, each with its own context, both frames right.
TEST(OpenGLFallbackFrame, TwoThreadsRenderAtOnce) {
  InChild([] {
    FakeSuites suites;
    std::vector<uint8_t> results[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      // Each thread renders its own worlds three times with the shared suites.
      threads[t] = std::thread([&, t] {
        FakeWorld in(PF_PixelFormat_ARGB32, 16, 12), out(PF_PixelFormat_ARGB32, 16, 12);
        FillCard(in);
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Render(suites, in, out, Values({})).error, 0);
        // 8-bit rows are 16*4 bytes; the pixel bytes of each row are appended in order.
        for (int y = 0; y < 12; ++y) results[t].insert(results[t].end(), out.Row(y), out.Row(y) + 16 * 4);
        // The frame leaves no context current on the worker thread.
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
      });
    }
    for (auto& t : threads) t.join();
    // Both threads must produce the same bytes from the same input.
    EXPECT_EQ(results[0], results[1]);
    // The root and each thread's window register at least three classes between them.
    EXPECT_GE(KalvWgl::Snapshot().registeredClasses.size(), 3u) << "root and one window per thread";
  });
}

}  // namespace
