/*
 * Three setters share one template that copies the host's record of a parameter, lets a lambda
 * store a float, popup item or colour in the copy, marks it changed and writes it back.
 * AngleToFixed serves callers that write angle values in place.
 */
#include "ae/KalvAeParamValues.h"

#include <cmath>

namespace {

// The store lambda edits only the copy. A null array or a null slot at index makes the whole call
// do nothing.
template <class Store>
void SetValue(PF_InData* in_data, PF_ParamDef* params[], int index, const PF_ParamUtilsSuite3* suite, bool updateUi,
              Store store) {
  if (!params || !params[index]) return;
  PF_ParamDef copy = *params[index];
  store(copy);
  // The flag is set after the store, so it travels with the copy. The host redraws the control
  // only when updateUi is true and both suite and in_data are present; otherwise the change sits
  // in the array alone.
  copy.uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
  *params[index] = copy;
  if (updateUi && suite && in_data) suite->PF_UpdateParamUI(in_data->effect_ref, index, &copy);
}

}  // namespace

void SetFloatParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, float value,
                        const PF_ParamUtilsSuite3* suite, bool updateUi) {
  SetValue(in_data, params, index, suite, updateUi, [&](PF_ParamDef& def) { def.u.fs_d.value = value; });
}

void SetPopupParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, int item,
                        const PF_ParamUtilsSuite3* suite, bool updateUi) {
  SetValue(in_data, params, index, suite, updateUi, [&](PF_ParamDef& def) { def.u.pd.value = item; });
}

void SetColorParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, A_u_char red, A_u_char green,
                        A_u_char blue, const PF_ParamUtilsSuite3* suite, bool updateUi) {
  SetValue(in_data, params, index, suite, updateUi, [&](PF_ParamDef& def) {
    // Alpha is always forced opaque; only the three colour channels come from the caller.
    def.u.cd.value.alpha = 255;
    def.u.cd.value.red = red;
    def.u.cd.value.green = green;
    def.u.cd.value.blue = blue;
  });
}

// For example, 45 degrees gives 45 × 65536 = 2949120, and 0.5 degrees gives 32768.
PF_Fixed AngleToFixed(float degrees) { return static_cast<PF_Fixed>(std::lround(double(degrees) * 65536.0)); }
