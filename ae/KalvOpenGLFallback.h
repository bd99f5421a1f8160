// The OpenGL fallback render of one After Effects frame, used when the staged
// renderer declines it (514). Returns nothing: every failure is thrown
// (KalvOpenGLPfErr, AESDK_OpenGL::AESDK_OpenGL_Fault, a PF_Err, bad_alloc).
#pragma once

#include "ae/KalvAegpSuites.h"
#include "ae/KalvParamSnapshot.h"
#include "platform/aesdk/AeSdkRecords.h"

void RenderOpenGLFallback(PF_InData* in_data, PF_OutData* out_data, KalvAegpSuites& suites,
                          PF_EffectWorld* input, PF_EffectWorld* output, const PF_WorldSuite2* world_suite,
                          const ParamSnapshot& snapshot);
