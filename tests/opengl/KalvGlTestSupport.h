// OpenGL test harness: a 3.3 context on a hidden window of the WGL layer
// (Mesa llvmpipe through EGL), programs from the fallback's GLSL texts,
// RGBA16F textures, one pass drawn into a texture, read-backs as float.
#pragma once

#include <glbinding/gl33core/gl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ae/opengl/KalvGlslPrograms.h"
#include "platform/wgl/KalvWgl.h"

namespace kalvgltest {

// RGBA float pixels, row-major, pitch = width.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0.0f) {}
  float* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const float* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A hidden window with its own OpenGL 3.3 context, current on the creating
// thread while the object lives.
class GlContext {
 public:
  static std::unique_ptr<GlContext> Create(std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

 private:
  GlContext() = default;
  std::string className_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

// Points glbinding at the context current on this thread (every thread
// must, before its first GL call).
void BindCurrentContext();

// Links the shared vertex text with a fragment text (locations bound as the
// renderer binds them). 0 with the info log in *log on failure.
gl::GLuint BuildProgram(const char* fragmentText, std::string* log);
gl::GLuint BuildProgram(AESDK_OpenGL::KalvGlslFragment fragment, std::string* log);

// A linear, clamp-to-edge texture of the given internal format holding the
// image (GL converts the floats).
gl::GLuint MakeTexture(const Image& image, gl::GLenum internalFormat = gl::GL_RGBA16F);
gl::GLuint MakeEmptyTexture(int width, int height, gl::GLenum internalFormat = gl::GL_RGBA16F);
// The texture's level 0 as floats.
Image ReadTexture(gl::GLuint texture, int width, int height);

// Uniform setters by name; they make the program current first.
void SetInt(gl::GLuint program, const char* name, int value);
void SetFloat(gl::GLuint program, const char* name, float value);
void SetVec2(gl::GLuint program, const char* name, float x, float y);
void SetVec3(gl::GLuint program, const char* name, float x, float y, float z);
void SetVec4(gl::GLuint program, const char* name, float x, float y, float z, float w);
void SetFloats(gl::GLuint program, const char* name, const std::vector<float>& values);

// Binds each sampler (by name) to its texture on units 0, 1, ... in order,
// sets the projection of a width x height frame, and draws the quad into
// target (viewport = target size).
void Draw(gl::GLuint program, const std::vector<std::pair<const char*, gl::GLuint>>& samplers,
          gl::GLuint target, int width, int height);

// Every active uniform: name -> (type, size).
std::map<std::string, std::pair<gl::GLenum, int>> ActiveUniforms(gl::GLuint program);

}  // namespace kalvgltest
