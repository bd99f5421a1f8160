/*
 * Serves each parameter at the default stored in its catalogue row. Every read maps the id to a
 * row, looks up that row's spec and converts the stored double to the caller's type. When the id
 * has no spec it returns false and leaves out untouched.
 */
#include "KalvCatalogDefaultsReader.h"

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"

namespace {

// The default of an id's row; false for ids without a row.
bool DefaultOf(KalvParamId id, double& value) {
  const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(KalvOfx::RowForParamId(id));
  if (spec == nullptr) return false;
  value = spec->defaultValue;
  return true;
}

bool ReadInteger(KalvParamId id, int& out) {
  double v = 0.0;
  if (!DefaultOf(id, v)) return false;
  // static_cast truncates toward zero, so a stored 2.9 would read as 2; int, popup and bool reads
  // all share this path.
  out = static_cast<int>(v);
  return true;
}

} // namespace

bool KalvCatalogDefaultsReader::readSlider(KalvParamId id, float& out) {
  double v = 0.0;
  if (!DefaultOf(id, v)) return false;
  out = static_cast<float>(v);
  return true;
}

bool KalvCatalogDefaultsReader::readInt(KalvParamId id, int& out) { return ReadInteger(id, out); }
bool KalvCatalogDefaultsReader::readPopup(KalvParamId id, int& out) { return ReadInteger(id, out); }
bool KalvCatalogDefaultsReader::readBool(KalvParamId id, int& out) { return ReadInteger(id, out); }

bool KalvCatalogDefaultsReader::readAngleRad(KalvParamId id, float& out) {
  double degrees = 0.0;
  if (!DefaultOf(id, degrees)) return false;
  // The stored value is taken as degrees: 90 becomes about 1.5707964 radians.
  out = static_cast<float>(degrees * (3.14159265358979323846 / 180.0));
  return true;
}

bool KalvCatalogDefaultsReader::readRGB(KalvParamId id, KalvFloat3_t& out) {
  double packed = 0.0;
  if (!DefaultOf(id, packed)) return false;
  const KalvOfx::RgbBytes c = KalvOfx::UnpackRgbDefault(packed);
  // Each byte maps onto 0..1: 255 gives 1.0 and 128 about 0.502.
  out = KalvFloat3_t{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
  return true;
}
