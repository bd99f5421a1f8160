// About and global set-up.
#include <cstdio>
#include <memory>
#include <new>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeRegistration.h"
#include "ae/KalvAeStrings.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvAegpPluginId.h"
#include "ae/KalvAegpSuites.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvFailureReport.h"

PF_Err About(PF_InData*, PF_OutData* out_data) {
  if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
  std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s v%d.%d.%d\r%s",
                GetTableString(kKalvStrName), kKalvVersionMajor, kKalvVersionMinor, kKalvVersionBug,
                GetTableString(kKalvStrDescription));
  return PF_Err_NONE;
}

namespace {

// Premiere works in 32-bit float BGRA only: tell it so. A missing suite is
// tolerated (logged); a failed clear or add fails set-up.
PF_Err RegisterPremierePixelFormats(PF_InData* in_data) {
  if (!in_data || !in_data->pica_basicP) {
    DiagLog("Premiere pixel format suite unavailable, SPErr=%d", 1);
    return PF_Err_NONE;
  }
  // Version 2 first, version 1 only when 2 could not be had; a granted null
  // suite is handed back before the next request.
  std::unique_ptr<KalvAeSuite<PF_PixelFormatSuite1>> holder;
  SPErr lastError = 0;
  for (int32_t version : {kPFPixelFormatSuiteVersion2, kPFPixelFormatSuiteVersion1}) {
    holder = std::make_unique<KalvAeSuite<PF_PixelFormatSuite1>>(in_data->pica_basicP, kPFPixelFormatSuite, version);
    lastError = holder->error();
    if (*holder) break;
    holder.reset();
  }
  const PF_PixelFormatSuite1* suite = holder ? holder->get() : nullptr;
  if (!suite) {
    DiagLog("Premiere pixel format suite unavailable, SPErr=%d", lastError);
    return PF_Err_NONE;
  }
  DiagLog("Premiere pixel format suite acquired, version=%ld", static_cast<long>(holder->version()));
  PF_Err err = suite->ClearSupportedPixelFormats(in_data->effect_ref);
  if (err == PF_Err_NONE) err = suite->AddSupportedPixelFormat(in_data->effect_ref, PrPixelFormat_BGRA_4444_32f);
  const SPErr releaseErr = holder->Release();
  DiagLog("Premiere pixel formats registered, PF_Err=%d, release SPErr=%d", err, releaseErr);
  return err;
}

}  // namespace

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
  try {
    out_data->my_version = kKalvPackedVersion;
    out_data->out_flags = kKalvOutFlags;
    out_data->out_flags2 = kKalvOutFlags2;
    if (IsPremiere(in_data)) {
      DiagLog("Premiere GlobalSetup: AE GPU render flags disabled; native xGPUFilterEntry required.");
      return RegisterPremierePixelFormats(in_data);
    }
    DiagLog("After Effects GlobalSetup: staged GPU compatibility path active; zero-copy PrGPU disabled.");
    KalvAegpSuites suites(in_data ? in_data->pica_basicP : nullptr);
    AEGP_PluginID id = 0;
    if (suites.Utility7().AEGP_RegisterWithAEGP(nullptr, GetTableString(kKalvStrName), &id) == 0)
      SetAegpPluginId(id);
    return PF_Err_NONE;
  } catch (PF_Err err) {
    return err;
  } catch (const std::bad_alloc&) {
    return ReportBadAlloc("GlobalSetup", out_data);
  } catch (...) {
    return ReportUnknownException("GlobalSetup", out_data);
  }
}
