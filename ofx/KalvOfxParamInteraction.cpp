/*
 * Turns a chooser's new choice into writes of the parameters it controls, and tells which
 * parameters a preset or machine profile governs. Preset, profile, resolution and ink-kit values
 * go through an OfxParamWriter on the instance into the core appliers. After an ink kit or a
 * shuffle, the affected choosers are set back to their first option directly through the parameter
 * suite. A failed or out-of-range apply returns false and logs one "incomplete" line. Choice 1 of
 * the preset, profile and resolution choosers writes nothing and succeeds.
 */
#include "ofx/KalvOfxParamInteraction.h"

#include <climits>
#include <cmath>

#include "core/KalvInkTables.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvRandomize.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"
#include "ofx/KalvOfxParamWriter.h"

namespace KalvOfx {
namespace {

constexpr CatalogRow kPlateInkChoosers[4] = {CatalogRow::plateInkPreset1, CatalogRow::plateInkPreset2,
                                             CatalogRow::plateInkPreset3, CatalogRow::plateInkPreset4};
constexpr CatalogRow kPlateInks[4] = {CatalogRow::inkC, CatalogRow::inkM, CatalogRow::inkY, CatalogRow::inkK};

// Sets a chooser to its first option directly; logs and false when it cannot.
bool ResetChooserLogged(Instance* instance, CatalogRow row, const char* what) {
  OfxParamHandle param = instance->param(row);
  const ParamSpec* spec = FindParamSpec(row);
  const char* name = spec != nullptr ? spec->name : "<unmapped>";
  if (gParamSuite == nullptr || param == nullptr) {
    RLog("OFX %s failed: param=%s unavailable", what, name);
    return false;
  }
  // The value 0 is the chooser's first option, because OpenFX choices are 0-based.
  const OfxStatus status = gParamSuite->paramSetValue(param, 0);
  if (status != kOfxStatOK) {
    RLog("OFX %s failed: param=%s status=%d", what, name, status);
    return false;
  }
  return true;
}

bool Incomplete(const char* what, int value) {
  RLog("OFX %s incomplete: slot=%d", what, value);
  return false;
}

} // namespace

PresetSlot PresetSlotForOfxParam(uint32_t row) {
  // Rows at or past the catalog size map to no slot, so no integer is ever cast to a CatalogRow
  // that has no entry.
  return row < kCatalogRowCount ? PresetSlotForRow(static_cast<CatalogRow>(row)) : PresetSlot::None;
}

bool IsPresetControlledParam(uint32_t row) {
  const PresetSlot slot = PresetSlotForOfxParam(row);
  return slot != PresetSlot::None && KalvPressPresetControlsSlot(slot);
}

bool IsMachineProfileControlledParam(uint32_t row) {
  return KalvMachineProfileControlsSlot(PresetSlotForOfxParam(row));
}

bool ApplyPressPresetToOfx(Instance* instance, int choice) {
  if (instance == nullptr) return false;
  // Choice 1 writes nothing and succeeds. Choice 0, a negative choice or anything past 29 is
  // logged as incomplete without any write.
  if (choice == 1) return true;
  OfxParamWriter writer(instance);
  if (choice < 2 || choice > 29 || !KalvApplyPresetChoice(writer, choice)) {
    return Incomplete("ApplyPressPresetToOfx", choice);
  }
  return true;
}

bool ApplyMachineProfileToOfx(Instance* instance, int choice) {
  if (instance == nullptr) return false;
  if (choice == 1) return true;
  OfxParamWriter writer(instance);
  if (choice < 2 || choice > 12 || !KalvApplyMachineProfileChoice(writer, choice)) {
    return Incomplete("ApplyMachineProfileToOfx", choice);
  }
  return true;
}

bool ApplyMachinePlusPresetLayered(Instance* instance, int profileChoice, int presetChoice) {
  bool ok = true;
  // Putting the call before "&& ok" means each apply still runs after the one before it failed.
  // The profile goes first, so the preset overwrites any parameter both control. For example,
  // profile 1 with preset 5 applies the preset alone.
  if (profileChoice >= 2 && profileChoice <= 12) ok = ApplyMachineProfileToOfx(instance, profileChoice) && ok;
  if (presetChoice >= 2 && presetChoice <= 29) ok = ApplyPressPresetToOfx(instance, presetChoice) && ok;
  if (!ok) {
    RLog("OFX layered machine/preset apply incomplete: machine=%d preset=%d", profileChoice, presetChoice);
  }
  return ok;
}

bool ApplyDpiPreset(Instance* instance, int choice) {
  if (instance == nullptr) return false;
  if (choice == 1) return true;
  const KalvChoiceLookup<KalvPrintResolution> found = KalvFindPrintResolutionByChoice(choice);
  bool ok = found.found();
  if (ok) {
    OfxParamWriter writer(instance);
    ok = KalvWritePrintResolution(writer, *found.row);
  }
  return ok ? true : Incomplete("ApplyDpiPreset", choice);
}

bool ApplyInkKit(Instance* instance, int kit) {
  if (instance == nullptr) return false;
  const KalvChoiceLookup<KalvInkKit> found = KalvFindInkKitByChoice(kit);
  // An unknown kit starts as a failure, and Custom starts as success with nothing to write. In
  // every case the four plate choosers are still reset below.
  bool ok = found.status == KalvChoiceStatus::Custom;
  if (found.found()) {
    OfxParamWriter writer(instance);
    ok = KalvWriteInkKit(writer, *found.row);
  }
  // Whatever the kit, the plate inks no longer follow their choosers.
  for (CatalogRow chooser : kPlateInkChoosers) ok = ResetChooserLogged(instance, chooser, "ApplyInkKit reset") && ok;
  return ok ? true : Incomplete("ApplyInkKit", kit);
}

int ShuffleSeedAsInt(double seed) {
  if (std::isnan(seed)) return 0;
  // The clamp comes before the cast, so out-of-range values are never converted. For example, 3.9
  // gives 3, -2.5 gives -2 and 1e12 gives INT_MAX.
  if (seed >= double(INT_MAX)) return INT_MAX;
  if (seed <= double(INT_MIN)) return INT_MIN;
  return static_cast<int>(seed);
}

bool ApplyShuffle(Instance* instance, double seed) {
  if (instance == nullptr) return false;
  // A seed such as 0.4 passes this test but truncates to 0, so it is applied as a randomize with
  // seed 0.
  if (seed == 0.0 || std::isnan(seed)) return true;
  const int seedInt = ShuffleSeedAsInt(seed);
  bool ok;
  {
    OfxParamWriter writer(instance);
    ok = ApplyRandomize(writer, static_cast<uint32_t>(seedInt));
  }
  const CatalogRow choosers[] = {CatalogRow::preset,          CatalogRow::machineProfile,  CatalogRow::dpiPreset,
                                 CatalogRow::inkKit,          CatalogRow::plateInkPreset1, CatalogRow::plateInkPreset2,
                                 CatalogRow::plateInkPreset3, CatalogRow::plateInkPreset4};
  // Each chooser is reset even after an earlier reset failed. The result is false if the randomize
  // or any reset failed.
  for (CatalogRow chooser : choosers) ok = ResetChooserLogged(instance, chooser, "ApplyShuffle reset") && ok;
  return ok ? true : Incomplete("ApplyShuffle", seedInt);
}

void ApplyPlateInkPreset(Instance* instance, int plate) {
  if (instance == nullptr || gParamSuite == nullptr || plate < 0 || plate > 3) return;
  OfxParamHandle chooser = instance->param(kPlateInkChoosers[plate]);
  int index = 0;
  if (chooser == nullptr || gParamSuite->paramGetValue(chooser, &index) != kOfxStatOK) return;
  // The chooser's value is 0-based, so 0 is its first option and writes nothing. index + 1 gives
  // the 1-based choice the palette lookup takes; for example, index 3 becomes choice 4.
  if (index < 1 || index > 55) return;
  const KalvChoiceLookup<KalvPaletteInk> ink = KalvFindPaletteInkByChoice(index + 1);
  if (!ink.found()) return;
  if (OfxParamHandle colour = instance->param(kPlateInks[plate])) {
    gParamSuite->paramSetValue(colour, double(ink.row->r), double(ink.row->g), double(ink.row->b));
  }
  // Once the plate's colour has changed, the ink kit and preset choosers go back to their first
  // option.
  if (OfxParamHandle kit = instance->param(CatalogRow::inkKit)) gParamSuite->paramSetValue(kit, 0);
  if (OfxParamHandle preset = instance->param(CatalogRow::preset)) gParamSuite->paramSetValue(preset, 0);
}

} // namespace KalvOfx
