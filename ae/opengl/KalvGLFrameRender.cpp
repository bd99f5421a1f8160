/*
 * Renders one frame on the OpenGL fallback path. RenderGLFrame checks the worlds, ensures the root
 * context, captures the host's context and gets the thread's render data through
 * StartThreadGLRenderer. It uploads the input world into a temporary texture in the host's format
 * and runs a fixed chain: SwizzleIn into mTexRGBA, pass 1 into mTexCMYK, pass 2 into mTexHalftone,
 * an optional two-direction halo blur, pass 3 into mOutputFrameTexture, and SwizzleOut back into
 * the input texture. It then reads the result into a host handle and copies it to the output
 * world. BuildGLFrameSetup computes once the per-frame values every pass reads. Scoped helpers
 * delete the texture, free the handle and restore the host's context on every path.
 */
#include "ae/opengl/KalvGLFrameRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ae/KalvDiagLog.h"
#include "ae/opengl/KalvGLRenderResources.h"
#include "ae/opengl/KalvOpenGLPfErr.h"
#include "core/KalvInkTables.h"

using namespace gl;

namespace AESDK_OpenGL {

namespace {

// Used by DegreesToRadians, which converts in double precision and narrows to float only at the
// end.
constexpr double kPi = 3.14159265358979323846;

// Example: 90 degrees gives 90 * pi / 180 = 1.5707964f.
float DegreesToRadians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }
// 16.16 fixed-point degrees to radians, in double precision.
float FixedDegreesToRadians(int32_t fixed) { return DegreesToRadians(static_cast<double>(fixed) / 65536.0); }
// No scaling: slider values reach the shaders in their own units.
float Slider(double value) { return static_cast<float>(value); }
// Example: 50 gives 0.5f, 100 gives 1.0f.
float Percent(double value) { return static_cast<float>(value / 100.0); }

// Looked up on every call, without caching; an unknown name yields -1, and GL silently ignores
// uniform calls on location -1, so a uniform the program lacks is a no-op.
GLint Location(GLuint program, const char* name) { return glGetUniformLocation(program, name); }
// These helpers write to the program currently in use, so they must follow the glUseProgram of p.
void Uniform1f(GLuint p, const char* n, float v) { glUniform1f(Location(p, n), v); }
void Uniform1i(GLuint p, const char* n, int v) { glUniform1i(Location(p, n), v); }
void Uniform2f(GLuint p, const char* n, float x, float y) { glUniform2f(Location(p, n), x, y); }
void Uniform3fv(GLuint p, const char* n, const float v[3]) { glUniform3f(Location(p, n), v[0], v[1], v[2]); }
void Uniform4f(GLuint p, const char* n, float x, float y, float z, float w) { glUniform4f(Location(p, n), x, y, z, w); }
void Uniform1fv(GLuint p, const char* n, const float* v, GLsizei count) { glUniform1fv(Location(p, n), count, v); }

// Maps 0 to 255 channels to 0 to 1: 255 gives 1.0, 128 gives about 0.502.
void RgbToFloats(const KalvGLRgb& rgb, float out[3]) {
  out[0] = static_cast<float>(rgb.red / 255.0);
  out[1] = static_cast<float>(rgb.green / 255.0);
  out[2] = static_cast<float>(rgb.blue / 255.0);
}

// The common start of every pass: target (its framebuffer status logged when
// a step label is given), clear, program, projection.
void BeginPass(const GLFrameSetup& frame, GLuint target, GLuint program, const char* statusLabel = nullptr) {
  // The target is bound through MakeReadyToRender before the clear, so the clear lands on that
  // texture and not on the previous pass's.
  MakeReadyToRender(*frame.renderData, target);
  if (statusLabel != nullptr) LogFramebufferStatus(statusLabel);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  // Set for each program because every program keeps its own uniform values.
  glUniformMatrix4fv(Location(program, "ModelviewProjection"), 1, GL_FALSE, frame.projection);
}

// qualityMaster * 0.1 is clamped to [0, 1] and subtracted from 1: 10 or more gives 0, 3 gives 0.7,
// 0 or less gives 1. Pass 2 uses this loss to grow offsets, distortion and specks.
float PrintLoss(const KalvGLParamValues& v) {
  return 1.0f - std::min(1.0f, std::max(0.0f, static_cast<float>(v.qualityMaster * 0.1)));
}

// srgbLinearize is 1 only for colour space 2, as set in BuildGLFrameSetup.
void SetSwizzleUniforms(GLuint program, const GLFrameSetup& frame) {
  Uniform1f(program, "multiplier16bit", frame.multiplier16bit);
  Uniform1f(program, "srgbLinearize", frame.srgbLinearize);
}

// Host formats: texture format, GL pixel type, bytes per pixel, scale.
struct HostFormat {
  // Storage format of the input texture, given to glTexImage2D.
  GLenum internalFormat;
  // The pixel type named when the storage is allocated with no data.
  GLenum allocationType;
  // The type used for the upload and the glReadPixels download; for float worlds it differs from
  // the allocation type.
  GLenum glType;
  // Host bytes per pixel, used for row checks, row lengths and copy sizes.
  int bytesPerPixel;
  // Passed to both swizzle programs as multiplier16bit.
  float multiplier16bit;
};

// Returns false for any other pixel format; RenderGLFrame turns that into
// PF_Err_BAD_CALLBACK_PARAM inside its upload try block.
bool LookUpHostFormat(PF_PixelFormat format, HostFormat* out) {
  switch (format) {
    // Float worlds are stored as half floats in the texture but moved as 32-bit floats, 16 bytes
    // per pixel.
    case PF_PixelFormat_ARGB128: *out = {GL_RGBA16F, GL_HALF_FLOAT, GL_FLOAT, 16, 1.0f}; return true;
    case PF_PixelFormat_ARGB64: *out = {GL_RGBA16, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, 8, 1.9999695f}; return true;
    case PF_PixelFormat_ARGB32: *out = {GL_RGBA8, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, 4, 1.0f}; return true;
    default: return false;
  }
}

// A world's rows must lie forward in memory, whole pixels each, and hold
// the width (the upload and download read and write them as packed rows).
void CheckRows(const PF_EffectWorld& world, int bytesPerPixel) {
  // Example: width 100 at 8 bytes per pixel needs rowbytes of at least 800 and a multiple of 8, so
  // 804 fails; negative rowbytes (bottom-up rows) and null data fail too.
  if (world.rowbytes < 0 || world.rowbytes % bytesPerPixel != 0 ||
      world.rowbytes < static_cast<A_long>(world.width) * bytesPerPixel || !world.data) {
    throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
  }
}

// A packed pixel array: pixel (x, y) sits at x + y * width, with no row padding.
struct FloatBuffer {
  PF_PixelFloat* pixels;
  A_long width;
};

// A bound texture name deleted on every path, while our context is current.
struct InputTexture {
  // 0 means no texture yet; glGenTextures never returns 0 as a name.
  GLuint name = 0;
  // Runs while our context is still current, because the ContextRestorer in RenderGLFrame is
  // declared earlier and so destroyed later.
  ~InputTexture() {
    if (name) glDeleteTextures(1, &name);
  }
};

// Puts the captured context back on every path, after everything that
// holds our render data has gone (declared first, destroyed last).
struct ContextRestorer {
  // The host's device context and GL context as found before ours was made current.
  CapturedGLContext captured;
  ~ContextRestorer() { RestoreGLContext(captured); }
};

}  // namespace

