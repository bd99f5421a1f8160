// Driving whole fallback frames in tests: a child process per body, values
// by catalogue name, the test card in any host depth, one frame with its
// failing step caught, and a way to look at the render thread's GL objects.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "ae/KalvDiagLog.h"
#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvGLFrameRender.h"
#include "ae/opengl/KalvOpenGLPfErr.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/opengl/KalvGLFakeHost.h"

namespace kalvgltest {

using Overrides = std::map<std::string, double>;

// Runs body in a child process with its own log folder and llvmpipe; the
// handle counts start at zero.
inline void InChild(const std::function<void()>& body) {
  KalvTest::ScratchFolder scratch;
  const KalvTest::ChildResult r = KalvTest::RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    FakeSuites::Reset();
    body();
  });
  EXPECT_EQ(r.status, 0) << "child failed";
}

// Lines of this process's diagnostic log that contain text.
inline size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : KalvTest::ReadLines(DiagLogPath())) n += line.find(text) != std::string::npos;
  return n;
}

// Catalogue defaults with the overrides (catalogue names and units; a
// colour as 0xRRGGBB, as the catalogue writes its defaults).
inline KalvGLParamValues Values(const Overrides& overrides) {
  KalvGLParamValues v;
  KalvGLParamDefaults(&v);
  for (const auto& o : overrides) {
    const KalvGLParamField* field = FindKalvGLParamField(o.first.c_str());
    if (field && field->kind == KalvGLParamKind::Colour) {
      const long packed = std::lround(o.second);
      *reinterpret_cast<KalvGLRgb*>(reinterpret_cast<char*>(&v) + field->offset) =
          KalvGLRgb{static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)};
      continue;
    }
    EXPECT_TRUE(SetKalvGLParam(&v, o.first.c_str(), o.second)) << o.first;
  }
  return v;
}

// The test card as straight ARGB 0..1 in the world's depth, opaque.
inline void FillCard(FakeWorld& w) {
  const int width = w.world()->width, height = w.world()->height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      float r = u, g = 0.5f + 0.5f * std::sin(6.0f * v + 2.0f * u), b = 1.0f - 0.8f * v;
      if (x > width / 2 && y > height / 2) r = 0.86f, g = 0.62f, b = 0.50f;
      if (y >= height / 4 && y < height / 4 + 3) r = g = b = 0.05f;
      if (w.format() == PF_PixelFormat_ARGB128) {
        *w.Float(x, y) = PF_PixelFloat{1.0f, r, g, b};
      } else if (w.format() == PF_PixelFormat_ARGB64) {
        auto s = [](float c) { return static_cast<A_u_short>(std::lround(c * 32768.0f)); };
        *w.Pixel16(x, y) = PF_Pixel16{32768, s(r), s(g), s(b)};
      } else {
        auto s = [](float c) { return static_cast<A_u_char>(std::lround(c * 255.0f)); };
        *w.Pixel8(x, y) = PF_Pixel8{255, s(r), s(g), s(b)};
      }
    }
  }
}

// A frame's thrown step and code ("" and 0 on success), or its fault code.
struct Outcome {
  std::string where;
  PF_Err error = 0;
  int fault = -1;
};

inline Outcome Render(FakeSuites& suites, FakeWorld& in, FakeWorld& out, const KalvGLParamValues& values,
                      PF_InData* inData = nullptr) {
  PF_InData localIn{};
  PF_OutData outData{};
  Outcome o;
  try {
    AESDK_OpenGL::RenderGLFrame(inData ? inData : &localIn, &outData, suites.Host(), in.world(), out.world(),
                                &suites.world, values);
  } catch (const KalvOpenGLPfErr& e) {
    o.where = e.where ? e.where : "";
    o.error = e.error;
  } catch (const AESDK_OpenGL::AESDK_OpenGL_Fault& f) {
    o.fault = f.code();
  }
  return o;
}

// Runs look with the calling thread's render context current (the frame
// render leaves the caller's context current, so tests switch to look at
// the programs and objects it keeps), then restores the caller's.
inline void InRenderContext(const std::function<void(AESDK_OpenGL::KalvotypeGLRenderData&)>& look) {
  auto rd = AESDK_OpenGL::GetThreadGLRenderData();
  const AESDK_OpenGL::CapturedGLContext captured = AESDK_OpenGL::CaptureCurrentGLContext();
  AESDK_OpenGL::SetPluginContext(*rd);
  look(*rd);
  AESDK_OpenGL::RestoreGLContext(captured);
}

}  // namespace kalvgltest
