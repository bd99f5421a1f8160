// Handlers of parts that are not built into this module yet. Each answers
// 512: the host shows a failed frame instead of an unprocessed one. Remove a
// function here when its part lands.
#include "ae/KalvAeHandlers.h"

PF_Err SmartRenderGPU(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err GPUDeviceSetup(PF_InData*, PF_OutData*, PF_GPUDeviceSetupExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err GPUDeviceSetdown(PF_InData*, PF_OutData*, PF_GPUDeviceSetdownExtra*) {
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
