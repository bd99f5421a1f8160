// The effect's two entry points as plain functions; the module's exported
// symbols forward here (ae/KalvAeExports.cpp), so every build of the plug-in
// shares one dispatcher.
#pragma once

#include "platform/aesdk/AeSdkEntry.h"

PF_Err KalvPluginDataEntry(void* host_ptr, PF_PluginDataCB2 callback) noexcept;

// Never throws: whatever a handler throws becomes the command's result.
PF_Err KalvEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra) noexcept;
