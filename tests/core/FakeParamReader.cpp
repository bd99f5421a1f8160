/*
 * A test double for parameter reads. Each read logs its operation and id in calls_, then begin
 * decides from failing_ whether the read fails and from silent_ whether it writes its output.
 * Values come from values_, or else from the parameter spec's default. Colours come from colors_
 * before any packed value is unpacked.
 */
#include "FakeParamReader.h"

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"

namespace kalvtest {

// An id missing from values_ falls back to its spec's defaultValue, found through the id's row.
double FakeParamReader::valueOf(KalvParamId id) const {
  const auto it = values_.find(id);
  if (it != values_.end()) return it->second;
  return KalvOfx::FindParamSpec(KalvOfx::RowForParamId(id))->defaultValue;
}

float FakeParamReader::degreesToRadians(double degrees) {
  return static_cast<float>(degrees * (3.14159265358979323846 / 180.0));
}

KalvFloat3_t FakeParamReader::unpack(double packed) {
  const KalvOfx::RgbBytes b = KalvOfx::UnpackRgbDefault(packed);
  // Each byte is scaled to 0..1; for example, 255 becomes 1.0 and 128 about 0.502.
  return KalvFloat3_t{b.r / 255.0f, b.g / 255.0f, b.b / 255.0f};
}

// Every call is logged, even one that then fails. A silent id succeeds but leaves out as the
// caller set it.
bool FakeParamReader::begin(ReadOp op, KalvParamId id, bool& write) {
  calls_.push_back({op, id});
  write = silent_.count(id) == 0;
  return failing_.count(id) == 0;
}

bool FakeParamReader::readSlider(KalvParamId id, float& out) {
  bool write = false;
  if (!begin(ReadOp::Slider, id, write)) return false;
  if (write) out = static_cast<float>(valueOf(id));
  return true;
}

bool FakeParamReader::readInt(KalvParamId id, int& out) {
  bool write = false;
  if (!begin(ReadOp::Int, id, write)) return false;
  if (write) out = static_cast<int>(valueOf(id));
  return true;
}

bool FakeParamReader::readPopup(KalvParamId id, int& out) {
  bool write = false;
  if (!begin(ReadOp::Popup, id, write)) return false;
  if (write) out = static_cast<int>(valueOf(id));
  return true;
}

bool FakeParamReader::readBool(KalvParamId id, int& out) {
  bool write = false;
  if (!begin(ReadOp::Bool, id, write)) return false;
  if (write) out = static_cast<int>(valueOf(id));
  return true;
}

bool FakeParamReader::readAngleRad(KalvParamId id, float& out) {
  bool write = false;
  if (!begin(ReadOp::AngleRad, id, write)) return false;
  if (write) out = degreesToRadians(valueOf(id));
  return true;
}

bool FakeParamReader::readRGB(KalvParamId id, KalvFloat3_t& out) {
  bool write = false;
  if (!begin(ReadOp::RGB, id, write)) return false;
  if (write) {
    const auto it = colors_.find(id);
    // A colour set in colors_ wins over the unpacked default.
    out = it != colors_.end() ? it->second : unpack(valueOf(id));
  }
  return true;
}

float FakeParamReader::frameTimeSeconds() const {
  ++frameTimeCalls;
  calls_.push_back({ReadOp::FrameTime, KalvParamId::brightness});
  return frameTime_;
}

} // namespace kalvtest
