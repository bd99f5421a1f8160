// What an edit of a supervised parameter stands for: a shuffle, a machine
// profile and press preset, a print resolution, a spot-ink kit, a palette ink
// for one plate, or one registration value for all four plates.
#include <cmath>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeParamTable.h"
#include "ae/KalvAeParamValues.h"
#include "ae/KalvAegpSuites.h"
#include "ae/KalvDiagLog.h"
#include "core/KalvInkTables.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvRandomize.h"

namespace {

// Host indices of the choosers and of what they drive.
enum : int {
  // These indices match the parameter table. The per-plate runs are consecutive, so plate n (0..3)
  // is the run's base + n.
  kShuffleSeed = 1,
  kPressPreset = 2,
  kMachineProfile = 29,
  kPrintResolution = 30,
  kSpotInkKit = 33,
  kFirstPlateInk = 52,     // Cyan Ink .. Black Ink: 52..55
  kFirstPlateChooser = 56, // Plate 1..4 Ink: 56..59
  // Each of the four all-plates sliders copies its value into one run of four per-plate
  // parameters; the targets are listed in UserChangedParam.
  kAllPlatesOffsetX = 98,
  kAllPlatesOffsetY = 99,
  kAllPlatesRotation = 100,
  kAllPlatesSkew = 101,
};

// The core's writer over this host's parameter array.
class AeParamWriter : public IParamWriter {
 public:
  // Writes go through the host's array with updateUi false. Values land in params flagged as
  // changed, and no UI refresh is made per parameter.
  AeParamWriter(PF_InData* in_data, PF_ParamDef** params, const PF_ParamUtilsSuite3* suite)
      : in_data_(in_data), params_(params), suite_(suite) {}

  bool writeSlider(PresetSlot slot, float value) override {
    const int index = Target(slot);
    if (index < 0) return false;
    SetFloatParamValue(in_data_, params_, index, value, suite_, false);
    return true;
  }
  bool writeInt(PresetSlot slot, int value) override {
    // Active Plates and Impressions are float sliders in this host.
    return writeSlider(slot, static_cast<float>(value));
  }
  bool writePopup(PresetSlot slot, int value) override {
    const int index = Target(slot);
    if (index < 0) return false;
    SetPopupParamValue(in_data_, params_, index, value, suite_, false);
    return true;
  }
  // Angles are written in place rather than through a copy, in 16.16 form: 30 degrees becomes 30 ×
  // 65536 = 1966080.
  bool writeAngle(PresetSlot slot, float degrees) override {
    const int index = Target(slot);
    if (index < 0) return false;
    params_[index]->u.ad.value = AngleToFixed(degrees);
    params_[index]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    return true;
  }
  bool writeColor(PresetSlot slot, int r, int g, int b) override {
    const int index = Target(slot);
    if (index < 0) return false;
    SetColorParamValue(in_data_, params_, index, A_u_char(r), A_u_char(g), A_u_char(b), suite_, false);
    return true;
  }

 private:
  // The slot's host index when everything needed to write it is there, else -1.
  int Target(PresetSlot slot) const {
    // A slot outside 0..87 maps to −1 and fails the index < 1 test, as does a missing array, slot
    // or suite. The write then returns false, which the core reports as an incomplete apply.
    const int index = PresetSlotToAeParamIndex(int32_t(KalvIndex(slot)));
    if (index < 1 || !in_data_ || !params_ || !params_[index] || !suite_) return -1;
    return index;
  }

  PF_InData* in_data_;
  PF_ParamDef** params_;
  const PF_ParamUtilsSuite3* suite_;
};

// Set while a profile and preset are being written on this thread; cleared on
// every exit, exceptions included.
thread_local bool tApplyingLook = false;

// Only the outermost guard on a thread owns the flag. A nested guard finds it set, reports not
// entered, and leaves the flag alone when destroyed.
class ReentryGuard {
 public:
  ReentryGuard() : entered_(!tApplyingLook) {
    if (entered_) tApplyingLook = true;
  }
  ~ReentryGuard() {
    if (entered_) tApplyingLook = false;
  }
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

struct Command {
  PF_InData* in;
  PF_OutData* out;
  PF_ParamDef** params;
  const PF_ParamUtilsSuite3* suite;

