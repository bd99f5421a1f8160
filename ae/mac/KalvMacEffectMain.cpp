/*
 * Provides the macOS plug-in's two C entry points. One registers the effect's names with the host;
 * the other routes each host command to its handler. Smart renders go to SmartRenderStaged for
 * both hosts, and Premiere is kept off the GPU-device commands. Every exception is turned into a
 * host error code before returning.
 */
#include "ae/mac/KalvMacEffectMain.h"

#include <new>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeRegistration.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvFailureReport.h"
#include "ae/KalvRenderStatus.h"
#include "ae/KalvSmartRender.h"

namespace {

// The host API takes unsigned char text; the bytes are passed unchanged.
const A_u_char* Text(const char* s) { return reinterpret_cast<const A_u_char*>(s); }

// No fallback renderer: a 514 is reported like every other failure.
PF_Err SmartRenderMac(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  // Premiere also sets the status line before rendering, and both hosts pass false as the last
  // argument.
  if (IsPremiere(in_data)) {
    SetRenderStatusText("Premiere", "SmartRender");
    return SmartRenderStaged(in_data, out_data, extra, "Premiere", "Premiere SmartRender staged", false);
  }
  return SmartRenderStaged(in_data, out_data, extra, "After Effects", "AE staged compatibility", false);
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                void* extra) {
  // Read once; RENDER, SMART_RENDER_GPU and the two GPU-device commands branch on it.
  const bool premiere = IsPremiere(in_data);
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return GlobalSetup(in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      ReleaseStagingCache();  // the only process-wide render state on macOS
      return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP:
      return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_RENDER:
      // For After Effects the legacy render returns success without drawing; it renders through
      // the smart commands.
      return premiere ? PremiereLegacyRender(in_data, out_data, params, output) : PF_Err_NONE;
    case PF_Cmd_USER_CHANGED_PARAM:
      return UserChangedParam(in_data, out_data, params, static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
      return UpdateParamsUI(in_data, out_data, params);
    case PF_Cmd_SMART_PRE_RENDER:
      return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      return SmartRenderMac(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER_GPU:
      // Premiere is refused the GPU smart render, while After Effects gets the device path.
      return premiere ? RefuseSmartRenderGpuInPremiere(in_data, out_data)
                      : SmartRenderGPU(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    case PF_Cmd_GPU_DEVICE_SETUP:
      if (premiere) {
        // Premiere's device commands are logged and answered with success, so nothing is set up
        // for it.
        DiagLog("Premiere GPU_DEVICE_SETUP ignored: AE PrGPU path is unsupported in Premiere.");
        return PF_Err_NONE;
      }
      return GPUDeviceSetup(in_data, out_data, static_cast<PF_GPUDeviceSetupExtra*>(extra));
    case PF_Cmd_GPU_DEVICE_SETDOWN:
      if (premiere) {
        DiagLog("Premiere GPU_DEVICE_SETDOWN ignored: AE PrGPU path is unsupported in Premiere.");
        return PF_Err_NONE;
      }
      return GPUDeviceSetdown(in_data, out_data, static_cast<PF_GPUDeviceSetdownExtra*>(extra));
    default:
      // Unhandled commands succeed.
      return PF_Err_NONE;
  }
}

}  // namespace

PF_Err KalvMacPluginDataEntry(void* host_ptr, PF_PluginDataCB2 callback) noexcept {
  // A null callback is refused before any call.
  if (!callback) return PF_Err_BAD_CALLBACK_PARAM;
  try {
    return callback(host_ptr, Text(kKalvPluginName), Text(kKalvMatchName), Text(kKalvCategory),
                    Text(kKalvEntryPointName), PF_KIND_EFFECT, kKalvMacApiVersionMajor, kKalvMacApiVersionMinor,
                    kKalvReservedInfo, Text(kKalvSupportUrl));
  } catch (...) {
    // Any exception from the callback becomes an error code, since none may leave the C entry
    // point.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

PF_Err KalvMacEffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                         PF_LayerDef* output, void* extra) noexcept {
  try {
    // The inner handlers write reports and may throw themselves; the outer catch stops that from
    // leaving the function.
    try {
      return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (PF_Err err) {
      return err;  // a host error code: its message, if any, is already in return_msg
    } catch (const std::bad_alloc&) {
      return ReportBadAlloc("EffectMain", out_data);
    } catch (...) {
      return ReportUnknownException("EffectMain", out_data);
    }
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;  // nothing may leave a C entry point
  }
}
