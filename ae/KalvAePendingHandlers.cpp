// Handlers of parts that are not built into this module yet. Each answers
// 512: the host shows a failed frame instead of an unprocessed one. Remove a
// function here when its part lands.
#include "ae/KalvAeHandlers.h"

PF_Err SmartPreRender(PF_InData*, PF_OutData*, PF_PreRenderExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err SmartRender(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
PF_Err PremiereLegacyRender(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) {
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
PF_Err RefuseSmartRenderGpuInPremiere(PF_InData*, PF_OutData*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
// Nothing is cached or created before those parts land.
void ReleaseStagingCache() {}
void ReleaseOpenGLRenderData() {}
