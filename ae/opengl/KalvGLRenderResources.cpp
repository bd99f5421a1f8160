/*
 * Creates and keeps the per-thread OpenGL objects for the fallback render: a context sharing the
 * root's objects, a pixel-sized quad, one framebuffer, the output texture, seven shader programs
 * and the intermediate render textures. StartThreadGLRenderer is the entry point: it starts the
 * thread's context once, makes it current, resizes via AESDK_OpenGL_InitResources, then builds
 * programs and textures lazily whenever their handles are zero. A pass then calls
 * MakeReadyToRender for its target, binds samplers and calls DrawFullScreenQuad. Failures are
 * logged through the GL callback and thrown as AESDK_OpenGL_Fault, or as a PF_Err from
 * CheckFramebufferBeforeRender.
 */
#include "ae/opengl/KalvGLRenderResources.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ae/KalvDiagLog.h"
#include "ae/KalvRenderStatus.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvGlslPrograms.h"

using namespace gl;

namespace AESDK_OpenGL {

namespace {

// Longer info logs are cut by GL to this many bytes, terminator included.
constexpr GLsizei kInfoLogBytes = 16384;

// Zeroing the handle is what lets the later "if (!handle)" checks recreate the object; a zero
// handle is not deleted.
void DeleteTexture(GLuint& name) {
  if (name) glDeleteTextures(1, &name);
  name = 0;
}

void SendInfoLog(const char* tag, const std::vector<char>& log) { LogThroughGLCallback(tag, log.data()); }

// On failure the log goes out under failTag and the shader is deleted before throwing; on success
// the caller owns the shader.
GLuint CompileShader(GLenum type, const char* text, const char* failTag) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // Zero-filled so the buffer is terminated even if GL writes no log.
    std::vector<char> log(kInfoLogBytes, '\0');
    glGetShaderInfoLog(shader, kInfoLogBytes, nullptr, log.data());
    SendInfoLog(failTag, log);
    glDeleteShader(shader);
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_ShaderInit_Err);
  }
  return shader;
}

}  // namespace

std::shared_ptr<KalvotypeGLRenderData> StartThreadGLRenderer(const PF_EffectWorld& input) {
  std::shared_ptr<KalvotypeGLRenderData> renderData = GetThreadGLRenderData();
  // started is set only after startup returns, so a startup that throws is tried again on the next
  // frame.
  if (!renderData->started) {
    // The thread's context must share the root's objects; without a root
    // there is nothing to share, which is a failure, not a context alone.
    std::shared_ptr<AESDK_OpenGL_EffectCommonData> root = RootGLContext();
    if (!root) throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
    AESDK_OpenGL_Startup(*renderData, root.get());
    LogGLErrors("after AESDK_OpenGL_Startup(per-thread)");
    renderData->started = true;
  }
  // Made current on every call because the host's context may be current between frames.
  SetPluginContext(*renderData);
  LogGLErrors("after SetPluginContext");
  const GLubyte* renderer = glGetString(GL_RENDERER);
  SetRenderStatusText("OpenGL", renderer ? reinterpret_cast<const char*>(renderer) : "unknown GPU");
  AESDK_OpenGL_InitResources(*renderData, static_cast<GLuint>(input.width), static_cast<GLuint>(input.height));
  LogGLErrors("after AESDK_OpenGL_InitResources");
  // Checking SwizzleIn alone suffices because BuildRenderPrograms assigns all seven programs or
  // none.
  if (renderData->mProgramSwizzleIn == 0) BuildRenderPrograms(*renderData);
  // The intermediate textures are keyed on mTexRGBA; a resize deletes them all, so they come back
  // at the new size. Halves never drop below 1: width 1921 gives 960, width 1 gives 1.
  if (renderData->mTexRGBA == 0) {
    const GLsizei w = static_cast<GLsizei>(renderData->mResourceWidth);
    const GLsizei h = static_cast<GLsizei>(renderData->mResourceHeight);
    const GLsizei halfW = w / 2 > 1 ? w / 2 : 1;
    const GLsizei halfH = h / 2 > 1 ? h / 2 : 1;
    renderData->mTexRGBA = CreateRenderTexture(w, h);
    renderData->mTexCMYK = CreateRenderTexture(w, h);
    renderData->mTexHalftone = CreateRenderTexture(w, h);
    renderData->mTexHaloHFull = CreateRenderTexture(w, h);
    renderData->mTexHaloVFull = CreateRenderTexture(w, h);
    renderData->mTexHaloHHalf = CreateRenderTexture(halfW, halfH);
    renderData->mTexHaloVHalf = CreateRenderTexture(halfW, halfH);
  }
  return renderData;
}

