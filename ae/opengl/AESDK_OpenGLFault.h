// The OpenGL framework's failure: an exception carrying one fault code.
#pragma once

#include <cstdint>
#include <exception>

namespace AESDK_OpenGL {

enum AESDK_OpenGL_Err : int32_t {
  AESDK_OpenGL_OK = 0,
  AESDK_OpenGL_OS_Load_Err = 1,
  AESDK_OpenGL_OS_Unload_Err = 2,
  AESDK_OpenGL_Res_Load_Err = 3,
  AESDK_OpenGL_Res_Unload_Err = 4,
  AESDK_OpenGL_Extensions_Err = 5,
  AESDK_OpenGL_ShaderInit_Err = 6,
  AESDK_OpenGL_Unknown_Err = 7
};

// The text of a fault code, for the log and the host's error text.
const char* DescribeOpenGLFault(int32_t code) noexcept;

class AESDK_OpenGL_Fault : public std::exception {
 public:
  explicit AESDK_OpenGL_Fault(int32_t code) noexcept : code_(code) {}
  int32_t code() const noexcept { return code_; }
  const char* what() const noexcept override { return DescribeOpenGLFault(code_); }

 private:
  int32_t code_;
};

}  // namespace AESDK_OpenGL
