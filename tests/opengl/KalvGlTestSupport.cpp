/*
 * Sets up OpenGL 3.3 for the tests on a hidden WGL window and drives single shader passes by hand.
 * GlContext::Create makes the window, then a legacy context to reach the attribute entry point,
 * then the 3.3 context, and points glbinding at it. BuildProgram links the shared vertex text with
 * a fragment text and remembers the source under the current context and program. The uniform
 * setters check names against that remembered source, so a misspelt uniform fails the test. Draw
 * renders one full-frame quad into a texture through a throwaway framebuffer, and ReadTexture
 * brings the result back as floats.
 */
#include "tests/opengl/KalvGlTestSupport.h"

#include <glbinding/Binding.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace gl;

namespace kalvgltest {

namespace {

// One glbinding handle serves every context: the resolved entry points are
// the dispatcher's and do not depend on the context.
constexpr glbinding::ContextHandle kBindingHandle = 1;
// Gives each context its own window class name, since Windows refuses to register a class name
// that is already registered; atomic for contexts made on several threads.
std::atomic<int> gClassCounter{0};

// Appends the thread's last Windows error to the failing step's name.
std::string Fail(const char* what) { return std::string(what) + " failed, error " + std::to_string(GetLastError()); }

// The texts each program was built from, by context and name, so a uniform's
// declaration can be looked up after the shaders are gone.
std::mutex gSourcesMutex;
// Keyed by context as well as program, since program numbers repeat across contexts; entries are
// kept for the life of the process.
std::map<std::pair<void*, GLuint>, std::string> gProgramSources;

void RememberSource(GLuint program, std::string text) {
  std::lock_guard<std::mutex> lock(gSourcesMutex);
  gProgramSources[{static_cast<void*>(wglGetCurrentContext()), program}] = std::move(text);
}

// True when the program's texts declare the uniform (an array element such as
// "inks[2]" counts as its array "inks").
bool DeclaresUniform(GLuint program, const std::string& name) {
  // The text is copied under the lock so that the regex runs without holding it.
  std::string source;
  {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    const auto found = gProgramSources.find({static_cast<void*>(wglGetCurrentContext()), program});
    if (found == gProgramSources.end()) return false;
    source = found->second;
  }
  // Example: "inks[2]" becomes "inks"; a name with no bracket is kept whole, since find then gives
  // npos.
  const std::string base = name.substr(0, name.find('['));
  // Looks for "uniform", a type word, then the name followed by ";" or "[", so "uniform float
  // hue;" matches hue but not hueShift.
  return std::regex_search(source, std::regex("uniform\\s+\\w+\\s+" + base + "\\s*[;\\[]"));
}

// A uniform's location. A misspelt name fails the test instead of silently
// setting nothing; a declared uniform the compiler dropped (-1) is fine.
GLint UniformLocation(GLuint program, const char* name) {
  const GLint location = glGetUniformLocation(program, name);
  // ADD_FAILURE records the failure and lets the test go on; the -1 is still returned, and GL
  // ignores a uniform call at location -1.
  if (location < 0 && !DeclaresUniform(program, name))
    ADD_FAILURE() << "the program declares no uniform named '" << name << "'";
  return location;
}

}  // namespace

// Each failure writes *error and returns null; g is then destroyed, and its destructor undoes
// whatever steps had succeeded.
std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  // The tests render on Mesa's llvmpipe whatever else the machine offers.
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  std::unique_ptr<GlContext> g(new GlContext);
  g->className_ = "KalvGlTest" + std::to_string(gClassCounter++);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = g->className_.c_str();
  if (!RegisterClassExA(&wc)) {
    *error = Fail("RegisterClassExA");
    return nullptr;
  }
  // An 8x8 window with no style flags that is never shown; it only supplies a device context.
  g->window_ = CreateWindowExA(0, g->className_.c_str(), "gl test", 0, 0, 0, 8, 8, nullptr, nullptr,
                               wc.hInstance, nullptr);
  if (!g->window_) {
    *error = Fail("CreateWindowExA");
    return nullptr;
  }
  g->dc_ = GetDC(g->window_);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 8;
  const int format = ChoosePixelFormat(g->dc_, &pfd);
  if (format == 0 || !SetPixelFormat(g->dc_, format, &pfd)) {
    *error = Fail("pixel format");
    return nullptr;
  }
  // A legacy context first: the attribute entry point is loaded through it.
  HGLRC legacy = wglCreateContext(g->dc_);
  if (!legacy || !wglMakeCurrent(g->dc_, legacy)) {
    *error = Fail("legacy context");
    if (legacy) wglDeleteContext(legacy);
    return nullptr;
  }
  auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
  // The attribute pairs ask for version 3.3; the trailing 0 ends the list.
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};
  // A missing entry point leaves context_ null, which the next check reports as the 3.3 failure.
  g->context_ = create ? create(g->dc_, nullptr, attributes) : nullptr;
  // The legacy context is released before deletion so that nothing is left current on a deleted
  // context.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!g->context_ || !wglMakeCurrent(g->dc_, g->context_)) {
    *error = Fail("3.3 context");
    return nullptr;
  }
  // Must follow making the context current, because glbinding resolves through the current
  // context.
  BindCurrentContext();
  return g;
}

// Initialises glbinding once per process under the shared handle, then selects that handle for the
// calling thread on every call.
void BindCurrentContext() {
  static std::once_flag once;
  std::call_once(once, [] { glbinding::Binding::initialize(kBindingHandle, true, true); });
  glbinding::Binding::useContext(kBindingHandle);
}