void AESDK_OpenGL_InitResources(KalvotypeGLRenderData& rd, GLuint width, GLuint height) {
  // Same size: nothing is deleted. New size: texture and framebuffer are unbound, then every
  // size-bound object is deleted and zeroed so the steps below rebuild them.
  if (width != rd.mResourceWidth || height != rd.mResourceHeight) {
    rd.mResourceWidth = width;
    rd.mResourceHeight = height;
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (rd.mFramebuffer) glDeleteFramebuffers(1, &rd.mFramebuffer);
    rd.mFramebuffer = 0;
    if (rd.mRenderbuffer) glDeleteRenderbuffers(1, &rd.mRenderbuffer);
    rd.mRenderbuffer = 0;
    DeleteTexture(rd.mOutputFrameTexture);
    DeleteTexture(rd.mTexRGBA);
    DeleteTexture(rd.mTexCMYK);
    DeleteTexture(rd.mTexHalftone);
    DeleteTexture(rd.mTexHaloHFull);
    DeleteTexture(rd.mTexHaloVFull);
    DeleteTexture(rd.mTexHaloHHalf);
    DeleteTexture(rd.mTexHaloVHalf);
    if (rd.mVertexBuffer) glDeleteBuffers(1, &rd.mVertexBuffer);
    rd.mVertexBuffer = 0;
    if (rd.mVertexArray) glDeleteVertexArrays(1, &rd.mVertexArray);
    rd.mVertexArray = 0;
  }
  // Corners in pixels in strip order (0,0), (w,0), (0,h), (w,h) with UVs 0 to 1; for 1920x1080 the
  // far corner is (1920,1080) at UV (1,1).
  if (!rd.mVertexArray) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // {x, y, z, u, v} in pixels; the projection maps them to clip space.
    const float quad[20] = {0, 0, 0, 0, 0, w, 0, 0, 1, 0, 0, h, 0, 0, 1, w, h, 0, 1, 1};
    glGenVertexArrays(1, &rd.mVertexArray);
    glBindVertexArray(rd.mVertexArray);
    glGenBuffers(1, &rd.mVertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, rd.mVertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
  }
  // The new framebuffer is left bound.
  if (!rd.mFramebuffer) {
    glGenFramebuffers(1, &rd.mFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, rd.mFramebuffer);
  }
  // RGBA16F half-float unless OverrideGLFormat changes it; clamp-to-edge keeps border samples from
  // wrapping.
  if (!rd.mOutputFrameTexture) {
    GLenum internalFormat = GL_RGBA16F;
    GLenum type = GL_HALF_FLOAT;
    OverrideGLFormat(&internalFormat, &type);
    glGenTextures(1, &rd.mOutputFrameTexture);
    glBindTexture(GL_TEXTURE_2D, rd.mOutputFrameTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

void BuildRenderPrograms(KalvotypeGLRenderData& rd) {
  const char* vertex = KalvGlslVertexText();
  // The Halo fragment appears twice, giving two separate programs stored as HaloH and HaloV; this
  // order must match the assignments below.
  const KalvGlslFragment order[7] = {KalvGlslFragment::SwizzleIn, KalvGlslFragment::SwizzleOut,
                                     KalvGlslFragment::Pass1,     KalvGlslFragment::Pass2,
                                     KalvGlslFragment::Pass3,     KalvGlslFragment::Halo,
                                     KalvGlslFragment::Halo};
  GLuint built[7] = {};
  try {
    for (int i = 0; i < 7; ++i) built[i] = BuildShaderProgram(vertex, KalvGlslFragmentText(order[i]));
  } catch (...) {
    for (GLuint p : built) {
      if (p) glDeleteProgram(p);
    }
    throw;
  }
  rd.mProgramSwizzleIn = built[0];
  rd.mProgramSwizzleOut = built[1];
  rd.mProgramPass1 = built[2];
  rd.mProgramPass2 = built[3];
  rd.mProgramPass3 = built[4];
  rd.mProgramHaloH = built[5];
  rd.mProgramHaloV = built[6];
}

GLuint BuildShaderProgram(const char* vertexText, const char* fragmentText) {
  GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexText, "VERTEX_COMPILE_FAIL");
  GLuint fragment = 0;
  try {
    fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentText, "FRAGMENT_COMPILE_FAIL");
  } catch (...) {
    glDeleteShader(vertex);
    throw;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Bound before linking so locations 0 and 1 match the attribute pointers in DrawFullScreenQuad,
  // and colourOut writes draw buffer 0.
  glBindAttribLocation(program, 0, "Position");
  glBindAttribLocation(program, 1, "UVs");
  glBindFragDataLocation(program, 0, "colourOut");
  glLinkProgram(program);
  GLint linked = 0, logLength = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  // The length counts the terminator, so more than 1 means a non-empty log; a linked program with
  // a log is still returned after sending it.
  if (!linked || logLength > 1) {
    std::vector<char> log(kInfoLogBytes, '\0');
    glGetProgramInfoLog(program, kInfoLogBytes, nullptr, log.data());
    if (!linked) {
      SendInfoLog("LINK_FAIL", log);
      glDeleteProgram(program);
      glDeleteShader(vertex);
      glDeleteShader(fragment);
      throw AESDK_OpenGL_Fault(AESDK_OpenGL_ShaderInit_Err);
    }
    SendInfoLog("LINK_OK_WITH_INFOLOG", log);
  }
  // The linked program keeps working after its shaders are detached and deleted.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return program;
}

GLuint CreateRenderTexture(GLsizei width, GLsizei height) {
  GLenum internalFormat = GL_RGBA16F;
  GLenum type = GL_HALF_FLOAT;
  // The probed format may replace RGBA16F and half float; storage is allocated with no pixel data.
  ProbedRenderTargetFormat(&internalFormat, &type);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Attaches texture as colour attachment 0 of the single framebuffer and throws Res_Load_Err with a
// logged message when the status is not "OK".
void MakeReadyToRender(KalvotypeGLRenderData& rd, GLuint texture) {
  glBindFramebuffer(GL_FRAMEBUFFER, rd.mFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  const char* status = DescribeFramebufferStatus();
  if (std::strcmp(status, "OK") != 0) {
    char message[256];
    std::snprintf(message, sizeof message, "FBO INCOMPLETE @ MakeReadyToRender (texture=%u, FBO=%u): %s", texture,
                  rd.mFramebuffer, status);
    LogThroughGLCallback("FBO_INCOMPLETE", message);
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_Res_Load_Err);
  }
}

// When out_data is null the error message is skipped but the throw still happens.
void CheckFramebufferBeforeRender(PF_InData*, PF_OutData* out_data) {
  const char* status = DescribeFramebufferStatus();
  if (std::strcmp(status, "OK") == 0) return;
  if (out_data) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", status);
  }
  throw PF_Err(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

void BindSamplerTexture(GLuint program, GLuint texture, const char* samplerName) {
  BindSamplerTextureUnit(program, texture, samplerName, 0);
}

// A -1 texture is rejected as a shader-init fault. glUniform1i acts on the current program, so the
// caller must already have made program current.
void BindSamplerTextureUnit(GLuint program, GLuint texture, const char* samplerName, GLuint unit) {
  if (texture == static_cast<GLuint>(-1)) throw AESDK_OpenGL_Fault(AESDK_OpenGL_ShaderInit_Err);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, samplerName), static_cast<GLint>(unit));
}

// Stride 20 bytes is five floats: position at offset 0 (three floats), UV at offset 12 (two
// floats), matching the quad. The program is cleared at the end, so each pass must call
// glUseProgram again.
void DrawFullScreenQuad(KalvotypeGLRenderData& rd) {
  glBindVertexArray(rd.mVertexArray);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, rd.mVertexBuffer);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace AESDK_OpenGL
