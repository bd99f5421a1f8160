// The OpenGL fallback on llvmpipe: the whole frame with upload and download,
// each pass alone, the per-thread program build, beside a float4-copy floor
// (a copy program between two half-float textures of the frame size).
#include <glbinding/gl33core/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/KalvGLFrameRender.h"
#include "ae/opengl/KalvGLRenderResources.h"
#include "ae/opengl/KalvGlslPrograms.h"
#include "bench/KalvBenchSupport.h"
#include "tests/opengl/KalvGLFakeHost.h"

using namespace gl;
using namespace AESDK_OpenGL;

namespace {

// One benchmark's fake host state: the suites, an ARGB128 input and output world of the frame
// size, and the parameter values that every render and pass of that benchmark uses.
struct Frame {
  kalvgltest::FakeSuites suites;
  std::unique_ptr<kalvgltest::FakeWorld> input, output;
  KalvGLParamValues values;
};

// The input pixel at (x, y) gets alpha 1, red x/width, green y/height and blue 0.5, so every row
// and column differs. For example, at 1920 wide, pixel 960 has red 0.5.
std::unique_ptr<Frame> MakeFrame(int width, int height) {
  auto f = std::make_unique<Frame>();
  f->input = std::make_unique<kalvgltest::FakeWorld>(PF_PixelFormat_ARGB128, width, height);
  f->output = std::make_unique<kalvgltest::FakeWorld>(PF_PixelFormat_ARGB128, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      *f->input->Float(x, y) = PF_PixelFloat{1.0f, float(x) / width, float(y) / height, 0.5f};
  KalvGLParamDefaults(&f->values);
  f->values.haloRadius = 3.0;  // the halo passes run too
  f->values.haloIntensity = 40.0;
  return f;
}

// A fresh zeroed PF_InData and PF_OutData are used on each call. Any exception from the frame
// marks the benchmark skipped and returns false, so callers only need to return.
bool RenderOnce(Frame& f, benchmark::State& state) {
  PF_InData in{};
  PF_OutData out{};
  try {
    RenderGLFrame(&in, &out, f.suites.Host(), f.input->world(), f.output->world(), &f.suites.world, f.values);
    return true;
  } catch (...) {
    state.SkipWithError("the fallback frame failed");
    return false;
  }
}

// The first call is untimed and makes this size's textures and programs, so the loop times only
// steady-state frames, including upload and download.
void BM_FallbackFrame(benchmark::State& state, int width, int height) {
  auto f = MakeFrame(width, height);
  if (!RenderOnce(*f, state)) return;
  for (auto _ : state) {
    if (!RenderOnce(*f, state)) return;
  }
  KalvSetMegapixelRate(state, width, height);
}

enum class Step { Pass1, Pass2, Halo, Pass3, CopyFloor };

// One step on the frame's textures, with a finish per iteration.
void BM_Step(benchmark::State& state, Step step, int width, int height) {
  auto f = MakeFrame(width, height);
  if (!RenderOnce(*f, state)) return;  // textures and programs of this size
  // This is the calling thread's render data, which RenderOnce has just filled. The pass functions
  // below draw with its textures and programs.
  std::shared_ptr<KalvotypeGLRenderData> rd = GetThreadGLRenderData();
  SetPluginContext(*rd);
  // The frame setup is built once, outside the loop, so each timed iteration covers only the
  // chosen pass.
  const GLFrameSetup frame =
      BuildGLFrameSetup(nullptr, f->values, rd, PF_PixelFormat_ARGB128, 16, GL_FLOAT, 1.0f, 0);
  GLuint copy = 0;
  // The copy program samples src at the quad's coordinates and writes the result out: one texture
  // read and one write per pixel, as a floor for the passes.
  if (step == Step::CopyFloor) {
    copy = BuildShaderProgram(KalvGlslVertexText(),
                              "#version 330\nin vec2 out_uvs;\nout vec4 colourOut;\nuniform sampler2D src;\n"
                              "void main() { colourOut = texture(src, out_uvs); }\n");
  }
  // Set once before the loop so the copy floor's quad covers the whole frame.
  glViewport(0, 0, width, height);
  for (auto _ : state) {
    switch (step) {
      case Step::Pass1: RunGLPass1(frame, f->values); break;
      case Step::Pass2: RunGLPass2(frame, f->values); break;
      case Step::Halo: RunGLHaloBlur(frame, f->values); break;
      case Step::Pass3: RunGLPass3(frame, f->values); break;
      case Step::CopyFloor:
        // The copy draws into mTexCMYK and samples mTexRGBA, two frame-sized textures left by
        // RenderOnce.
        MakeReadyToRender(*rd, rd->mTexCMYK);
        glUseProgram(copy);
        glUniformMatrix4fv(glGetUniformLocation(copy, "ModelviewProjection"), 1, GL_FALSE, frame.projection);
        BindSamplerTexture(copy, rd->mTexRGBA, "src");
        DrawFullScreenQuad(*rd);
        break;
    }
    // Waits for the work to complete, so each iteration's time includes execution and not just
    // queuing the commands.
    glFinish();
  }
  if (copy) glDeleteProgram(copy);
  // Unbinds the framebuffer and leaves no context current, so the next benchmark on this thread
  // starts from the same state.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  wglMakeCurrent(nullptr, nullptr);
  KalvSetMegapixelRate(state, width, height);
}

// The seven programs as a render thread builds them on its first frame.
void BM_BuildPrograms(benchmark::State& state) {
  auto f = MakeFrame(16, 16);
  if (!RenderOnce(*f, state)) return;
  std::shared_ptr<KalvotypeGLRenderData> rd = GetThreadGLRenderData();
  SetPluginContext(*rd);
  // A separate scratch struct keeps the thread's own programs intact. Each iteration deletes the
  // seven new programs and zeroes their handles, so programs do not pile up across iterations.
  KalvotypeGLRenderData scratch;
  for (auto _ : state) {
    BuildRenderPrograms(scratch);
    const GLuint programs[] = {scratch.mProgramSwizzleIn, scratch.mProgramSwizzleOut, scratch.mProgramPass1,
                               scratch.mProgramPass2,     scratch.mProgramPass3,      scratch.mProgramHaloH,
                               scratch.mProgramHaloV};
    for (GLuint p : programs) glDeleteProgram(p);
    scratch.mProgramSwizzleIn = scratch.mProgramSwizzleOut = scratch.mProgramPass1 = scratch.mProgramPass2 = 0;
    scratch.mProgramPass3 = scratch.mProgramHaloH = scratch.mProgramHaloV = 0;
  }
  wglMakeCurrent(nullptr, nullptr);
}

void RegisterAll() {
  // Set before the root context is made, so Mesa creates it on llvmpipe.
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  EnsureRootGLContext();
  for (const KalvBenchResolution& r : kKalvBenchResolutions) {
    const int w = r.width, h = r.height;
    // The lambda copies w and h, because r is gone by the time the benchmark runs.
    KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("OpenGL/Frame/") + r.name).c_str(),
                                                   [w, h](benchmark::State& s) { BM_FallbackFrame(s, w, h); }),
                      1.0);
    const std::pair<const char*, Step> steps[] = {{"Pass1", Step::Pass1},
                                                  {"Pass2", Step::Pass2},
                                                  {"HaloHV", Step::Halo},
                                                  {"Pass3", Step::Pass3},
                                                  {"CopyFloor", Step::CopyFloor}};
    for (const auto& s : steps) {
      const Step step = s.second;
      KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("OpenGL/") + s.first + "/" + r.name).c_str(),
                                                     [step, w, h](benchmark::State& st) { BM_Step(st, step, w, h); }));
    }
  }
  // Runs a fixed three iterations in milliseconds instead of going through KalvTuneBenchmark.
  benchmark::RegisterBenchmark("OpenGL/BuildSevenPrograms", BM_BuildPrograms)->Unit(benchmark::kMillisecond)->Iterations(3);
}

}  // namespace

// After the runs, the teardown releases the GL contexts.
int main(int argc, char** argv) { return KalvRunBenchmarks(argc, argv, &RegisterAll, [] { ReleaseGLContexts(); }); }
