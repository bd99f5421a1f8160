#include "ae/KalvSmartRender.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvAegpSuites.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvFailureReport.h"
#include "ae/KalvLayerCheckinGuard.h"
#include "ae/KalvOpenGLFallback.h"
#include "ae/KalvParamSnapshot.h"
#include "ae/KalvRenderStatus.h"
#include "ae/gpu/StagedCudaRenderer.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvOpenGLPfErr.h"

namespace {

// Writes the host's error text through its own formatting callback (bounded
// here first, and locally when the host offers no callback) and asks the
// host to show it.
void ShowHostError(PF_InData* in_data, PF_OutData* out_data, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ShowHostError(PF_InData* in_data, PF_OutData* out_data, const char* format, ...) {
  char text[PF_MAX_EFFECT_MSG_LEN + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (in_data != nullptr && in_data->utils != nullptr && in_data->utils->ansi.sprintf != nullptr)
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s", text);
  else
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", text);
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The smallest rectangle holding both; an empty one takes the other whole.
void UnionInto(PF_LRect* into, const PF_LRect& other) {
  if (IsEmpty(other)) return;
  if (IsEmpty(*into)) {
    *into = other;
    return;
  }
  if (other.left < into->left) into->left = other.left;
  if (other.top < into->top) into->top = other.top;
  if (other.right > into->right) into->right = other.right;
  if (other.bottom > into->bottom) into->bottom = other.bottom;
}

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

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
  if (in_data == nullptr || extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
      extra->cb == nullptr || extra->cb->checkout_layer == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  PF_RenderRequest request = extra->input->output_request;
  request.rect.left = 0;
  request.rect.top = 0;
  request.rect.right = in_data->width;
  request.rect.bottom = in_data->height;
  extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;

  PF_CheckoutResult result{};
  const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &result);
  if (err != 0) return err;
  UnionInto(&extra->output->result_rect, result.result_rect);
  UnionInto(&extra->output->max_result_rect, result.max_result_rect);
  return 0;
}

PF_Err SmartRenderStaged(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                         const char* host_name, const char* render_label, bool after_effects) {
  if (extra == nullptr || extra->cb == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const char* host = host_name != nullptr ? host_name : "Host";

  PF_EffectWorld* input = nullptr;
  PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
  if (err != 0) return err;
  LayerCheckinGuard layer(in_data, extra);
  layer.Hold();

  try {
    PF_EffectWorld* output = nullptr;
    err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (err == 0) {
      err = RenderStagedGpu(in_data, out_data, input, output, render_label);
      if (err == PF_Err_UNRECOGNIZED_PARAM_TYPE && after_effects) {
        DiagLog("%s SMART_RENDER staged GPU does not support this world; using host fallback.", host);
      } else if (err != 0) {
        DiagLog("%s SMART_RENDER staged GPU returned PF_Err=%d; refusing passthrough.", host, err);
        SetRenderStatusText(host, "staged GPU failed");
        if (out_data != nullptr)
          ShowHostError(in_data, out_data, "Kalvotype %s %s requires the staged GPU path. Render failed (PF_Err=%d).",
                        host, "SmartRender", err);
      }
    }
  } catch (...) {
    const PF_Err checkin = layer.CheckIn();
    if (checkin != 0) DiagLog("%s SMART_RENDER checkin after exception returned PF_Err=%d.", host, checkin);
    throw;
  }

  const PF_Err checkin = layer.CheckIn();
  if (err == 0) err = checkin;
  return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  if (IsPremiere(in_data)) {
    SetRenderStatusText("Premiere", "SmartRender");
    return SmartRenderStaged(in_data, out_data, extra, "Premiere", "Premiere SmartRender staged", false);
  }
  const PF_Err err = SmartRenderStaged(in_data, out_data, extra, "After Effects", "AE staged compatibility", true);
  if (err != PF_Err_UNRECOGNIZED_PARAM_TYPE) return err;
  return RenderThroughFallback(in_data, out_data, extra);
}

PF_Err PremiereLegacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
  SetRenderStatusText("Premiere", "legacy render");
  if (params == nullptr || params[0] == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const PF_Err err = RenderPremiereLegacyStaged(in_data, out_data, params, output);
  if (err == 0) return 0;
  DiagLog("Premiere legacy RENDER staged GPU returned PF_Err=%d; refusing passthrough.", err);
  SetRenderStatusText("Premiere", "staged GPU failed");
  if (out_data != nullptr)
    ShowHostError(in_data, out_data, "Kalvotype %s %s requires the staged GPU path. Render failed (PF_Err=%d).",
                  "Premiere", "legacy render", err);
  return err;
}

PF_Err RefuseSmartRenderGpuInPremiere(PF_InData* in_data, PF_OutData* out_data) {
  DiagLogText("Premiere SMART_RENDER_GPU ignored: AE PrGPU path is unsupported in Premiere.");
  if (out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  ShowHostError(in_data, out_data, "%s", "Kalvotype Premiere GPU support requires native xGPUFilterEntry.");
  return PF_Err_BAD_CALLBACK_PARAM;
}
