/*
 * Maps each AESDK_OpenGL_Err code to a fixed message text, which AESDK_OpenGL_Fault::what returns
 * and the log and host error text use.
 */
#include "ae/opengl/AESDK_OpenGLFault.h"

namespace AESDK_OpenGL {

const char* DescribeOpenGLFault(int32_t code) noexcept {
  switch (code) {
    case AESDK_OpenGL_OK: return "OK";
    case AESDK_OpenGL_OS_Load_Err: return "OS specific calls failed!";
    case AESDK_OpenGL_OS_Unload_Err: return "OS specific unloading error!";
    case AESDK_OpenGL_Res_Load_Err: return "OpenGL resources failed to load!";
    case AESDK_OpenGL_Res_Unload_Err: return "OpenGL resources failed to un-load!";
    case AESDK_OpenGL_Extensions_Err: return "Appropriate OpenGL extensions not found!";
    case AESDK_OpenGL_ShaderInit_Err: return "Shader Error!";
    case AESDK_OpenGL_Unknown_Err: return "Unknown AESDK_OpenGL error!";
    // Any code outside 0 to 7 lands here, so the result is never null.
    default: return "Unknown Error Code!";
  }
}

}  // namespace AESDK_OpenGL
