// The instance-changed action: reacts to the user's edit of one parameter,
// then refreshes which parameters are hidden and enabled.
#include <cstring>

#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"
#include "ofx/KalvOfxParamInteraction.h"

namespace KalvOfx {

// Set while this thread reacts to an edit: the host may echo the plug-in's
// own writes back on the writing thread, and those must be ignored.
thread_local bool s_inSupervisedParamWrite = false;

namespace {

// Marks this thread's reaction for its whole scope, whatever leaves it.
class SupervisedWriteScope {
public:
  SupervisedWriteScope() { s_inSupervisedParamWrite = true; }
  // The flag is cleared on normal return and on exception alike, so a throwing reaction does not
  // leave later events on this thread ignored.
  ~SupervisedWriteScope() { s_inSupervisedParamWrite = false; }
  SupervisedWriteScope(const SupervisedWriteScope&) = delete;
  SupervisedWriteScope& operator=(const SupervisedWriteScope&) = delete;
};

const char* ReadString(OfxPropertySetHandle props, const char* name) {
  char* value = nullptr;
  // The result points at the host's own string and is null on any failed read.
  return gPropSuite->propGetString(props, name, 0, &value) == kOfxStatOK ? value : nullptr;
}

// A chooser's 1-based value; 1 when it has no handle or cannot be read.
int ReadChoice(const Instance& instance, CatalogRow row) {
  OfxParamHandle param = instance.param(row);
  int index = 0;
  if (param == nullptr || gParamSuite->paramGetValue(param, &index) != kOfxStatOK) return 1;
  // The host stores chooser indices from 0, so an index of 2 is returned as 3.
  return index + 1;
}

double ReadDouble(const Instance& instance, CatalogRow row) {
  OfxParamHandle param = instance.param(row);
  double value = 0.0;
  if (param == nullptr || gParamSuite->paramGetValue(param, &value) != kOfxStatOK) return 0.0;
  return value;
}

// Written without reading first; the status is not looked at.
void SetCustom(const Instance& instance, CatalogRow chooser) {
  // Index 0 is the Custom entry, the same value ResetIfNotCustom treats as already Custom.
  if (OfxParamHandle param = instance.param(chooser)) gParamSuite->paramSetValue(param, 0);
}

// Read first; written only when the read worked and it is not Custom yet.
void ResetIfNotCustom(const Instance& instance, CatalogRow chooser) {
  OfxParamHandle param = instance.param(chooser);
  int index = 0;
  if (param == nullptr || gParamSuite->paramGetValue(param, &index) != kOfxStatOK || index == 0) return;
  gParamSuite->paramSetValue(param, 0);
}

// Copies an all-plates value to its four per-plate rows.
void CopyToPlates(const Instance& instance, CatalogRow allPlates, const CatalogRow (&plates)[4]) {
  // The all-plates value is read once and written four times. Plate rows without a handle are
  // skipped, and write statuses are not checked.
  const double value = ReadDouble(instance, allPlates);
  for (CatalogRow row : plates) {
    if (OfxParamHandle param = instance.param(row)) gParamSuite->paramSetValue(param, value);
  }
}

uint32_t FindValueRow(const char* name) {
  for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
    // Page rows are skipped, so a group that shares its name with a value row can never match.
    if (kParamSpec[row].kind != ParamKind::Page && std::strcmp(kParamSpec[row].name, name) == 0) return row;
  }
  return kCatalogRowCount;
}

void ResetChoosersAfterHandEdit(const Instance& instance, uint32_t row) {
  // A hand edit may reset both the preset and the machine profile, and at most one of the ink kit
  // or DPI preset, depending on the row's preset slot.
  if (IsPresetControlledParam(row)) ResetIfNotCustom(instance, CatalogRow::preset);
  if (IsMachineProfileControlledParam(row)) ResetIfNotCustom(instance, CatalogRow::machineProfile);
  const uint32_t slot = KalvIndex(PresetSlotForOfxParam(row));
  if ((slot >= 44 && slot <= 47) || slot == 59 || slot == 60) {
    ResetIfNotCustom(instance, CatalogRow::inkKit);
  } else if (slot == 6 || slot == 25 || slot == 57) {
    ResetIfNotCustom(instance, CatalogRow::dpiPreset);
  }
}

void React(Instance& instance, CatalogRow row) {
  // Chooser edits apply their settings. All-plates edits fan out to the four plates and mark
  // choosers Custom: offsets mark both preset and machine profile, while rotation and skew mark
  // only the preset. Any other row resets the choosers that control it.
  switch (row) {
  case CatalogRow::preset:
  case CatalogRow::machineProfile:
    ApplyMachinePlusPresetLayered(&instance, ReadChoice(instance, CatalogRow::machineProfile),
                                  ReadChoice(instance, CatalogRow::preset));
    break;
  case CatalogRow::shuffleSeed:
    ApplyShuffle(&instance, ReadDouble(instance, CatalogRow::shuffleSeed));
    break;
  case CatalogRow::dpiPreset:
    ApplyDpiPreset(&instance, ReadChoice(instance, CatalogRow::dpiPreset));
    break;
  case CatalogRow::inkKit:
    ApplyInkKit(&instance, ReadChoice(instance, CatalogRow::inkKit));
    break;
  case CatalogRow::plateInkPreset1:
  case CatalogRow::plateInkPreset2:
  case CatalogRow::plateInkPreset3:
  case CatalogRow::plateInkPreset4:
    // Converts to a plate index, so plateInkPreset1 gives 0 and each later preset row gives its
    // distance from that row.
    ApplyPlateInkPreset(&instance, int(KalvIndex(row) - KalvIndex(CatalogRow::plateInkPreset1)));
    break;
  case CatalogRow::allPlatesOffsetX:
    CopyToPlates(instance, row, {CatalogRow::offsetCX, CatalogRow::offsetMX, CatalogRow::offsetYX, CatalogRow::offsetKX});
    SetCustom(instance, CatalogRow::preset);
    SetCustom(instance, CatalogRow::machineProfile);
    break;
  case CatalogRow::allPlatesOffsetY:
    CopyToPlates(instance, row, {CatalogRow::offsetCY, CatalogRow::offsetMY, CatalogRow::offsetYY, CatalogRow::offsetKY});
    SetCustom(instance, CatalogRow::preset);
    SetCustom(instance, CatalogRow::machineProfile);
    break;
  case CatalogRow::allPlatesRotation:
    CopyToPlates(instance, row, {CatalogRow::rotC, CatalogRow::rotM, CatalogRow::rotY, CatalogRow::rotK});
    SetCustom(instance, CatalogRow::preset);
    break;
  case CatalogRow::allPlatesSkew:
    CopyToPlates(instance, row, {CatalogRow::skewC, CatalogRow::skewM, CatalogRow::skewY, CatalogRow::skewK});
    SetCustom(instance, CatalogRow::preset);
    break;
  default:
    ResetChoosersAfterHandEdit(instance, KalvIndex(row));
    break;
  }
}

} // namespace

