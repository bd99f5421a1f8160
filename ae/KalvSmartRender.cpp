/*
 * Holds the staged smart-render path. SmartPreRender asks for the whole input layer and widens the
 * output rectangles by what the host returns. SmartRenderStaged checks out the input pixels under
 * a LayerCheckinGuard, then the output, calls RenderStagedGpu, and logs and reports its failures.
 * PremiereLegacyRender and the Premiere refusal report through the same ShowHostError.
 */
#include "ae/KalvSmartRender.h"

#include <cstdarg>
#include <cstdio>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvLayerCheckinGuard.h"
#include "ae/KalvRenderStatus.h"

namespace {

// For example, {left 0, right 0} counts as empty at any height.
bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The smallest rectangle holding both; an empty one takes the other whole.
void UnionInto(PF_LRect* into, const PF_LRect& other) {
  if (IsEmpty(other)) return;
  if (IsEmpty(*into)) {
    *into = other;
    return;
  }
  // For example, {0,0,10,10} joined with {5,-2,20,8} gives {0,-2,20,10}.
  if (other.left < into->left) into->left = other.left;
  if (other.top < into->top) into->top = other.top;
  if (other.right > into->right) into->right = other.right;
  if (other.bottom > into->bottom) into->bottom = other.bottom;
}

}  // namespace

void ShowHostError(PF_InData* in_data, PF_OutData* out_data, const char* format, ...) {
  // The extra byte holds the terminator; vsnprintf cuts longer text to PF_MAX_EFFECT_MSG_LEN
  // characters.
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

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
  if (in_data == nullptr || extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
      extra->cb == nullptr || extra->cb->checkout_layer == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  // The request is copied to keep its other fields, but its rectangle becomes the full layer
  // (0,0,width,height) whatever area the host asked for.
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
  // The output rectangles are unioned, not overwritten, so any area already set is kept and
  // widened.
  UnionInto(&extra->output->result_rect, result.result_rect);
  UnionInto(&extra->output->max_result_rect, result.max_result_rect);
  return 0;
}

PF_Err SmartRenderStaged(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                         const char* host_name, const char* render_label, bool after_effects) {
  if (in_data == nullptr || extra == nullptr || extra->cb == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const char* host = host_name != nullptr ? host_name : "Host";

  PF_EffectWorld* input = nullptr;
  // The guard is created only after a successful checkout, so a failed checkout leaves nothing to
  // check in.
  PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
  if (err != 0) return err;
  LayerCheckinGuard layer(in_data, extra);
  layer.Hold();

  try {
    PF_EffectWorld* output = nullptr;
    err = extra->cb->checkout_output(in_data->effect_ref, &output);
    // A failed output checkout is returned with no log line and no message.
    if (err == 0) {
      err = RenderStagedGpu(in_data, out_data, input, output, render_label);
      // 514 passes quietly only in After Effects, so SmartRender can fall back; with after_effects
      // false it takes the reporting branch.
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
    // Checking in here leaves the guard's flag false, so its destructor does nothing while the
    // exception unwinds.
    const PF_Err checkin = layer.CheckIn();
    if (checkin != 0) DiagLog("%s SMART_RENDER checkin after exception returned PF_Err=%d.", host, checkin);
    throw;
  }

  const PF_Err checkin = layer.CheckIn();
  // A render error takes precedence; the check-in error surfaces only after a successful render.
  if (err == 0) err = checkin;
  return err;
}

PF_Err PremiereLegacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
  SetRenderStatusText("Premiere", "legacy render");
  // The status is set before validation, so even a rejected call shows "legacy render".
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
  // Without an output record no message can be written, but the same error code is returned.
  if (out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  ShowHostError(in_data, out_data, "%s", "Kalvotype Premiere GPU support requires native xGPUFilterEntry.");
  return PF_Err_BAD_CALLBACK_PARAM;
}
