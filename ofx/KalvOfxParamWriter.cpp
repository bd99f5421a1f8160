/*
 * Writes core preset values into the instance's OpenFX parameters. Each slot maps to a catalog
 * row, the row and its handle are checked, and the converted value goes to paramSetValue. Only a
 * writer's first failure is logged, while every write still reports its own result.
 */
#include "ofx/KalvOfxParamWriter.h"

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {

uint32_t OfxParamWriter::ofxFor(PresetSlot slot) { return KalvIndex(RowForPresetSlot(slot)); }

void OfxParamWriter::fail(const char* kind, PresetSlot slot, uint32_t row, OfxStatus status, const char* reason) {
  // Later failures of the same writer log nothing; their callers still get false.
  if (loggedFailure_) return;
  loggedFailure_ = true;
  const char* name = row < kCatalogRowCount ? kParamSpec[row].name : "<unmapped>";
  RLog("OFX param write failed: kind=%s slot=%d param=%s status=%d reason=%s", kind, static_cast<int>(KalvIndex(slot)),
       name, status, reason);
}

bool OfxParamWriter::canWrite(const char* kind, PresetSlot slot, uint32_t row) {
  if (row >= kCatalogRowCount) {
    fail(kind, slot, row, kOfxStatErrBadHandle, "unmapped PresetSlot");
    return false;
  }
  if (gParamSuite == nullptr) {
    fail(kind, slot, row, kOfxStatFailed, "parameter suite unavailable");
    return false;
  }
  if (instance_ != nullptr && instance_->params[row] != nullptr) return true;
  fail(kind, slot, row, kOfxStatErrBadHandle, "parameter handle unavailable");
  return false;
}

template <typename... Values>
bool OfxParamWriter::write(const char* kind, PresetSlot slot, Values... values) {
  const uint32_t row = ofxFor(slot);
  if (!canWrite(kind, slot, row)) return false;
  // The values pass through with the types the callers chose: one double for sliders and angles,
  // one int for ints and popups, and three doubles for colours.
  const OfxStatus status = gParamSuite->paramSetValue(instance_->params[row], values...);
  if (status == kOfxStatOK) return true;
  fail(kind, slot, row, status, "paramSetValue");
  return false;
}

bool OfxParamWriter::writeSlider(PresetSlot slot, float value) { return write("slider", slot, double(value)); }

bool OfxParamWriter::writeInt(PresetSlot slot, int value) { return write("int", slot, value); }

// Choices are 0-based indices on the OpenFX side.
bool OfxParamWriter::writePopup(PresetSlot slot, int value) { return write("popup", slot, value - 1); }

// Angle parameters are in degrees, as the value comes.
bool OfxParamWriter::writeAngle(PresetSlot slot, float degrees) { return write("angle", slot, double(degrees)); }

bool OfxParamWriter::writeColor(PresetSlot slot, int r, int g, int b) {
  // Components on a 0 to 255 scale become fractions; for example, 255 gives 1.0 and 128 gives
  // about 0.502.
  return write("color", slot, r / 255.0, g / 255.0, b / 255.0);
}

} // namespace KalvOfx
