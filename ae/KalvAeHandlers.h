// The command handlers EffectMain dispatches to, and the renderer-side
// operations it calls. Each is defined in the source file that owns its
// command or renderer.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

// Entry-point handlers of this library.
PF_Err About(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

// Smart rendering and Premiere's plain render.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
PF_Err PremiereLegacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
// Command 31 in Premiere: refused with a message.
PF_Err RefuseSmartRenderGpuInPremiere(PF_InData* in_data, PF_OutData* out_data);

// The GPU-device path (After Effects only).
PF_Err SmartRenderGPU(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
PF_Err GPUDeviceSetup(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetupExtra* extra);
PF_Err GPUDeviceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetdownExtra* extra);

// The staged renderer of the module: the source world into the output
// world (0 on success; label names the caller in the render-status line),
// and Premiere's plain render of the input layer (params[0]).
PF_Err RenderStagedGpu(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                       PF_EffectWorld* output, const char* label);
PF_Err RenderPremiereLegacyStaged(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output);

// Global set-down's renderer work: the staged renderer's caches, and every
// thread's OpenGL render data with the root context (restoring the caller's
// current context). The OpenGL one may throw AESDK_OpenGL_Fault.
void ReleaseStagingCache();
void ReleaseOpenGLRenderData();
