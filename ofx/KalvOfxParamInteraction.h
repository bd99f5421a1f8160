// Reactions to the user's edits: choosers and all-plates controls write other
// parameters, and a hand edit of a parameter a chooser controls returns that
// chooser to its first option. Called from the instance-changed action with
// the instance lock held.
#pragma once

#include <cstdint>

#include "core/KalvParamIds.h"
#include "ofx/KalvOfxInstance.h"

namespace KalvOfx {

// Choices are 1-based here (1 = the first option, "Custom").
bool ApplyPressPresetToOfx(Instance* instance, int presetChoice);
bool ApplyMachineProfileToOfx(Instance* instance, int profileChoice);
// The profile first, then the preset over it.
bool ApplyMachinePlusPresetLayered(Instance* instance, int profileChoice, int presetChoice);
bool ApplyDpiPreset(Instance* instance, int resolutionChoice);
bool ApplyInkKit(Instance* instance, int kitChoice);
bool ApplyShuffle(Instance* instance, double seed);
// Plate 0..3: the plate's chosen palette ink into its ink colour.
void ApplyPlateInkPreset(Instance* instance, int plate);

PresetSlot PresetSlotForOfxParam(uint32_t row);
bool IsPresetControlledParam(uint32_t row);
bool IsMachineProfileControlledParam(uint32_t row);

// The unsigned seed of a shuffle-seed value: truncated toward zero, clamped
// to the int range first (so no conversion is undefined), low 32 bits. NaN
// counts as 0, which means "no shuffle".
int ShuffleSeedAsInt(double seed);

} // namespace KalvOfx
