// The parameter UI: the render-status line in the name of parameter 4, the
// retired parameters hidden, dependent controls enabled or disabled by the UI
// dependency rules.
#include <cstdio>
#include <cstring>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeParamTable.h"
#include "ae/KalvAeUiRules.h"
#include "ae/KalvAegpPluginId.h"
#include "ae/KalvAegpSuites.h"
#include "ae/KalvAeStrings.h"
#include "ae/KalvRenderStatus.h"
#include "core/KalvUiRules.h"

namespace {

// Parameter 4 carries the status line and is kept disabled. Parameter 33 is enabled after the
// dependency rules run.
constexpr int kRenderStatusParam = 4;
constexpr int kSpotInkKitParam = 33;

// Writes a changed copy of a parameter's record back and lets the host redraw it.
void WriteBackAndUpdate(PF_InData* in_data, PF_ParamDef* params[], int index, const PF_ParamDef& copy,
                        const PF_ParamUtilsSuite3& suite) {
  *params[index] = copy;
  suite.PF_UpdateParamUI(in_data->effect_ref, index, &copy);
}

// The host is touched only when the flag's state actually changes, so repeated UI updates cause no
// redraws for parameters already right. A null slot is skipped.
void SetUiFlag(PF_InData* in_data, PF_ParamDef* params[], int index, A_long flag, bool on,
               const PF_ParamUtilsSuite3& suite) {
  if (!params[index]) return;
  if (((params[index]->ui_flags & flag) != 0) == on) return;
  PF_ParamDef copy = *params[index];
  copy.ui_flags = on ? (copy.ui_flags | flag) : (copy.ui_flags & ~flag);
  WriteBackAndUpdate(in_data, params, index, copy, suite);
}

void SetParamEnabled(PF_InData* in_data, PF_ParamDef* params[], int index, bool enabled,
                     const PF_ParamUtilsSuite3& suite) {
  // The rules speak of enabling and the host flag of disabling, hence the negation.
  SetUiFlag(in_data, params, index, PF_PUI_DISABLED, !enabled, suite);
}

// The status text is cut to the size of the name field. The record is written back only when the
// whole field differs, so an unchanged status costs no UI update.
void ShowRenderStatus(PF_InData* in_data, PF_ParamDef* params[], const PF_ParamUtilsSuite3& suite) {
  if (!params[kRenderStatusParam]) return;
  char name[sizeof params[kRenderStatusParam]->name];
  std::memset(name, 0, sizeof name);  // zero-filled, so the 32-byte compare sees no stale bytes
  const char* status = GetRenderStatusText();
  std::snprintf(name, sizeof name, "%s", status ? status : "");
  if (std::memcmp(name, params[kRenderStatusParam]->name, sizeof name) == 0) return;
  PF_ParamDef copy = *params[kRenderStatusParam];
  std::memcpy(copy.name, name, sizeof name);
  WriteBackAndUpdate(in_data, params, kRenderStatusParam, copy, suite);
}

// Reads the rule drivers from the parameter array; a driver the host does not
// show reads 0.
class ParamArrayValues : public IKalvUiValueSource {
 public:
  explicit ParamArrayValues(PF_ParamDef** params) : params_(params) {}
  int32_t choiceValue(KalvUiTarget driver) override {
    const PF_ParamDef* def = Driver(driver);
    return def ? def->u.pd.value : 0;
  }
  double numericValue(KalvUiTarget driver) override {
    const PF_ParamDef* def = Driver(driver);
    return def ? def->u.fs_d.value : 0.0;
  }

 private:
  // A target with no host parameter maps to 0 and reads as absent, so the value sources return 0
  // for it.
  const PF_ParamDef* Driver(KalvUiTarget driver) const {
    const int index = UiTargetToAeParamIndex(int(KalvIndex(driver)));
    return index >= 1 ? params_[index] : nullptr;
  }
  PF_ParamDef** params_;
};

// Each rule sets the disabled flag on all of its targets: a rule that holds disables them, and one
// that does not enables them. When two rules share a target, the later rule in
// KALV_UI_DEPENDENCY_RULES decides.
void ApplyDependencyRules(PF_InData* in_data, PF_ParamDef* params[], const PF_ParamUtilsSuite3& suite) {
  ParamArrayValues values(params);
  for (const KalvUiDependencyRule& rule : KALV_UI_DEPENDENCY_RULES) {
    const bool holds = KalvUiRuleHolds(rule, values);
    for (uint32_t t = 0; t < rule.targetCount; ++t) {
      const int index = UiTargetToAeParamIndex(int(KalvIndex(rule.targets[t])));
      if (index >= 1) SetUiFlag(in_data, params, index, PF_PUI_DISABLED, holds, suite);
    }
  }
}

}  // namespace

// Index 4 lies between the retired runs but is not retired; it is the status line.
bool IsRetiredParam(int index) { return index == 3 || (index >= 5 && index <= 16) || index == 142 || index == 160; }

// Targets map in runs. Target 2 gives 45 + 2 = 47, and target 31 gives 19 + (31 − 29) = 21.
// Targets outside 0..38, and 15/16 apart from their own cases, resolve through the switch;
// anything else gives 0, which callers treat as no parameter.
int UiTargetToAeParamIndex(int target) {
  if (target >= 0 && target <= 5) return 45 + target;
  if (target >= 6 && target <= 9) return 56 + (target - 6);
  if (target >= 10 && target <= 14) return 62 + (target - 10);
  if (target >= 17 && target <= 19) return 134 + (target - 17);
  if (target >= 29 && target <= 31) return 19 + (target - 29);
  if (target >= 32 && target <= 36) return 149 + (target - 32);
  switch (target) {
    case 15: return 69;
    case 16: return 70;
    case 20: return 140;
    case 21: return 141;
    case 22: return 131;
    case 23: return 132;
    case 24: return 128;
    case 25: return 129;
    case 26: return 139;
    case 27: return 137;
    case 28: return 138;
    case 37: return 143;
    case 38: return 144;
    default: return 0;
  }
}

