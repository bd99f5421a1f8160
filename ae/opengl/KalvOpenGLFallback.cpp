// The After Effects side of the OpenGL fallback: the checked-out parameters
// become the render's values, the AEGP suite set supplies the float
// iteration and handle suites, and global set-down drops every context.
#include "ae/KalvOpenGLFallback.h"

#include <string>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvDiagLog.h"
#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/KalvGLFrameRender.h"
#include "ae/opengl/KalvGLSnapshotValues.h"

void RenderOpenGLFallback(PF_InData* in_data, PF_OutData* out_data, KalvAegpSuites& suites, PF_EffectWorld* input,
                          PF_EffectWorld* output, const PF_WorldSuite2* world_suite, const ParamSnapshot& snapshot) {
  KalvGLParamValues values;
  std::string missing;
  if (!KalvGLParamValuesFromDefs(snapshot.defs, kParamSnapshotIndex, kParamSnapshotSlots, &values, &missing)) {
    // The snapshot and the values are one list apart: a build fault.
    DiagLog("RenderOpenGLFallback: parameter %s is not in the snapshot", missing.c_str());
    AESDK_OpenGL::ThrowOpenGLPfErr("RenderOpenGLFallback", PF_Err_INTERNAL_STRUCT_DAMAGED);
  }
  AESDK_OpenGL::KalvGLHostSuites hostSuites;
  hostSuites.iterateFloat = [&suites]() -> const PF_iterateFloatSuite2& { return suites.IterateFloat2(); };
  hostSuites.handle = [&suites]() -> const PF_HandleSuite2& { return suites.Handle2(); };
  AESDK_OpenGL::RenderGLFrame(in_data, out_data, hostSuites, input, output, world_suite, values);
}

void ReleaseOpenGLRenderData() { AESDK_OpenGL::ReleaseGLContexts(); }