// Releases the context before deleting it and the device context before destroying the window, and
// unregisters the class last, since a class cannot be unregistered while a window of it exists;
// each step runs only if its part was made.
GlContext::~GlContext() {
  if (context_) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (window_) {
    if (dc_) ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  if (!className_.empty()) {
    UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
  }
}

namespace {

// Returns the shader, or 0 with the info log (at most 16383 characters) in *log and the shader
// deleted.
GLuint Compile(GLenum type, const char* text, std::string* log) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[16384] = {};
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Locations are bound before linking because binds take effect only at link: attribute 0 is
// Position and 1 is UVs, matching the layout Draw feeds, and output 0 is colourOut.
GLuint BuildProgram(const char* fragmentText, std::string* log) {
  GLuint vs = Compile(GL_VERTEX_SHADER, AESDK_OpenGL::KalvGlslVertexText(), log);
  if (!vs) return 0;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentText, log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "Position");
  glBindAttribLocation(program, 1, "UVs");
  glBindFragDataLocation(program, 0, "colourOut");
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // The shaders are detached and deleted whether or not the link succeeded; a linked program does
  // not need them.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  // Only linked programs are remembered, under the context current now; the uniform check later
  // looks them up under the context current at that time.
  if (ok) RememberSource(program, std::string(AESDK_OpenGL::KalvGlslVertexText()) + fragmentText);
  if (!ok) {
    char buffer[16384] = {};
    glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

GLuint BuildProgram(AESDK_OpenGL::KalvGlslFragment fragment, std::string* log) {
  return BuildProgram(AESDK_OpenGL::KalvGlslFragmentText(fragment), log);
}

// Null data allocates the level without filling it; the texture is unbound before returning so
// that no binding is left behind.
GLuint MakeEmptyTexture(int width, int height, GLenum internalFormat) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

GLuint MakeTexture(const Image& image, GLenum internalFormat) {
  GLuint texture = MakeEmptyTexture(image.width, image.height, internalFormat);
  glBindTexture(GL_TEXTURE_2D, texture);
  // With four floats per pixel each row is a multiple of 4 bytes, so this alignment needs no row
  // padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// width and height must be the texture's own size, since glGetTexImage writes the whole level into
// the image's buffer.
Image ReadTexture(GLuint texture, int width, int height) {
  Image image(width, height);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return image;
}

// glUniform calls act on the current program, so each setter makes program current first and
// leaves it current.
void SetInt(GLuint program, const char* name, int value) {
  glUseProgram(program);
  glUniform1i(UniformLocation(program, name), value);
}
void SetFloat(GLuint program, const char* name, float value) {
  glUseProgram(program);
  glUniform1f(UniformLocation(program, name), value);
}
void SetVec2(GLuint program, const char* name, float x, float y) {
  glUseProgram(program);
  glUniform2f(UniformLocation(program, name), x, y);
}
void SetVec3(GLuint program, const char* name, float x, float y, float z) {
  glUseProgram(program);
  glUniform3f(UniformLocation(program, name), x, y, z);
}
void SetVec4(GLuint program, const char* name, float x, float y, float z, float w) {
  glUseProgram(program);
  glUniform4f(UniformLocation(program, name), x, y, z, w);
}
void SetFloats(GLuint program, const char* name, const std::vector<float>& values) {
  glUseProgram(program);
  // Writes values.size() consecutive elements from the array's first location; the count must not
  // exceed the declared array.
  glUniform1fv(UniformLocation(program, name), static_cast<GLsizei>(values.size()), values.data());
}

// The viewport is the target's real size, while width and height only build the projection; the
// quad spans 0..width by 0..height, which the projection maps onto the whole clip square, so it
// always covers the target.
void Draw(GLuint program, const std::vector<std::pair<const char*, GLuint>>& samplers, GLuint target, int width,
          int height) {
  GLint targetWidth = 0, targetHeight = 0;
  glBindTexture(GL_TEXTURE_2D, target);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &targetWidth);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &targetHeight);
  glBindTexture(GL_TEXTURE_2D, 0);

  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  glViewport(0, 0, targetWidth, targetHeight);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  glUseProgram(program);
  // Column-major: x is scaled by 2/width and shifted by -1. Example: with width 100, x 0 goes to
  // -1 and x 100 to +1.
  const float projection[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  glUniformMatrix4fv(glGetUniformLocation(program, "ModelviewProjection"), 1, GL_FALSE, projection);
  // Sampler i goes to unit i; these names are not checked against the source.
  for (size_t i = 0; i < samplers.size(); ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<unsigned>(i));
    glBindTexture(GL_TEXTURE_2D, samplers[i].second);
    glUniform1i(glGetUniformLocation(program, samplers[i].first), static_cast<GLint>(i));
  }

  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Four vertices of x, y, z, u, v (20 bytes each) in strip order bottom-left, bottom-right,
  // top-left, top-right, with texture coordinates 0..1.
  const float quad[20] = {0, 0, 0, 0, 0, w, 0, 0, 1, 0, 0, h, 0, 0, 1, w, h, 0, 1, 1};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // glFinish makes the target hold the finished pass before the objects are deleted and before it
  // is read back.
  glFinish();

  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  // Unbinds every unit used and returns to unit 0, the default framebuffer and no program, so the
  // next pass starts from unbound state.
  for (size_t i = 0; i < samplers.size(); ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<unsigned>(i));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glUseProgram(0);
}

// Lists what the linker kept; a name longer than 255 characters is cut, and arrays appear under
// the names GL reports for them.
std::map<std::string, std::pair<GLenum, int>> ActiveUniforms(GLuint program) {
  std::map<std::string, std::pair<GLenum, int>> result;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = GL_NONE;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    result[name] = {type, size};
  }
  return result;
}

}  // namespace kalvgltest
