// Until the OpenGL renderer is built into the module, the fallback fails the
// frame: it is reached and reported, never a pass-through.
#include "ae/KalvOpenGLFallback.h"
#include "ae/opengl/KalvOpenGLPfErr.h"

void RenderOpenGLFallback(PF_InData*, PF_OutData*, KalvAegpSuites&, PF_EffectWorld*, PF_EffectWorld*,
                          const PF_WorldSuite2*, const ParamSnapshot&) {
  throw KalvOpenGLPfErr{"RenderOpenGLFallback", PF_Err_INTERNAL_STRUCT_DAMAGED};
}