// The refcon is a FloatBuffer the width of the world, so x and y index the packed staging
// directly.
PF_Err GLUploadPixelCallback(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out) {
  const FloatBuffer* buffer = static_cast<const FloatBuffer*>(refcon);
  buffer->pixels[x + y * buffer->width] = *in;
  *out = *in;  // the destination is the source: left as it was
  return PF_Err_NONE;
}

// The source pixel is ignored; the staging buffer is the glReadPixels image, whose row width is
// the render width, not the output's.
PF_Err GLDownloadPixelCallback(void* refcon, A_long x, A_long y, PF_PixelFloat*, PF_PixelFloat* out) {
  const FloatBuffer* buffer = static_cast<const FloatBuffer*>(refcon);
  *out = buffer->pixels[x + y * buffer->width];
  return PF_Err_NONE;
}


// Throws without logging, unlike RethrowOpenGLPfErr.
void ThrowOpenGLPfErr(const char* where, PF_Err error) { throw KalvOpenGLPfErr{where, error}; }

// Logs under "OpenGL fallback" when where is null or empty, then throws the same KalvOpenGLPfErr
// ThrowOpenGLPfErr would.
void RethrowOpenGLPfErr(const char* where, PF_Err error) {
  DiagLog("%s: PF_Err thrown inside OpenGL fallback = %d", (where && where[0]) ? where : "OpenGL fallback", error);
  throw KalvOpenGLPfErr{where, error};
}

