// The two functions a host looks up in an effect module, and the registration
// callback through which the effect describes itself.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

// Registration callback: host pointer, name, match name, category, entry-point
// name, kind, API version major and minor, reserved info, support address.
typedef PF_Err (*PF_PluginDataCB2)(void* host_ptr, const A_u_char* name, const A_u_char* match_name,
                                   const A_u_char* category, const A_u_char* entry_point_name, A_long kind,
                                   A_long api_version_major, A_long api_version_minor, A_long reserved_info,
                                   const A_u_char* support_url);

typedef PF_Err (*PF_PluginDataEntryFunc2)(void* host_ptr, PF_PluginDataCB2 callback);

typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);

#define KALV_AE_DATA_ENTRY_NAME "PluginDataEntryFunction2"
#define KALV_AE_EFFECT_MAIN_NAME "EffectMain"
