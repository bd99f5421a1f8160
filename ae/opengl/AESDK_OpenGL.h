// The OpenGL context framework of the fallback renderer: one process-wide
// root context on a hidden window (it never renders; every render thread's
// context shares its objects), one render-data object per render thread with
// its own hidden window and OpenGL 3.3 context, capture and restore of the
// host's context, the one-time half-float render-target probe, and the log
// and format callbacks.
//
// GL entry points come from glbinding: one binding handle serves every
// context of ours (the resolved entry points are the driver's dispatchers,
// the same for all of them). It is initialised once under the GL mutex and
// switched to after each make-current of ours; a thread must switch before
// its first GL call.
#pragma once

#include <glbinding/gl33core/gl.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/aesdk/AeSdkBasics.h"
#include "platform/wgl/KalvWgl.h"

namespace AESDK_OpenGL {

struct AESDK_OpenGL_EffectCommonData {
  AESDK_OpenGL_EffectCommonData() = default;
  virtual ~AESDK_OpenGL_EffectCommonData();
  AESDK_OpenGL_EffectCommonData(const AESDK_OpenGL_EffectCommonData&) = delete;
  AESDK_OpenGL_EffectCommonData& operator=(const AESDK_OpenGL_EffectCommonData&) = delete;

  bool started = false;
  std::set<std::string> extensions;
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC glContext = nullptr;
  std::string windowClassName;
};

// One render thread's objects (names and sizes, 0 until made).
struct KalvotypeGLRenderData : AESDK_OpenGL_EffectCommonData {
  ~KalvotypeGLRenderData() override;

  gl::GLuint mFramebuffer = 0;
  gl::GLuint mRenderbuffer = 0;  // only ever deleted, never created
  gl::GLuint mResourceWidth = 0;
  gl::GLuint mResourceHeight = 0;
  gl::GLuint mProgramSwizzleIn = 0;
  gl::GLuint mProgramSwizzleOut = 0;
  gl::GLuint mProgramPass1 = 0;
  gl::GLuint mProgramPass2 = 0;
  gl::GLuint mProgramPass3 = 0;
  gl::GLuint mProgramHaloH = 0;
  gl::GLuint mProgramHaloV = 0;
  gl::GLuint mOutputFrameTexture = 0;
  gl::GLuint mTexRGBA = 0;
  gl::GLuint mTexCMYK = 0;
  gl::GLuint mTexHalftone = 0;
  gl::GLuint mTexHaloHFull = 0;
  gl::GLuint mTexHaloVFull = 0;
  gl::GLuint mTexHaloHHalf = 0;
  gl::GLuint mTexHaloVHalf = 0;
  gl::GLuint mVertexArray = 0;
  gl::GLuint mVertexBuffer = 0;
};

// Creates the root once; 0 when it exists. A failure is logged and returned
// (512 or 4, or a thrown host error as it was), and the next call tries again.
PF_Err EnsureRootGLContext();

// The calling thread's render data, made (not started) when the thread has
// none or global set-down dropped it. Slot ids are never reused.
std::shared_ptr<KalvotypeGLRenderData> GetThreadGLRenderData();

// The root, or empty (read under the GL mutex).
std::shared_ptr<AESDK_OpenGL_EffectCommonData> RootGLContext();

// Global set-down: drops every render data and the root under the GL mutex;
// the calling thread's context is current again afterwards.
void ReleaseGLContexts();

// Hidden window, device context, context (a legacy root without share, an
// OpenGL 3.3 context sharing share's objects otherwise), binding, the
// information print and the extension set. Throws AESDK_OpenGL_Fault 1
// after releasing whatever it made, so the object is as it was and a retry
// starts over.
void AESDK_OpenGL_Startup(AESDK_OpenGL_EffectCommonData& object, AESDK_OpenGL_EffectCommonData* share);

// Makes the render data's context current and switches the binding to it;
// Fault 1 when the context cannot be made current.
void SetPluginContext(KalvotypeGLRenderData& renderData);

struct CapturedGLContext {
  HDC deviceContext = nullptr;
  HGLRC glContext = nullptr;
};
CapturedGLContext CaptureCurrentGLContext();
// Makes the pair current again unless it still is (a null pair releases);
// failures are ignored.
void RestoreGLContext(const CapturedGLContext& captured);

using GLLogFunction = void (*)(const char* tag, const char* message);
using GLFormatOverrideFunction = void (*)(gl::GLenum* internalFormat, gl::GLenum* type);
void SetGLLogCallback(GLLogFunction callback);
void SetGLFormatOverrideCallback(GLFormatOverrideFunction callback);
// Passes a render-target format through the installed override callback,
// if any (the plug-in's gives the probed pair).
void OverrideGLFormat(gl::GLenum* internalFormat, gl::GLenum* type);
// Sends a message to the installed log callback, if any.
void LogThroughGLCallback(const char* tag, const char* message);
// The plug-in's callbacks: "[GL_base] tag: message" to the diagnostic log;
// the probed render-target format.
void GLLogCallback(const char* tag, const char* message);
void GLFormatOverrideCallback(gl::GLenum* internalFormat, gl::GLenum* type);

// Runs the half-float render-target probe once per process.
void ProbeFloatRenderTarget();
// The probed pair (GL_RGBA16F / GL_HALF_FLOAT unless the probe rejected it).
void ProbedRenderTargetFormat(gl::GLenum* internalFormat, gl::GLenum* type);
bool IsRenderTargetFormatComplete(gl::GLenum internalFormat, gl::GLenum type);
// Test seam: replaces the completeness check the probe uses (null restores
// the real one). Takes effect only before the probe has run.
using RenderTargetCheck = bool (*)(gl::GLenum internalFormat, gl::GLenum type);
void SetRenderTargetCheckForTesting(RenderTargetCheck check);

const char* DescribeFramebufferStatus();

HWND CreateHiddenGLWindow(std::string& windowClassName);
HGLRC CreateWGLContext(HDC deviceContext, HGLRC share);
void PrintGLInfo();

}  // namespace AESDK_OpenGL