  // An empty slot reads 0.
  int Popup(int index) const { return params[index] ? int(params[index]->u.pd.value) : 0; }
  void ForceRerender() const { out->out_flags |= PF_OutFlag_FORCE_RERENDER; }
  void SetPopup(int index, int item) const { SetPopupParamValue(in, params, index, item, suite, false); }
  // Item 1 is written only when the popup shows another item, so a chooser already at item 1 is
  // not marked changed.
  void ResetToFirst(int index) const {
    if (Popup(index) != 1) SetPopup(index, 1);
  }
};

// The slider value as a seed: clamped to the unsigned 32-bit range first (NaN
// reads 0), so the conversion is always defined.
uint32_t SeedOf(double value) {
  // NaN and values ≤ 0 fail value > 0 and give 0. 5e9 clamps to 4294967295, and 12.7 truncates to
  // 12.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

void ApplyShuffle(const Command& c) {
  const uint32_t seed = SeedOf(c.params[kShuffleSeed] ? c.params[kShuffleSeed]->u.fs_d.value : 0.0);
  // Seed 0 means no shuffle: nothing is written and no re-render is forced.
  if (seed == 0) return;
  AeParamWriter writer(c.in, c.params, c.suite);
  const bool complete = ApplyRandomize(writer, seed);
  // Whatever the randomizer wrote, all eight choosers are then set to item 1 through SetPopup, so
  // they are marked changed even when they were already at 1.
  for (int index : {int(kPressPreset), int(kMachineProfile), int(kPrintResolution), int(kSpotInkKit), int(kFirstPlateChooser),
                    kFirstPlateChooser + 1, kFirstPlateChooser + 2, kFirstPlateChooser + 3})
    c.SetPopup(index, 1);
  // An incomplete shuffle is only logged; the re-render is forced either way.
  if (!complete) DiagLog("RandomizeAll incomplete: seed=%u", seed);
  c.ForceRerender();
}

// Both the press preset and the machine profile popups lead here, and both are applied each time:
// the profile first, then the preset. Where both write the same slot, the preset's value stands.
void ApplyMachineProfileAndPreset(const Command& c) {
  ReentryGuard guard;
  // A nested call on the same thread returns at once instead of applying the look again.
  if (!guard.entered()) return;
  AeParamWriter writer(c.in, c.params, c.suite);
  const int machine = c.Popup(kMachineProfile);
  const KalvChoiceLookup<MachineProfileSpec> profile = KalvFindMachineProfileByChoice(machine);
  // A choice with no profile row writes nothing and forces no re-render for this half.
  if (profile.found()) {
    if (!ApplyMachineProfileSpec(writer, *profile.row)) DiagLog("ApplyMachineProfile incomplete: machine=%d", machine);
    c.ForceRerender();
  }
  const int presetItem = c.Popup(kPressPreset);
  const KalvChoiceLookup<PresetSpec> preset = KalvFindPresetByChoice(presetItem);
  if (preset.found()) {
    if (!ApplyPresetSpec(writer, *preset.row)) DiagLog("ApplyPreset incomplete: preset=%d", presetItem);
    c.ForceRerender();
  }
}

void ApplyPrintResolution(const Command& c) {
  const int item = c.Popup(kPrintResolution);
  const KalvChoiceLookup<KalvPrintResolution> resolution = KalvFindPrintResolutionByChoice(item);
  if (!resolution.found()) return;
  AeParamWriter writer(c.in, c.params, c.suite);
  if (!KalvWritePrintResolution(writer, *resolution.row)) DiagLog("ApplyDpiPreset incomplete: preset=%d", item);
  c.ForceRerender();
}

void ApplyInkKit(const Command& c) {
  const int item = c.Popup(kSpotInkKit);
  const KalvChoiceLookup<KalvInkKit> kit = KalvFindInkKitByChoice(item);
  if (!kit.found()) return;
  AeParamWriter writer(c.in, c.params, c.suite);
  const bool complete = KalvWriteInkKit(writer, *kit.row);
  // The kit has just written the plate inks, so the four per-plate ink choosers are set back to
  // item 1.
  for (int n = 0; n < 4; ++n) c.SetPopup(kFirstPlateChooser + n, 1);
  if (!complete) DiagLog("ApplyInkKit incomplete: kit=%d", item);
  c.ForceRerender();
}

// plate is 0..3. The chosen palette ink's channels go through KalvPaletteChannelToByte into that
// plate's colour, with a UI refresh. The ink kit and press preset choosers then go back to item 1.
// A choice with no palette row changes nothing but still forces a re-render.
void ApplyPlateInkChoice(const Command& c, int plate) {
  const KalvChoiceLookup<KalvPaletteInk> ink = KalvFindPaletteInkByChoice(c.Popup(kFirstPlateChooser + plate));
  if (ink.found()) {
    SetColorParamValue(c.in, c.params, kFirstPlateInk + plate, A_u_char(KalvPaletteChannelToByte(ink.row->r)),
                       A_u_char(KalvPaletteChannelToByte(ink.row->g)), A_u_char(KalvPaletteChannelToByte(ink.row->b)),
                       c.suite, true);
    c.ResetToFirst(kSpotInkKit);
    c.ResetToFirst(kPressPreset);
  }
  c.ForceRerender();
}

// The edited slider's value is copied into all four per-plate parameters. The press preset is
// always reset to item 1; the machine profile is reset only when resetMachine is true, which is
// the case for the X and Y offsets.
void ApplyAllPlates(const Command& c, int changed, const int (&targets)[4], bool resetMachine) {
  const float value = c.params[changed] ? static_cast<float>(c.params[changed]->u.fs_d.value) : 0.0f;
  for (int target : targets) SetFloatParamValue(c.in, c.params, target, value, c.suite, false);
  c.ResetToFirst(kPressPreset);
  if (resetMachine) c.ResetToFirst(kMachineProfile);
  c.ForceRerender();
}

}  // namespace

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra) {
  if (!in_data || !out_data || !params || !extra) return PF_Err_BAD_CALLBACK_PARAM;
  const int index = extra->param_index;
  // Any other supervised edit returns here without acquiring suites.
  const bool handled = index == kShuffleSeed || index == kPressPreset || index == kMachineProfile ||
                       index == kPrintResolution || index == kSpotInkKit ||
                       (index >= kFirstPlateChooser && index < kFirstPlateChooser + 4) ||
                       (index >= kAllPlatesOffsetX && index <= kAllPlatesSkew);
  if (!handled) return PF_Err_NONE;
  KalvAegpSuites suites(in_data->pica_basicP);
  // The suite pointer stays valid while suites lives, and suites lives through the whole dispatch.
  const Command c{in_data, out_data, params, &suites.ParamUtils3()};
  switch (index) {
    case kShuffleSeed: ApplyShuffle(c); break;
    case kPressPreset:
    case kMachineProfile: ApplyMachineProfileAndPreset(c); break;
    case kPrintResolution: ApplyPrintResolution(c); break;
    case kSpotInkKit: ApplyInkKit(c); break;
    case kAllPlatesOffsetX: ApplyAllPlates(c, index, {102, 104, 106, 108}, true); break;
    case kAllPlatesOffsetY: ApplyAllPlates(c, index, {103, 105, 107, 109}, true); break;
    case kAllPlatesRotation: ApplyAllPlates(c, index, {110, 111, 112, 113}, false); break;
    case kAllPlatesSkew: ApplyAllPlates(c, index, {114, 115, 116, 117}, false); break;
    // Only the four plate choosers reach default, so index − 56 is 0..3. For example, index 58
    // gives plate 2 and writes the colour at index 54.
    default: ApplyPlateInkChoice(c, index - kFirstPlateChooser); break;
  }
  return PF_Err_NONE;
}