// Only colour space 2 is converted; other values leave the colour as it is, unclamped. Each
// channel is clamped to [0, 1] and put through the sRGB decoding curve: 0.02 gives 0.02 / 12.92,
// about 0.00155; 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
void LinearizeGLColorIfNeeded(float colour[3], int32_t colorSpace) {
  if (colorSpace != 2) return;
  for (int i = 0; i < 3; ++i) {
    const float c = std::min(1.0f, std::max(0.0f, colour[i]));
    colour[i] = c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
}

// The frame size comes from the render data's resource size, not from the worlds. renderData is
// moved into the setup, so the setup keeps the render data alive for the frame.
GLFrameSetup BuildGLFrameSetup(const PF_InData* in_data, const KalvGLParamValues& v,
                               std::shared_ptr<KalvotypeGLRenderData> renderData, PF_PixelFormat pixelFormat,
                               int bytesPerPixel, GLenum glType, float multiplier16bit, GLuint inputTexture) {
  GLFrameSetup f;
  f.width = static_cast<int32_t>(renderData->mResourceWidth);
  f.height = static_cast<int32_t>(renderData->mResourceHeight);
  f.renderData = std::move(renderData);
  f.pixelFormat = pixelFormat;
  f.bytesPerPixel = bytesPerPixel;
  f.glType = glType;
  f.inputTexture = inputTexture;
  // A column-major orthographic matrix that maps x in [0, width] and y in [0, height] to [-1, 1]:
  // with width 1920, x = 1920 gives 2 * 1920 / 1920 - 1 = 1.
  const float projection[16] = {2.0f / f.width, 0, 0, 0, 0, 2.0f / f.height, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  std::memcpy(f.projection, projection, sizeof projection);
  f.multiplier16bit = multiplier16bit;
  f.srgbLinearize = v.colorSpace == 2 ? 1.0f : 0.0f;
  // A null in_data or a zero time scale gives frame time 0. Example: current_time 48 with
  // time_scale 24 gives 2.0 seconds.
  const double timeScale = in_data ? static_cast<double>(in_data->time_scale) : 0.0;
  f.frameTime = timeScale != 0.0 ? static_cast<float>(static_cast<double>(in_data->current_time) / timeScale) : 0.0f;
  // Example: speed 100 at 2.0 seconds gives 1 * 2 * 1.7 = 3.4.
  f.drumAnimW = static_cast<float>(v.drumAnimSpeed / 100.0 * f.frameTime * 1.7);
  // Zoom is held at 1 or more, and counts as magnifying only above 1.001, so 1.0005 leaves the
  // magnifier off.
  f.magZoom = std::max(1.0f, static_cast<float>(v.magnifyZoom));
  f.magCenter[0] = Percent(v.magnifyCenterX);
  f.magCenter[1] = Percent(v.magnifyCenterY);
  f.magnifying = f.magZoom > 1.001f;
  // Presets 2 to 56 pick KALV_PALETTE entries 0 to 54 (preset 2 gives entry 0); any other preset
  // takes the matching custom RGB.
  const int32_t presets[4] = {v.plateInkPreset1, v.plateInkPreset2, v.plateInkPreset3, v.plateInkPreset4};
  const KalvGLRgb* custom[4] = {&v.inkC, &v.inkM, &v.inkY, &v.inkK};
  for (int i = 0; i < 4; ++i) {
    if (presets[i] >= 2 && presets[i] <= 56) {
      const KalvPaletteInk& ink = KALV_PALETTE[presets[i] - 2];
      f.spotInks[i][0] = ink.r;
      f.spotInks[i][1] = ink.g;
      f.spotInks[i][2] = ink.b;
    } else {
      RgbToFloats(*custom[i], f.spotInks[i]);
    }
    // Applied to palette and custom inks alike, after the choice.
    LinearizeGLColorIfNeeded(f.spotInks[i], v.colorSpace);
  }
  // Only colour mode 2 selects 1; every other value gives 0.
  f.colorMode = v.colorMode == 2 ? 1 : 0;
  f.spotSeparationMode = v.spotSeparation;
  f.lineArtPlate = v.lineArtPlate;
  // Threshold and strength go from percent to fractions: 50 gives 0.5.
  f.lineArtThreshold = static_cast<float>(v.lineArtThreshold * 0.01);
  f.lineArtStrength = static_cast<float>(v.lineArtStrength * 0.01);
  // Truncated and clamped to [2, 4]: 3.9 gives 3, 1 gives 2, 7 gives 4.
  f.plateCount = std::min(4, std::max(2, static_cast<int32_t>(std::trunc(v.plateCount))));
  return f;
}

// Reads mTexRGBA, which SwizzleIn writes, so it must run after step 1; writes mTexCMYK for pass 2.
void RunGLPass1(const GLFrameSetup& f, const KalvGLParamValues& v) {
  KalvotypeGLRenderData& rd = *f.renderData;
  const GLuint p = rd.mProgramPass1;
  BeginPass(f, rd.mTexCMYK, p, "Step2 Pass1 (mTexCMYK)");
  Uniform1f(p, "brightness", Slider(v.brightness));
  Uniform1f(p, "contrast", Slider(v.contrast));
  Uniform1f(p, "hue", Slider(v.hue));
  Uniform1f(p, "saturation", Slider(v.saturation));
  Uniform1f(p, "value", Slider(v.valueDelta));
  Uniform1f(p, "gamma", Slider(v.gamma));
  // Percent to fraction: 25 gives 0.25.
  Uniform1f(p, "enrichDarkTones", static_cast<float>(v.enrichDarkTones * 0.01));
  Uniform1i(p, "colorMode", f.colorMode);
  Uniform1i(p, "spotSeparationMode", f.spotSeparationMode);
  Uniform1i(p, "lineArtPlate", f.lineArtPlate);
  Uniform1f(p, "lineArtThreshold", f.lineArtThreshold);
  Uniform1f(p, "lineArtStrength", f.lineArtStrength);
  Uniform3fv(p, "spotInk0", f.spotInks[0]);
  Uniform3fv(p, "spotInk1", f.spotInks[1]);
  Uniform3fv(p, "spotInk2", f.spotInks[2]);
  Uniform3fv(p, "spotInk3", f.spotInks[3]);
  Uniform1i(p, "spotPlateCount", f.plateCount);
  Uniform1f(p, "magZoom", f.magZoom);
  Uniform2f(p, "magCenter", f.magCenter[0], f.magCenter[1]);
  // The input colour texture goes on unit 0, the only sampler this pass binds.
  BindSamplerTextureUnit(p, rd.mTexRGBA, "inputTex", 0);
  DrawFullScreenQuad(rd);
}

// Reads mTexCMYK from pass 1 and writes mTexHalftone, which the halo blur and pass 3 read.
void RunGLPass2(const GLFrameSetup& f, const KalvGLParamValues& v) {
  KalvotypeGLRenderData& rd = *f.renderData;
  const GLuint p = rd.mProgramPass2;
  BeginPass(f, rd.mTexHalftone, p, "Step3 Pass2 (mTexHalftone)");
  const float L = PrintLoss(v);
  Uniform2f(p, "resolution", static_cast<float>(f.width), static_cast<float>(f.height));
  Uniform1f(p, "scale", Slider(v.scale));
  // The popup is 1-based and the shader index 0-based: choice 1 sends 0. Quality below is sent the
  // same way.
  Uniform1i(p, "dotShape", v.dotShape - 1);
  // Screen angles arrive as 16.16 fixed-point degrees: 45 degrees is 2949120, giving about 0.7854
  // radians.
  const float angles[4] = {FixedDegreesToRadians(v.angleC), FixedDegreesToRadians(v.angleM),
                           FixedDegreesToRadians(v.angleY), FixedDegreesToRadians(v.angleK)};
  Uniform1fv(p, "angles", angles, 4);
  const double raw[8] = {v.offsetCX, v.offsetCY, v.offsetMX, v.offsetMY, v.offsetYX, v.offsetYY, v.offsetKX, v.offsetKY};
  // A fixed per-plate direction for the drift that print loss adds to each X and Y offset.
  const float k[8] = {-1.0f, 0.55f, 0.85f, -0.45f, -0.6f, -0.9f, 0.95f, 0.7f};
  float offsets[8];
  // With loss 0 the offsets pass unchanged; with loss 0.5 a raw cyan X of 10 gives 10 * 2 + 7.5 *
  // -1 = 12.5.
  for (int i = 0; i < 8; ++i) offsets[i] = static_cast<float>(raw[i]) * (1.0f + 2.0f * L) + 15.0f * L * k[i];
  Uniform1fv(p, "offsets", offsets, 8);
  Uniform1f(p, "softness", Slider(v.softness));
  // Example: distortion 50 with loss 0.5 gives min(1, 0.5 * 1.5 + 0.15) * 100 = 90; the value
  // never exceeds 100.
  Uniform1f(p, "distortion",
            std::min(1.0f, static_cast<float>(v.distortion * 0.01) * (1.0f + L) + 0.3f * L) * 100.0f);
  // 2 to the power of aspect / 100: 100 gives 2, 0 gives 1, -100 gives 0.5.
  Uniform1f(p, "halftoneAspect", static_cast<float>(std::pow(2.0, v.halftoneAspect * 0.01)));
  Uniform1f(p, "dotSmoothness", Percent(v.dotSmoothness));
  Uniform1f(p, "halftoneIntensity", static_cast<float>(v.halftoneIntensity * 0.01));
  const float factors[4] = {static_cast<float>(v.cFactor * 0.01), static_cast<float>(v.mFactor * 0.01),
                            static_cast<float>(v.yFactor * 0.01), static_cast<float>(v.kFactor * 0.01)};
  Uniform1fv(p, "channelFactors", factors, 4);
  // Print loss adds up to 0.35 to the speck amount, capped at 1.
  Uniform1f(p, "specksAmount", std::min(1.0f, static_cast<float>(v.specksAmount * 0.01) + 0.35f * L));
  Uniform1f(p, "specksSize", Slider(v.specksSize));
  Uniform1i(p, "screenType", v.screenType);
  Uniform1f(p, "drumAnimW", f.drumAnimW);
  Uniform1f(p, "magZoom", f.magZoom);
  Uniform2f(p, "magCenter", f.magCenter[0], f.magCenter[1]);
  // Plain degrees, converted in float, unlike the fixed-point screen angles above.
  const float rotations[4] = {static_cast<float>(v.rotC) * 3.1415927f / 180.0f,
                              static_cast<float>(v.rotM) * 3.1415927f / 180.0f,
                              static_cast<float>(v.rotY) * 3.1415927f / 180.0f,
                              static_cast<float>(v.rotK) * 3.1415927f / 180.0f};
  Uniform1fv(p, "plateRotations", rotations, 4);
  const float skews[4] = {Slider(v.skewC), Slider(v.skewM), Slider(v.skewY), Slider(v.skewK)};
  Uniform1fv(p, "plateSkews", skews, 4);
  Uniform1i(p, "quality", v.quality - 1);
  BindSamplerTextureUnit(p, rd.mTexCMYK, "cmykTex", 0);
  DrawFullScreenQuad(rd);
}

// Blurs the halftone horizontally into the H texture, then the H texture vertically into the V
// texture, which pass 3 samples; nothing is drawn when the radius or intensity is off. Magnifying
// widens the radius by the zoom.
void RunGLHaloBlur(const GLFrameSetup& f, const KalvGLParamValues& v) {
  KalvotypeGLRenderData& rd = *f.renderData;
  float radius = Slider(v.haloRadius);
  if (f.magnifying) radius *= f.magZoom;
  // The skip test sees the full radius, before any halving.
  if (radius <= 0.001f || static_cast<float>(v.haloIntensity / 100.0) <= 0.001f) return;
  // Half resolution uses its own pair of textures sized at least 1 pixel: height 1081 gives 540.
  const bool half = v.haloHalfRes != 0;
  const GLuint targetH = half ? rd.mTexHaloHHalf : rd.mTexHaloHFull;
  const GLuint targetV = half ? rd.mTexHaloVHalf : rd.mTexHaloVFull;
  const int w = half ? std::max(1, f.width / 2) : f.width;
  const int h = half ? std::max(1, f.height / 2) : f.height;
  if (half) {
    // The viewport shrinks to the half-size targets, and the radius is halved to match their
    // pixels: 8 becomes 4.
    glViewport(0, 0, w, h);
    radius *= 0.5f;
  }
  struct Direction {
    GLuint target, program, source;
    float x, y;
  };
  // Order matters: the vertical pass samples targetH, which the horizontal pass has just written.
  const Direction passes[2] = {{targetH, rd.mProgramHaloH, rd.mTexHalftone, 1.0f, 0.0f},
                               {targetV, rd.mProgramHaloV, targetH, 0.0f, 1.0f}};
  for (const Direction& d : passes) {
    // No status label here, so these passes log no framebuffer status.
    BeginPass(f, d.target, d.program);
    Uniform2f(d.program, "direction", d.x, d.y);
    Uniform2f(d.program, "resolution", static_cast<float>(w), static_cast<float>(h));
    Uniform1f(d.program, "haloRadius", radius);
    BindSamplerTextureUnit(d.program, d.source, "srcTex", 0);
    DrawFullScreenQuad(rd);
  }
  // Puts the full-frame viewport back for pass 3 and SwizzleOut.
  if (half) glViewport(0, 0, f.width, f.height);
}

// Ink colours come from the frame setup, already picked from palette or custom values and
// linearized; overprint mode 2 sends 1, any other value 0.
void SetGLInkUniforms(GLuint p, const GLFrameSetup& f, const KalvGLParamValues& v) {
  Uniform3fv(p, "inkC", f.spotInks[0]);
  Uniform3fv(p, "inkM", f.spotInks[1]);
  Uniform3fv(p, "inkY", f.spotInks[2]);
  Uniform3fv(p, "inkK", f.spotInks[3]);
  Uniform1f(p, "inkIntensity", Percent(v.mixFactor));
  Uniform1f(p, "multiplyK", Percent(v.multiplyK));
  Uniform1f(p, "inkColorFactor", Percent(v.inkColorFactor));
  Uniform1i(p, "overprintMode", v.overprintMode == 2 ? 1 : 0);
  const float opacity[4] = {Percent(v.inkCOpacity), Percent(v.inkMOpacity), Percent(v.inkYOpacity),
                            Percent(v.inkKOpacity)};
  Uniform1fv(p, "inkOpacity", opacity, 4);
  Uniform1f(p, "tacLimit", Percent(v.tacLimit));
  Uniform1f(p, "inkPool", Percent(v.inkPool));
  Uniform4f(p, "inkCurve", Slider(v.inkCurveC), Slider(v.inkCurveM), Slider(v.inkCurveY), Slider(v.inkCurveK));
  Uniform1f(p, "inkDrift", Percent(v.inkDrift));
}

// Paper colours are linearized here, since BuildGLFrameSetup handles only the inks; the paper type
// popup goes 1-based to 0-based, while background mode is sent as it is.
void SetGLPaperUniforms(GLuint p, const GLFrameSetup&, const KalvGLParamValues& v) {
  float paper[3], tone[3];
  RgbToFloats(v.paperColor, paper);
  RgbToFloats(v.paperToneColor, tone);
  LinearizeGLColorIfNeeded(paper, v.colorSpace);
  LinearizeGLColorIfNeeded(tone, v.colorSpace);
  Uniform3fv(p, "paperColor", paper);
  Uniform3fv(p, "paperToneColor", tone);
  Uniform1f(p, "paperStructure", Percent(v.paperStructure));
  Uniform1f(p, "paperCrumpling", Percent(v.paperCrumpling));
  Uniform1f(p, "paperTone", Percent(v.paperTone));
  Uniform1f(p, "paperScale", Slider(v.paperScale));
  Uniform1i(p, "paperType", v.paperType - 1);
  Uniform1i(p, "backgroundMode", v.backgroundMode);
}

void SetGLPrintDefectUniforms(GLuint p, const GLFrameSetup& f, const KalvGLParamValues& v) {
  Uniform1f(p, "inkFade", Percent(v.inkFade));
  Uniform1f(p, "fadeDir", FixedDegreesToRadians(v.fadeDirection));
  Uniform1f(p, "colorInconsistency", Percent(v.colorIncon));
  Uniform1f(p, "specksSize", Slider(v.specksSize));
  Uniform1f(p, "darkSpecks", Percent(v.darkSpecks));
  Uniform1f(p, "rollerAmount", Percent(v.rollerAmount));
  Uniform1f(p, "rollerFreq", Slider(v.rollerFreq));
  Uniform1f(p, "rollerAngle", FixedDegreesToRadians(v.rollerAngle));
  // Pass 3 reads the halo at full resolution units: never halved.
  Uniform1f(p, "haloRadius", f.magnifying ? Slider(v.haloRadius) * f.magZoom : Slider(v.haloRadius));
  Uniform1f(p, "haloIntensity", Percent(v.haloIntensity));
  Uniform1f(p, "ghostOffsetX", Slider(v.ghostOffsetX));
  Uniform1f(p, "ghostOffsetY", Slider(v.ghostOffsetY));
  Uniform1f(p, "ghostOpacity", Percent(v.ghostOpacity));
  Uniform1f(p, "reticulation", Percent(v.reticulation));
  Uniform1f(p, "reticulationScale", Slider(v.reticulationScale));
  // Always sent as 0.
  Uniform1f(p, "showThrough", 0.0f);
  Uniform1f(p, "drumAnimW", f.drumAnimW);
  // Rounds half up, then keeps 1 to 3: 2.5 gives 3, 0.4 gives 1, 7 gives 3.
  int impressions = static_cast<int>(std::floor(v.impressions + 0.5));
  impressions = impressions <= 0 ? 1 : (impressions >= 4 ? 3 : impressions);
  Uniform1i(p, "impressions", impressions);
  Uniform1f(p, "impressionJitter", Percent(v.impressionJitter));
}

// Reads mTexRGBA on unit 0, mTexHalftone on unit 1 and the halo's vertical texture on unit 2, and
// writes mOutputFrameTexture, which SwizzleOut reads.
void RunGLPass3(const GLFrameSetup& f, const KalvGLParamValues& v) {
  KalvotypeGLRenderData& rd = *f.renderData;
  // Logs errors left by the earlier passes before this pass binds its target.
  LogGLErrors("before Step4 MakeReadyToRender");
  const GLuint p = rd.mProgramPass3;
  BeginPass(f, rd.mOutputFrameTexture, p, "Step4 Pass3 (mOutputFrameTexture)");
  SetGLInkUniforms(p, f, v);
  SetGLPaperUniforms(p, f, v);
  SetGLPrintDefectUniforms(p, f, v);
  Uniform1f(p, "lightIntensity", Percent(v.lightIntensity));
  Uniform1f(p, "ambientLight", Percent(v.ambientLight));
  Uniform1f(p, "threePointLighting", Percent(v.threePointLighting));
  Uniform1f(p, "lightAngle", FixedDegreesToRadians(v.lightAngle));
  // Elevation is in plain degrees, unlike the fixed-point light angle above it.
  Uniform1f(p, "lightElevation", DegreesToRadians(v.lightElevation));
  Uniform1f(p, "outputGamma", Slider(v.outputGamma));
  Uniform1f(p, "dotGain", Slider(v.dotGain));
  Uniform1f(p, "frameTime", f.frameTime);
  Uniform1i(p, "reversePrint", v.reversePrint ? 1 : 0);
  // Each hidden plate sends 0 in its lane of the mask.
  Uniform4f(p, "plateMask", v.plateCVisible ? 1.0f : 0.0f, v.plateMVisible ? 1.0f : 0.0f,
            v.plateYVisible ? 1.0f : 0.0f, v.plateKVisible ? 1.0f : 0.0f);
  Uniform1i(p, "quality", v.quality - 1);
  Uniform1i(p, "proofMode", v.proofMode - 1);
  Uniform1f(p, "magZoom", f.magZoom);
  Uniform2f(p, "magCenter", f.magCenter[0], f.magCenter[1]);
  Uniform2f(p, "resolution", static_cast<float>(f.width), static_cast<float>(f.height));
  BindSamplerTextureUnit(p, rd.mTexRGBA, "inputTex", 0);
  BindSamplerTextureUnit(p, rd.mTexHalftone, "halftoneTex", 1);
  // Bound even when the halo step did nothing; the program reads it only
  // while radius and intensity are on.
  BindSamplerTextureUnit(p, v.haloHalfRes ? rd.mTexHaloVHalf : rd.mTexHaloVFull, "halftoneBlurTex", 2);
  DrawFullScreenQuad(rd);
}

namespace {

// Allocates the texture with the host format and fills it: float worlds go through the host's
// float iterator into packed staging, 8- and 16-bit worlds upload straight from the world's memory
// using its row pitch. Leaves unpack row length 0 and no texture bound when it returns normally.
void UploadTexture(PF_InData* in_data, const KalvGLHostSuites& suites, PF_EffectWorld* input, const HostFormat& fmt,
                   GLuint texture) {
  const GLsizei w = input->width, h = input->height;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Linear filtering and clamped edges for every pass that samples this texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  // Storage is made with no data, and filled below by glTexSubImage2D.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt.internalFormat), w, h, 0, GL_RGBA, fmt.allocationType,
               nullptr);
  CheckRows(*input, fmt.bytesPerPixel);
  if (fmt.glType == GL_FLOAT) {
    // Packed staging through the host's float iterator; freed on every path.
    std::vector<PF_PixelFloat> staging(static_cast<size_t>(w) * h);
    const PF_iterateFloatSuite2& iterate = suites.iterateFloat();
    FloatBuffer buffer{staging.data(), w};
    // The input world is both source and destination, so the callback fills staging and leaves the
    // world unchanged.
    const PF_Err err = iterate.iterate(in_data, 0, h, input, nullptr, &buffer, &GLUploadPixelCallback, input);
    if (err != PF_Err_NONE) throw PF_Err(err);
    // Staging is packed, so the row length is the width itself.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, staging.data());
  } else {
    void* pixels = input->data;
    // The host's pixel-data utilities are used when present; otherwise the world's data pointer is
    // used as it is.
    if (in_data && in_data->utils) {
      if (fmt.glType == GL_UNSIGNED_SHORT && in_data->utils->get_pixel_data16) {
        PF_Pixel16* p = nullptr;
        const PF_Err err = in_data->utils->get_pixel_data16(input, nullptr, &p);
        if (err != PF_Err_NONE) throw PF_Err(err);
        pixels = p;
      } else if (fmt.glType == GL_UNSIGNED_BYTE && in_data->utils->get_pixel_data8) {
        PF_Pixel8* p = nullptr;
        const PF_Err err = in_data->utils->get_pixel_data8(input, nullptr, &p);
        if (err != PF_Err_NONE) throw PF_Err(err);
        pixels = p;
      }
    }
    if (!pixels) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    // Row length in pixels taken from the world's pitch: rowbytes 4096 at 8 bytes per pixel gives
    // 512.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, input->rowbytes / fmt.bytesPerPixel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, fmt.glType, pixels);
  }
  // Puts the unpack row length back to 0, the GL default.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A host handle, unlocked and disposed of on every path.
struct HostHandle {
  // Suite that made the handle; set before the handle so the destructor can use it.
  const PF_HandleSuite2* suite = nullptr;
  PF_Handle handle = nullptr;
  // Non-null only after a lock succeeded.
  void* pixels = nullptr;
  // Unlocks only a locked handle, then disposes of it in either case.
  ~HostHandle() {
    if (!handle) return;
    if (pixels) suite->host_unlock_handle(handle);
    suite->host_dispose_handle(handle);
  }
};

}  // namespace

// Reads the image SwizzleOut left in the current framebuffer at the render data's resource size,
// then writes it into the output world: float worlds through the host's float iterator, others by
// row copies, with any output area outside the image cleared.
void DownloadTexture(KalvotypeGLRenderData& rd, const KalvGLHostSuites& suites, PF_EffectWorld* input,
                     PF_EffectWorld* output, PF_InData* in_data, const PF_WorldSuite2* world_suite,
                     PF_PixelFormat format, int bytesPerPixel, GLenum type) {
  // The output must take the input's pixels as they are.
  PF_PixelFormat outputFormat = PF_PixelFormat_INVALID;
  // A failed query and a mismatched format both give PF_Err_BAD_CALLBACK_PARAM.
  if (world_suite->PF_GetPixelFormat(output, &outputFormat) != PF_Err_NONE || outputFormat != format) {
    throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
  }
  CheckRows(*output, bytesPerPixel);
  // Resource size, not output size: the read covers the whole render target.
  const A_long w = static_cast<A_long>(rd.mResourceWidth), h = static_cast<A_long>(rd.mResourceHeight);
  HostHandle handle;
  handle.suite = &suites.handle();
  // Byte count from the render size: 1920 x 1080 at 16 bytes per pixel is 33,177,600.
  handle.handle = handle.suite->host_new_handle(static_cast<A_u_longlong>(w) * h * bytesPerPixel);
  if (!handle.handle) throw PF_Err(PF_Err_OUT_OF_MEMORY);
  handle.pixels = handle.suite->host_lock_handle(handle.handle);
  if (!handle.pixels) throw PF_Err(PF_Err_OUT_OF_MEMORY);
  // Rows of 4, 8 or 16 bytes per pixel are always multiples of 4, so the read rows are packed at w
  // * bytesPerPixel.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, type, handle.pixels);

  // Worlds of another size get the overlap; the rest of the output is cleared.
  const A_long overlapW = std::min(w, output->width), overlapH = std::min(h, output->height);
  // Row starts use the output's pitch, which may be wider than the packed rows.
  char* outRows = static_cast<char*>(output->data);
  if (type == GL_FLOAT) {
    FloatBuffer buffer{static_cast<PF_PixelFloat*>(handle.pixels), w};
    // Left, top, right, bottom: only the overlap is iterated.
    PF_Rect area{0, 0, overlapW, overlapH};
    const PF_iterateFloatSuite2& iterate = suites.iterateFloat();
    // The input world is only the iterator's source argument; the callback ignores its pixels.
    const PF_Err err = iterate.iterate(in_data, 0, overlapH, input, &area, &buffer, &GLDownloadPixelCallback, output);
    if (err != PF_Err_NONE) throw PF_Err(err);
  } else {
    const char* source = static_cast<const char*>(handle.pixels);
    // Copied row by row because source rows are packed at the render width and output rows at the
    // output's pitch.
    for (A_long y = 0; y < overlapH; ++y) {
      std::memcpy(outRows + static_cast<size_t>(y) * output->rowbytes,
                  source + static_cast<size_t>(y) * w * bytesPerPixel, static_cast<size_t>(overlapW) * bytesPerPixel);
    }
  }
  // Clears columns past the overlap on overlap rows and whole rows below it: output 100 x 50 with
  // overlap 80 x 40 clears x 80 to 99 on rows 0 to 39, then all of rows 40 to 49.
  for (A_long y = 0; y < output->height; ++y) {
    char* row = outRows + static_cast<size_t>(y) * output->rowbytes;
    const A_long from = y < overlapH ? overlapW : 0;
    if (from < output->width) {
      std::memset(row + static_cast<size_t>(from) * bytesPerPixel, 0,
                  static_cast<size_t>(output->width - from) * bytesPerPixel);
    }
  }
}

void RenderGLFrame(PF_InData* in_data, PF_OutData* out_data, const KalvGLHostSuites& suites, PF_EffectWorld* input,
                   PF_EffectWorld* output, const PF_WorldSuite2* world_suite, const KalvGLParamValues& values) {
  // Thrown without a log entry, before any context is touched.
  if (!input || !output || !world_suite) ThrowOpenGLPfErr("RenderOpenGLFallback", PF_Err_BAD_CALLBACK_PARAM);
  // Nothing to draw: no context, no GL.
  if (input->width <= 0 || input->height <= 0 || output->width <= 0 || output->height <= 0) return;

  // The root must exist before any thread's context, which shares its objects.
  const PF_Err rootErr = EnsureRootGLContext();
  if (rootErr != PF_Err_NONE) ThrowOpenGLPfErr("EnsureRootGLContext", rootErr);

  // Captured before StartThreadGLRenderer makes ours current; declared first among the GL holders
  // so it restores last, after the input texture and render data are gone.
  ContextRestorer restorer{CaptureCurrentGLContext()};
  std::shared_ptr<KalvotypeGLRenderData> renderData = StartThreadGLRenderer(*input);
  KalvotypeGLRenderData& rd = *renderData;

  PF_PixelFormat format = PF_PixelFormat_INVALID;
  const PF_Err formatErr = world_suite->PF_GetPixelFormat(input, &format);
  if (formatErr != PF_Err_NONE) ThrowOpenGLPfErr("PF_GetPixelFormat", formatErr);

  // Zero-filled so the frame setup below never reads uninitialised fields.
  HostFormat fmt{};
  InputTexture inputTexture;
  try {
    if (!LookUpHostFormat(format, &fmt)) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    glGenTextures(1, &inputTexture.name);
    UploadTexture(in_data, suites, input, fmt, inputTexture.name);
  } catch (PF_Err e) {
    // Undoes the unpack row length and texture binding an upload may leave when it throws partway.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    RethrowOpenGLPfErr("UploadTexture", e);
  }

  // Takes its own shared pointer to the render data for the passes.
  const GLFrameSetup frame = BuildGLFrameSetup(in_data, values, renderData, format, fmt.bytesPerPixel, fmt.glType,
                                               fmt.multiplier16bit, inputTexture.name);

  // Covers the full render target; the halo blur's half-size viewport is the only change made
  // later, and it is undone.
  glViewport(0, 0, frame.width, frame.height);
  // Host state left in the shared context could mask channels, blend, test or discard fragments;
  // this resets all of it so each quad writes its output as it is.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_LOGIC_OP);
  glDisable(GL_RASTERIZER_DISCARD);
  LogGLErrors("after defensive state reset");

  // Step 1: SwizzleIn into the working texture.
  MakeReadyToRender(rd, rd.mTexRGBA);
  LogFramebufferStatus("Step1 SwizzleIn (mTexRGBA)");
  LogGLErrors("Step1 MakeReadyToRender");
  // Runs after the status log, before the first clear.
  CheckFramebufferBeforeRender(in_data, out_data);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  LogGLErrors("Step1 glClear");
  // SwizzleIn reads the uploaded host texture on unit 0 and writes mTexRGBA, which passes 1 and 3
  // read.
  glUseProgram(rd.mProgramSwizzleIn);
  glUniformMatrix4fv(Location(rd.mProgramSwizzleIn, "ModelviewProjection"), 1, GL_FALSE, frame.projection);
  SetSwizzleUniforms(rd.mProgramSwizzleIn, frame);
  BindSamplerTextureUnit(rd.mProgramSwizzleIn, inputTexture.name, "videoTexture", 0);
  DrawFullScreenQuad(rd);

  // Fixed order: each pass samples what an earlier one wrote.
  RunGLPass1(frame, values);
  RunGLPass2(frame, values);
  RunGLHaloBlur(frame, values);
  RunGLPass3(frame, values);

  // Step 5: SwizzleOut back into the host-format texture.
  const GLuint out = rd.mProgramSwizzleOut;
  // Writes into the input texture, whose storage has the host's format, so DownloadTexture reads
  // in that format's type.
  BeginPass(frame, inputTexture.name, out, "Step5 SwizzleOut (inputFrameTexture)");
  SetSwizzleUniforms(out, frame);
  // Always sent as 0.
  Uniform1i(out, "cbSim", 0);
  // The 1-based popup becomes 0-based.
  Uniform1i(out, "softProof", values.softProof - 1);
  Uniform1i(out, "negativeOutput", values.negative ? 1 : 0);
  BindSamplerTextureUnit(out, rd.mOutputFrameTexture, "videoTexture", 0);
  DrawFullScreenQuad(rd);
  // Submits the queued draws before the read-back and error log.
  glFlush();
  LogGLErrors("before DownloadTexture");

  try {
    // Any PF_Err from the download is logged and rethrown as KalvOpenGLPfErr.
    DownloadTexture(rd, suites, input, output, in_data, world_suite, format, fmt.bytesPerPixel, fmt.glType);
  } catch (PF_Err e) {
    RethrowOpenGLPfErr("DownloadTexture", e);
  }
  LogGLErrors("after DownloadTexture");
  // Leaves our context with the default framebuffer and no texture bound; the input texture,
  // render data and host context are then released and restored by the scoped helpers above.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace AESDK_OpenGL
