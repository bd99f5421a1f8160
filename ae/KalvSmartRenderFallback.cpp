// After Effects' smart render with the fallback policy: the staged
// renderer first; when it declines the frame (514), the OpenGL fallback.
#include <new>
#include <optional>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvAegpSuites.h"
#include "ae/KalvFailureReport.h"
#include "ae/KalvOpenGLFallback.h"
#include "ae/KalvParamSnapshot.h"
#include "ae/KalvRenderStatus.h"
#include "ae/KalvSmartRender.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvOpenGLPfErr.h"

namespace {

// The fallback render, its failures turned into the reporters' codes.
PF_Err GuardedFallback(PF_InData* in_data, PF_OutData* out_data, KalvAegpSuites& suites, PF_EffectWorld* input,
                       PF_EffectWorld* output, const PF_WorldSuite2* world_suite, const ParamSnapshot& snapshot) {
  try {
    RenderOpenGLFallback(in_data, out_data, suites, input, output, world_suite, snapshot);
    return 0;
  } catch (const KalvOpenGLPfErr& e) {
    return ReportPfErr(e.error, e.where, out_data);
  } catch (PF_Err e) {
    return ReportPfErr(e, "SmartRender", out_data);
  } catch (const AESDK_OpenGL::AESDK_OpenGL_Fault& fault) {
    return ReportOpenGLFault(fault, "SmartRender", out_data);
  } catch (const std::bad_alloc&) {
    return ReportBadAlloc("SmartRender", out_data);
  } catch (...) {
    return ReportUnknownException("SmartRender", out_data);
  }
}

// After Effects, the staged renderer having declined: the OpenGL render with
// everything it needs checked out, and all of it given back on every path.
PF_Err RenderThroughFallback(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  KalvAegpSuites suites(in_data->pica_basicP);  // throws 516 without suite access
  ParamSnapshot snapshot;
  ClearParamSnapshot(&snapshot);
  bool layerCheckedOut = false;
  std::optional<KalvAeSuite<PF_WorldSuite2>> worldSuite;

  // Step g: whatever happened, give everything back; err keeps the first error.
  auto cleanUp = [&](PF_Err* err) {
    if (worldSuite) {
      const SPErr released = worldSuite->Release();
      worldSuite.reset();
      if (released != 0) {
        ShowHostError(in_data, out_data, "%s", "Couldn't release suite.");
        if (*err == 0) *err = PF_Err_BAD_CALLBACK_PARAM;
      }
    }
    CheckInParamSnapshot(in_data, &snapshot, err);
    if (layerCheckedOut) {
      layerCheckedOut = false;
      const PF_Err checkin = extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
      if (*err == 0) *err = checkin;
    }
  };

  PF_Err err = 0;
  try {
    err = CheckOutParamSnapshot(in_data, &snapshot);
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    if (err == 0) {
      err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
      layerCheckedOut = err == 0;
    }
    if (err == 0) err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (err == 0) {
      worldSuite.emplace(in_data->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
      if (!*worldSuite) {
        ShowHostError(in_data, out_data, "%s", "Couldn't load suite.");
        err = PF_Err_BAD_CALLBACK_PARAM;
      }
    }
    if (err == 0) {
      err = GuardedFallback(in_data, out_data, suites, input, output, worldSuite->get(), snapshot);
      // The interrupt question only after a clean render.
      if (err == 0 && in_data->inter.abort != nullptr) {
        const PF_Err interrupted = in_data->inter.abort(in_data->effect_ref);
        if (interrupted != 0) err = interrupted;
      }
    }
  } catch (...) {
    PF_Err ignored = 0;
    cleanUp(&ignored);
    throw;
  }
  cleanUp(&err);
  return err;
}

}  // namespace

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  if (IsPremiere(in_data)) {
    SetRenderStatusText("Premiere", "SmartRender");
    return SmartRenderStaged(in_data, out_data, extra, "Premiere", "Premiere SmartRender staged", false);
  }
  const PF_Err err = SmartRenderStaged(in_data, out_data, extra, "After Effects", "AE staged compatibility", true);
  if (err != PF_Err_UNRECOGNIZED_PARAM_TYPE) return err;
  return RenderThroughFallback(in_data, out_data, extra);
}
