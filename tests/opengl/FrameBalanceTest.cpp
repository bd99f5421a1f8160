// What a fallback frame makes in OpenGL it deletes again: after each frame,
// successful or failed at any step, the render thread's context holds
// exactly the objects its render data keeps and nothing else. The live
// objects are found by asking GL about every name up to a bound (names are
// small integers handed out from 1), so nothing of the fallback's own
// bookkeeping is trusted. Every body runs in a child process.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "tests/opengl/KalvGLFrameHarness.h"
#include "tests/opengl/KalvGlTestSupport.h"

using namespace gl;
using namespace AESDK_OpenGL;
using kalvgltest::FakeSuites;
using kalvgltest::FakeWorld;
using kalvgltest::InChild;
using kalvgltest::Overrides;
using kalvgltest::Render;
using kalvgltest::Values;

namespace {

// Far above what a few dozen frames hand out even if every name were new.
constexpr GLuint kNameBound = 2048;

struct LiveObjects {
  std::set<GLuint> textures, framebuffers, renderbuffers, buffers, vertexArrays, programs, shaders;
};

// Every live object of each kind in the current context.
LiveObjects ScanLiveObjects() {
  LiveObjects live;
  for (GLuint name = 1; name <= kNameBound; ++name) {
    if (glIsTexture(name) == GL_TRUE) live.textures.insert(name);
    if (glIsFramebuffer(name) == GL_TRUE) live.framebuffers.insert(name);
    if (glIsRenderbuffer(name) == GL_TRUE) live.renderbuffers.insert(name);
    if (glIsBuffer(name) == GL_TRUE) live.buffers.insert(name);
    if (glIsVertexArray(name) == GL_TRUE) live.vertexArrays.insert(name);
    if (glIsProgram(name) == GL_TRUE) live.programs.insert(name);
    if (glIsShader(name) == GL_TRUE) live.shaders.insert(name);
  }
  return live;
}

// What the render data keeps between frames: the output texture and seven
// render textures, one framebuffer, the quad's buffer and vertex array and
// the seven programs; no renderbuffer and no shader.
LiveObjects KeptObjects(const KalvotypeGLRenderData& rd) {
  LiveObjects kept;
  kept.textures = {rd.mOutputFrameTexture, rd.mTexRGBA,      rd.mTexCMYK,      rd.mTexHalftone,
                   rd.mTexHaloHFull,       rd.mTexHaloVFull, rd.mTexHaloHHalf, rd.mTexHaloVHalf};
  kept.framebuffers = {rd.mFramebuffer};
  kept.buffers = {rd.mVertexBuffer};
  kept.vertexArrays = {rd.mVertexArray};
  kept.programs = {rd.mProgramSwizzleIn, rd.mProgramSwizzleOut, rd.mProgramPass1, rd.mProgramPass2,
                   rd.mProgramPass3,     rd.mProgramHaloH,      rd.mProgramHaloV};
  return kept;
}

void ExpectOnlyTheKeptObjects() {
  kalvgltest::InRenderContext([](KalvotypeGLRenderData& rd) {
    const LiveObjects kept = KeptObjects(rd);
    EXPECT_EQ(kept.textures.size(), 8u);
    EXPECT_EQ(kept.programs.size(), 7u);
    EXPECT_EQ(kept.textures.count(0), 0u);
    EXPECT_EQ(kept.programs.count(0), 0u);
    const LiveObjects live = ScanLiveObjects();
    EXPECT_EQ(live.textures, kept.textures) << "textures";
    EXPECT_EQ(live.framebuffers, kept.framebuffers) << "framebuffers";
    EXPECT_EQ(live.renderbuffers, kept.renderbuffers) << "renderbuffers";
    EXPECT_EQ(live.buffers, kept.buffers) << "buffers";
    EXPECT_EQ(live.vertexArrays, kept.vertexArrays) << "vertex arrays";
    EXPECT_EQ(live.programs, kept.programs) << "programs";
    EXPECT_EQ(live.shaders, kept.shaders) << "shaders";
  });
}

struct FrameCase {
  const char* name;
  PF_PixelFormat inFormat, outFormat;
  int width, height;
  Overrides overrides;
  std::function<void(FakeSuites&)> arm;  // host faults for this frame
  const char* where;                     // failing step, "" for success
};

// A sequence of frames on one thread: repeats, every depth, the halo at
// both resolutions, each host failure after the input texture exists, an
// unknown format before it does, and size changes both ways.
TEST(OpenGLFallbackBalance, EveryFrameDeletesWhatItMakes) {
  auto none = [](FakeSuites&) {};
  const PF_PixelFormat f32 = PF_PixelFormat_ARGB128, f16 = PF_PixelFormat_ARGB64, f8 = PF_PixelFormat_ARGB32;
  const FrameCase frames[] = {
      {"first float frame", f32, f32, 16, 8, {}, none, ""},
      {"second float frame", f32, f32, 16, 8, {}, none, ""},
      {"third float frame", f32, f32, 16, 8, {}, none, ""},
      {"16-bit", f16, f16, 16, 8, {}, none, ""},
      {"8-bit", f8, f8, 16, 8, {}, none, ""},
      {"8-bit again", f8, f8, 16, 8, {}, none, ""},
      {"halo", f8, f8, 16, 8, {{"haloRadius", 3}, {"haloIntensity", 50}}, none, ""},
      {"halo at half resolution", f16, f16, 16, 8, {{"haloRadius", 3}, {"haloIntensity", 50}, {"haloHalfRes", 1}},
       none, ""},
      {"no float iterator", f32, f32, 16, 8, {}, [](FakeSuites& s) { s.withholdIterate = true; }, "UploadTexture"},
      {"no handle suite", f8, f8, 16, 8, {}, [](FakeSuites& s) { s.withholdHandle = true; }, "DownloadTexture"},
      {"no handle", f16, f16, 16, 8, {}, [](FakeSuites&) { FakeSuites::failNew = true; }, "DownloadTexture"},
      {"handle will not lock", f32, f32, 16, 8, {}, [](FakeSuites&) { FakeSuites::failLock = true; },
       "DownloadTexture"},
      {"output format unlike the input's", f8, f16, 16, 8, {}, none, "DownloadTexture"},
      {"unknown format", KALV_AE_FOURCC('B', 'G', 'r', 'a'), f8, 16, 8, {}, none, "UploadTexture"},
      {"narrower frame", f8, f8, 11, 8, {}, none, ""},
      {"shorter frame", f8, f8, 11, 5, {}, none, ""},
      {"larger frame", f32, f32, 20, 12, {}, none, ""},
      {"larger frame again", f32, f32, 20, 12, {}, none, ""},
  };
  InChild([&] {
    for (const FrameCase& c : frames) {
      SCOPED_TRACE(c.name);
      FakeSuites::Reset();
      FakeSuites suites;
      c.arm(suites);
      FakeWorld in(c.inFormat, c.width, c.height), out(c.outFormat, c.width, c.height);
      if (c.inFormat == f32 || c.inFormat == f16 || c.inFormat == f8) kalvgltest::FillCard(in);
      const kalvgltest::Outcome o = Render(suites, in, out, Values(c.overrides));
      EXPECT_EQ(o.where, c.where);
      EXPECT_EQ(o.fault, -1);
      EXPECT_EQ(o.error != 0, c.where[0] != '\0');
      ExpectOnlyTheKeptObjects();
    }
  });
}

}  // namespace
