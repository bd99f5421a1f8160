// One After Effects frame through OpenGL 3.3: the input world uploaded into
// a texture, SwizzleIn, Pass 1, Pass 2, the halo passes, Pass 3 and
// SwizzleOut over full-frame textures, the result read back into the output
// world, the host's context current again. Every failure is thrown
// (KalvOpenGLPfErr with its step, AESDK_OpenGL_Fault, a PF_Err, bad_alloc).
#pragma once

#include <glbinding/gl33core/gl.h>

#include <functional>
#include <memory>

#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/KalvGLParamValues.h"
#include "platform/aesdk/AeSdkRecords.h"
#include "platform/aesdk/AeSdkSuites.h"

namespace AESDK_OpenGL {

// The host suites the render fetches on first use; each throws a host error
// (516) when the host cannot supply it.
struct KalvGLHostSuites {
  std::function<const PF_iterateFloatSuite2&()> iterateFloat;
  std::function<const PF_HandleSuite2&()> handle;
};

struct GLFrameSetup {
  std::shared_ptr<KalvotypeGLRenderData> renderData;
  int32_t width = 0;
  int32_t height = 0;
  PF_PixelFormat pixelFormat = 0;
  int bytesPerPixel = 0;
  gl::GLenum glType = gl::GL_NONE;
  gl::GLuint inputTexture = 0;
  float projection[16] = {};
  float multiplier16bit = 1.0f;
  float srgbLinearize = 0.0f;
  float frameTime = 0.0f;
  float drumAnimW = 0.0f;
  float magZoom = 1.0f;
  float magCenter[2] = {};
  bool magnifying = false;
  float spotInks[4][3] = {};
  int32_t colorMode = 0;
  int32_t spotSeparationMode = 1;
  int32_t lineArtPlate = 1;
  float lineArtThreshold = 0.0f;
  float lineArtStrength = 0.0f;
  int32_t plateCount = 4;
};

GLFrameSetup BuildGLFrameSetup(const PF_InData* in_data, const KalvGLParamValues& values,
                               std::shared_ptr<KalvotypeGLRenderData> renderData, PF_PixelFormat pixelFormat,
                               int bytesPerPixel, gl::GLenum glType, float multiplier16bit, gl::GLuint inputTexture);

// Colour parameters: unchanged unless colorSpace is 2, then sRGB-decoded.
void LinearizeGLColorIfNeeded(float colour[3], int32_t colorSpace);

void RunGLPass1(const GLFrameSetup& frame, const KalvGLParamValues& values);
void RunGLPass2(const GLFrameSetup& frame, const KalvGLParamValues& values);
void RunGLHaloBlur(const GLFrameSetup& frame, const KalvGLParamValues& values);
void RunGLPass3(const GLFrameSetup& frame, const KalvGLParamValues& values);
void SetGLInkUniforms(gl::GLuint program, const GLFrameSetup& frame, const KalvGLParamValues& values);
void SetGLPaperUniforms(gl::GLuint program, const GLFrameSetup& frame, const KalvGLParamValues& values);
void SetGLPrintDefectUniforms(gl::GLuint program, const GLFrameSetup& frame, const KalvGLParamValues& values);

// Reads the rendered frame back into the output world. The output must have
// the input's pixel format (else 516); worlds of another size get the
// overlap and the rest of the output is cleared.
void DownloadTexture(KalvotypeGLRenderData& renderData, const KalvGLHostSuites& suites, PF_EffectWorld* input,
                     PF_EffectWorld* output, PF_InData* in_data, const PF_WorldSuite2* world_suite,
                     PF_PixelFormat pixelFormat, int bytesPerPixel, gl::GLenum glType);

// The float iteration callbacks: one 16-byte pixel between the host world
// and a packed buffer at x + y * input width (refcon: the buffer).
PF_Err GLUploadPixelCallback(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err GLDownloadPixelCallback(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// Throws KalvOpenGLPfErr {where, error}; the rethrow form logs
// "%s: PF_Err thrown inside OpenGL fallback = %d" first.
[[noreturn]] void ThrowOpenGLPfErr(const char* where, PF_Err error);
[[noreturn]] void RethrowOpenGLPfErr(const char* where, PF_Err error);

// The whole frame (the body of RenderOpenGLFallback, from the parameter values).
void RenderGLFrame(PF_InData* in_data, PF_OutData* out_data, const KalvGLHostSuites& suites, PF_EffectWorld* input,
                   PF_EffectWorld* output, const PF_WorldSuite2* world_suite, const KalvGLParamValues& values);

}  // namespace AESDK_OpenGL
