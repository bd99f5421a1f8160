/*
 * Builds, checks and tears down a host OpenGL context on Windows. Create registers a window class,
 * makes a hidden 8x8 window, gives its device context an RGBA pixel format, makes a legacy context
 * current and binds one new 2D texture. Check compares the current context, device context and
 * texture binding with the saved ones. The destructor frees whatever Create got, even if Create
 * stopped partway.
 */
#include "hosts/ae/KalvAeHostGL.h"

#include <atomic>

namespace KalvAeHost {

namespace {

// The few GL entry points the host needs, by name from the current context.
constexpr unsigned kTexture2D = 0x0DE1;         // GL_TEXTURE_2D
constexpr unsigned kTextureBinding2D = 0x8069;  // GL_TEXTURE_BINDING_2D
using GenTextures = void (*)(int, unsigned*);
using BindTexture = void (*)(unsigned, unsigned);
using DeleteTextures = void (*)(int, const unsigned*);
using GetIntegerv = void (*)(unsigned, int*);

template <class F>
F Entry(const char* name) {
  return reinterpret_cast<F>(wglGetProcAddress(name));
}

// Numbers each class name, so several contexts in one process each register their own class.
std::atomic<int> gClassCounter{0};

}  // namespace

bool HostGLContext::Create(std::string* error) {
  className_ = "KalvAeHostWindow" + std::to_string(gClassCounter++);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className_.c_str();
  if (!RegisterClassExA(&wc)) {
    // An empty name tells the destructor that no class was registered.
    className_.clear();
    *error = "host window class";
    return false;
  }
  window_ = CreateWindowExA(0, className_.c_str(), "host", 0, 0, 0, 8, 8, nullptr, nullptr, wc.hInstance, nullptr);
  dc_ = window_ ? GetDC(window_) : nullptr;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  const int format = dc_ ? ChoosePixelFormat(dc_, &pfd) : 0;
  // A missing window or device context gives format 0 here, so one test covers both.
  if (!format || !SetPixelFormat(dc_, format, &pfd)) {
    *error = "host window pixel format";
    return false;
  }
  context_ = wglCreateContext(dc_);
  if (!context_ || !wglMakeCurrent(dc_, context_)) {
    *error = "host OpenGL context";
    return false;
  }
  auto gen = Entry<GenTextures>("glGenTextures");
  auto bind = Entry<BindTexture>("glBindTexture");
  if (!gen || !bind) {
    *error = "host OpenGL entry points";
    return false;
  }
  gen(1, &texture_);
  bind(kTexture2D, texture_);
  return true;
}

std::string HostGLContext::Check() const {
  if (wglGetCurrentContext() != context_ || wglGetCurrentDC() != dc_) return "host OpenGL context not current";
  auto get = Entry<GetIntegerv>("glGetIntegerv");
  int bound = 0;
  // Without glGetIntegerv the binding reads as 0, which differs from any texture that was created.
  if (get) get(kTextureBinding2D, &bound);
  if (unsigned(bound) != texture_) return "host texture binding changed to " + std::to_string(bound);
  return "";
}

HostGLContext::~HostGLContext() {
  if (context_) {
    // The context is made current again first, because the texture can only be deleted from its
    // own context.
    if (wglMakeCurrent(dc_, context_) && texture_) {
      if (auto del = Entry<DeleteTextures>("glDeleteTextures")) del(1, &texture_);
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (window_) {
    if (dc_) ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  if (!className_.empty()) UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
}

}  // namespace KalvAeHost
