// The macOS bundle's entry points: registration with API version 13.29, and
// the command dispatch of a build whose every frame renders through the
// staged Metal renderer (no OpenGL, no fallback).
#pragma once

#include "platform/aesdk/AeSdkEntry.h"
#include "platform/aesdk/AeSdkRecords.h"

constexpr A_long kKalvMacApiVersionMajor = 13;
constexpr A_long kKalvMacApiVersionMinor = 29;

PF_Err KalvMacPluginDataEntry(void* host_ptr, PF_PluginDataCB2 callback) noexcept;
PF_Err KalvMacEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                         PF_LayerDef* output, void* extra) noexcept;
