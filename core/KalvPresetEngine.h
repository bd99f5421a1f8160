#pragma once
// Writes press presets and machine profiles into a host through IParamWriter.
// Every write is attempted even after one fails; each apply returns the AND of
// its writes so the host can report an incomplete apply.

#include "core/KalvChoiceLookup.h"
#include "core/KalvParamWriter.h"
#include "core/KalvPresetSpec.h"

// Sixteen writeSlider calls to slots 27..42, in member order.
bool KalvWriteRegistrationFields(IParamWriter& writer, const KalvRegistrationWriteSpec& reg);

// 85 writes; screenType last. Never writes drumAnimSpeed, showThrough or paperType.
bool ApplyPresetSpec(IParamWriter& writer, const PresetSpec& preset);

// 47 writes in member order (the ink translucency four times).
bool ApplyMachineProfileSpec(IParamWriter& writer, const MachineProfileSpec& profile);

// True for the slots a press preset writes, so a hand edit of one of them can
// return the preset chooser to "Custom". False for drumAnimSpeed (26),
// showThrough (64), paperType (87) and anything outside 0..87.
bool KalvPressPresetControlsSlot(PresetSlot slot);

// True for the slots a machine profile writes (screen, dot, separation, ink
// physics, halo, registration, roller, ghost, reticulation and paper
// structure), so a hand edit of one of them can return the profile chooser
// to "Custom". False for every other slot and anything outside 0..87.
bool KalvMachineProfileControlsSlot(PresetSlot slot);

// Chooser value (1-based) to table row, for the "Press Preset" and
// "Machine Profile" choosers.
KalvChoiceLookup<PresetSpec> KalvFindPresetByChoice(int choice);
KalvChoiceLookup<MachineProfileSpec> KalvFindMachineProfileByChoice(int choice);

// Lookup plus apply, as both hosts do it: Custom writes nothing and succeeds,
// a value with no row writes nothing and fails.
bool KalvApplyPresetChoice(IParamWriter& writer, int choice);
bool KalvApplyMachineProfileChoice(IParamWriter& writer, int choice);
