#pragma once
// The host-neutral way to set parameters. Presets, machine profiles, ink kits,
// print resolutions and the randomiser address every parameter by PresetSlot
// and never see how a host stores it; each host supplies one implementation.

#include "core/KalvParamIds.h"

class IParamWriter {
 public:
  virtual ~IParamWriter() = default;

  // Each operation returns true when the host accepted the value; false for
  // an unmapped slot, a missing parameter or a host refusal. Callers keep
  // going after a false result and report the AND of all results.

  // A double (or integer-valued) slider, in catalogue units.
  virtual bool writeSlider(PresetSlot slot, float value) = 0;
  // An integer slider.
  virtual bool writeInt(PresetSlot slot, int value) = 0;
  // A choice; the value is the 1-based option number.
  virtual bool writePopup(PresetSlot slot, int value) = 0;
  // An angle control, in degrees.
  virtual bool writeAngle(PresetSlot slot, float degrees) = 0;
  // A colour, channels 0..255.
  virtual bool writeColor(PresetSlot slot, int r, int g, int b) = 0;
};
