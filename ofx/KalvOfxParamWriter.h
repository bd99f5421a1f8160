// The OpenFX parameter writer: presets, machine profiles, kits, print
// resolutions and the randomiser write host parameters through it by slot.
#pragma once

#include "core/KalvParamIds.h"
#include "core/KalvParamWriter.h"
#include "ofx/KalvOfxInstance.h"

namespace KalvOfx {

// Built on the stack for one application. Every write is attempted; the
// first failure of the application is logged, later ones are not.
class OfxParamWriter final : public IParamWriter {
public:
  explicit OfxParamWriter(Instance* instance) : instance_(instance) {}

  bool writeSlider(PresetSlot slot, float value) override;
  bool writeInt(PresetSlot slot, int value) override;
  bool writePopup(PresetSlot slot, int value) override;
  bool writeAngle(PresetSlot slot, float degrees) override;
  bool writeColor(PresetSlot slot, int r, int g, int b) override;

  // The catalogue row of a slot; kCatalogRowCount for slots above 87.
  static uint32_t ofxFor(PresetSlot slot);
  // True when the row can be written; otherwise logs (once) and false.
  bool canWrite(const char* kind, PresetSlot slot, uint32_t row);

private:
  template <typename... Values>
  bool write(const char* kind, PresetSlot slot, Values... values);
  void fail(const char* kind, PresetSlot slot, uint32_t row, OfxStatus status, const char* reason);

  Instance* instance_;
  bool loggedFailure_ = false;
};

} // namespace KalvOfx
