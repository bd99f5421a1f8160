// Global set-down of the Windows module: the OpenGL renderer's data goes;
// the staged caches are released by the dispatcher. Its own file, so a build
// without OpenGL does not link it.
#include <new>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvFailureReport.h"
#include "ae/opengl/AESDK_OpenGLFault.h"

PF_Err GlobalSetdown(PF_InData*, PF_OutData* out_data) {
  try {
    ReleaseOpenGLRenderData();
    return PF_Err_NONE;
  } catch (PF_Err err) {
    return err;
  } catch (const AESDK_OpenGL::AESDK_OpenGL_Fault& fault) {
    return ReportOpenGLFault(fault, "GlobalSetdown", out_data);
  } catch (const std::bad_alloc&) {
    return ReportBadAlloc("GlobalSetdown", out_data);
  } catch (...) {
    return ReportUnknownException("GlobalSetdown", out_data);
  }
}
