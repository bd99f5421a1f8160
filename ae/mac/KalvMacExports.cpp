// The symbols a host looks up in the bundle's binary.
#include "ae/KalvDiagLog.h"
#include "ae/mac/KalvMacDiagLog.h"
#include "ae/mac/KalvMacEffectMain.h"

#define KALV_EXPORT __attribute__((visibility("default")))

namespace {
// The log takes its macOS form when the bundle is loaded, before any line.
const bool kMacLogChosen = (SetDiagLogForm(&MacDiagLogForm()), true);
}  // namespace

extern "C" {

KALV_EXPORT PF_Err PluginDataEntryFunction2(void* host_ptr, PF_PluginDataCB2 callback) {
  return KalvMacPluginDataEntry(host_ptr, callback);
}

KALV_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                              PF_LayerDef* output, void* extra) {
  return KalvMacEffectMain(cmd, in_data, out_data, params, output, extra);
}

}  // extern "C"