// Retired indices are tested first and so take precedence over the shown ranges. An index in
// neither list is Keep, and its hidden flag stays as the host has it.
AeVisibility AeParamVisibility(int index) {
  if (IsRetiredParam(index)) return AeVisibility::Hide;
  static constexpr int kShown[][2] = {{22, 26},  {34, 34},   {39, 39},   {41, 42},   {60, 74},
                                      {80, 84},  {86, 95},   {101, 117}, {122, 125}, {128, 129},
                                      {132, 133}, {135, 141}, {143, 146}, {148, 153}, {156, 156},
                                      {158, 158}, {161, 161}};
  for (const auto& range : kShown)
    if (index >= range[0] && index <= range[1]) return AeVisibility::Show;
  return AeVisibility::Keep;
}

// Without an effect reference there is nothing to address, so the call reports success and does
// nothing.
PF_Err SetAeParamHidden(PF_InData* in_data, KalvAegpSuites& suites, int index, bool hidden) {
  if (!in_data || !in_data->effect_ref) return PF_Err_NONE;
  // If no id has been stored yet, one is registered now and stored for later calls. A registration
  // error is returned before any handle is made.
  if (GetAegpPluginId() == 0) {
    AEGP_PluginID id = 0;
    if (A_Err err = suites.Utility7().AEGP_RegisterWithAEGP(nullptr, GetTableString(kKalvStrName), &id)) return err;
    SetAegpPluginId(id);
  }
  const AEGP_PluginID id = GetAegpPluginId();
  // Every suite first: a missing one throws before any handle exists.
  const AEGP_PFInterfaceSuite1& pfInterface = suites.PFInterface1();
  const AEGP_StreamSuite11& streamSuite = suites.Stream11();
  const AEGP_DynamicStreamSuite5& dynamicStream = suites.DynamicStream5();
  const AEGP_EffectSuite5& effectSuite = suites.Effect5();

  AEGP_EffectRefH effect = nullptr;
  AEGP_StreamRefH stream = nullptr;
  // Each step runs only if every earlier one succeeded.
  A_Err err = pfInterface.AEGP_GetNewEffectForEffect(id, in_data->effect_ref, &effect);
  if (!err) err = streamSuite.AEGP_GetNewEffectStreamByIndex(id, effect, index, &stream);
  if (!err) {
    AEGP_DynStreamFlags flags = 0;
    err = dynamicStream.AEGP_GetDynamicStreamFlags(stream, &flags);
    // The flag is written only when its current state differs from hidden, so a stream already in
    // the right state is not written.
    if (!err && ((flags & AEGP_DynStreamFlag_HIDDEN) != 0) != hidden)
      err = dynamicStream.AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, hidden);
  }
  // Handles are disposed in reverse order of creation, even after a failure. A dispose error is
  // returned only when no earlier error occurred, so the first error wins.
  if (stream) {
    const A_Err disposed = streamSuite.AEGP_DisposeStream(stream);
    if (!err) err = disposed;
  }
  if (effect) {
    const A_Err disposed = effectSuite.AEGP_DisposeEffect(effect);
    if (!err) err = disposed;
  }
  return err;
}

void UpdateAeParamVisibility(PF_InData* in_data, PF_ParamDef* params[], KalvAegpSuites& suites) {
  // For Premiere the caller uses the PF_PUI_INVISIBLE UI flag instead, so this AEGP path returns
  // at once.
  if (!in_data || !params || IsPremiere(in_data)) return;
  for (int index = 1; index <= kAeLastParamIndex; ++index) {
    const AeVisibility visibility = AeParamVisibility(index);
    // A failed AEGP call leaves this parameter as it was; the next one is tried.
    if (visibility != AeVisibility::Keep) SetAeParamHidden(in_data, suites, index, visibility == AeVisibility::Hide);
  }
}

// The steps run in order: the status line, then visibility, then the dependency rules, and
// parameter 33 is enabled last, so no rule leaves it disabled.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
  if (!in_data || !out_data || !params) return PF_Err_BAD_CALLBACK_PARAM;
  // Constructing suites throws when pica_basicP is null, and ParamUtils3 throws 516 when the suite
  // is missing. Both throws leave this function.
  KalvAegpSuites suites(in_data->pica_basicP);
  const PF_ParamUtilsSuite3& paramUtils = suites.ParamUtils3();

  ShowRenderStatus(in_data, params, paramUtils);
  SetParamEnabled(in_data, params, kRenderStatusParam, false, paramUtils);
  if (IsPremiere(in_data)) {
    // Retired parameters get the invisible flag and every other parameter has it cleared, so a
    // parameter hidden earlier is shown again.
    for (int index = 1; index <= kAeLastParamIndex; ++index)
      SetUiFlag(in_data, params, index, PF_PUI_INVISIBLE, IsRetiredParam(index), paramUtils);
  } else {
    UpdateAeParamVisibility(in_data, params, suites);
  }
  ApplyDependencyRules(in_data, params, paramUtils);
  SetParamEnabled(in_data, params, kSpotInkKitParam, true, paramUtils);
  return PF_Err_NONE;
}
