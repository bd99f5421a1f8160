// The host's own OpenGL context, as After Effects has one current on the
// thread that calls the effect: a hidden window with a legacy context of the
// WGL layer and a texture bound in it. The effect must leave both as it
// found them.
#pragma once

#include <string>

#include "platform/wgl/KalvWgl.h"

namespace KalvAeHost {

class HostGLContext {
 public:
  HostGLContext() = default;
  ~HostGLContext();
  HostGLContext(const HostGLContext&) = delete;
  HostGLContext& operator=(const HostGLContext&) = delete;

  // Makes the context current on the calling thread with a fresh texture
  // bound; false with a message.
  bool Create(std::string* error);
  // Empty when the context is current on this thread with its texture still
  // bound; otherwise what differs.
  std::string Check() const;
  unsigned texture() const { return texture_; }

 private:
  std::string className_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  unsigned texture_ = 0;
};

}  // namespace KalvAeHost
