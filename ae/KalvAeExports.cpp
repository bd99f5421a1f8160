// The symbols a host looks up in the module.
#include "ae/KalvEffectMain.h"

#define KALV_EXPORT __attribute__((visibility("default")))

extern "C" {

// Ask hybrid-graphics drivers for the discrete GPU.
KALV_EXPORT int32_t NvOptimusEnablement = 1;
KALV_EXPORT int32_t NvOptimusEnablementCuda = 1;
KALV_EXPORT int32_t AmdPowerXpressRequestHighPerformance = 1;

KALV_EXPORT PF_Err PluginDataEntryFunction2(void* host_ptr, PF_PluginDataCB2 callback) {
  return KalvPluginDataEntry(host_ptr, callback);
}

KALV_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                              PF_LayerDef* output, void* extra) {
  return KalvEffectMain(cmd, in_data, out_data, params, output, extra);
}

}  // extern "C"