OfxStatus InstanceChangedAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
  if (s_inSupervisedParamWrite) return kOfxStatOK; // our own write, echoed by the host
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  if (inArgs == nullptr) return kOfxStatOK;
  const char* type = ReadString(inArgs, kOfxPropType);
  const char* name = ReadString(inArgs, kOfxPropName);
  const char* reason = ReadString(inArgs, kOfxPropChangeReason);
  // Edits to renderStatus are ignored, as are events lacking a type or a name.
  if (type == nullptr || name == nullptr || std::strcmp(name, "renderStatus") == 0) return kOfxStatOK;
  // A missing reason is treated as a user edit, and any other stated reason is ignored.
  if (reason != nullptr && std::strcmp(reason, kOfxChangeUserEdited) != 0) return kOfxStatOK;

  InstanceRef instance = AcquireInstance(effect);
  if (!instance) return kOfxStatOK;
  // The lock is held through both React and the refresh. Checking destroying under it keeps a
  // destroyed instance from being written.
  std::lock_guard<std::mutex> guard(instance->lock);
  if (instance->destroying) return kOfxStatOK;
  const uint32_t row = FindValueRow(name);
  if (row >= kCatalogRowCount) return kOfxStatOK;

  // Opened only after every early return, so the thread-local flag covers exactly the writes made
  // by React and RefreshParamEnabledState.
  SupervisedWriteScope supervised;
  React(*instance, static_cast<CatalogRow>(row));
  RefreshParamEnabledState(instance.get());
  return kOfxStatOK;
}

} // namespace KalvOfx
