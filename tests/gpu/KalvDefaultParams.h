// A parameter block with every parameter at its catalogue default, built by
// the core's block builder, for tests that need realistic pass values.
#pragma once

#include <cmath>
#include <map>
#include <string>

#include "core/IKalvParamReader.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"

namespace kalvtest {

class DefaultParamReader : public IKalvParamReader {
 public:
  // overrides: catalogue name -> value in catalogue units (degrees, 0..100 ...).
  explicit DefaultParamReader(std::map<std::string, double> overrides = {})
      : overrides_(std::move(overrides)) {}

  bool readSlider(KalvParamId id, float& out) override { return Read(id, &out); }
  bool readInt(KalvParamId id, int& out) override { return ReadInt(id, &out); }
  bool readPopup(KalvParamId id, int& out) override { return ReadInt(id, &out); }
  bool readBool(KalvParamId id, int& out) override { return ReadInt(id, &out); }
  bool readAngleRad(KalvParamId id, float& out) override {
    float degrees = 0.0f;
    if (!Read(id, &degrees)) return false;
    out = degrees * 0.017453292519943295f;
    return true;
  }
  bool readRGB(KalvParamId id, KalvFloat3_t& out) override {
    const KalvOfx::ParamSpec* spec = Spec(id);
    if (spec == nullptr) return false;
    const KalvOfx::RgbBytes rgb = KalvOfx::UnpackRgbDefault(Value(*spec));
    out = KalvFloat3_t{rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f};
    return true;
  }
  float frameTimeSeconds() const override { return 0.0f; }

 private:
  static const KalvOfx::ParamSpec* Spec(KalvParamId id) {
    return KalvOfx::FindParamSpec(KalvOfx::RowForParamId(id));
  }
  double Value(const KalvOfx::ParamSpec& spec) const {
    auto it = overrides_.find(spec.name);
    return it != overrides_.end() ? it->second : spec.defaultValue;
  }
  bool Read(KalvParamId id, float* out) const {
    const KalvOfx::ParamSpec* spec = Spec(id);
    if (spec == nullptr) return false;
    *out = static_cast<float>(Value(*spec));
    return true;
  }
  bool ReadInt(KalvParamId id, int* out) const {
    const KalvOfx::ParamSpec* spec = Spec(id);
    if (spec == nullptr) return false;
    *out = static_cast<int>(std::lround(Value(*spec)));
    return true;
  }
  std::map<std::string, double> overrides_;
};

// Whole-frame geometry by default; pitches equal the width.
inline KalvImageLayout WholeFrameLayout(int width, int height, int pixelLayout = 1) {
  KalvImageLayout layout{};
  layout.width = width;
  layout.height = height;
  layout.pixelLayout = pixelLayout;
  layout.srcPitch = width;
  layout.dstPitch = width;
  layout.fullWidth = width;
  layout.fullHeight = height;
  return layout;
}

// The first override that names no catalogue parameter, or "" when all do.
inline std::string UnknownOverride(const std::map<std::string, double>& overrides) {
  for (const auto& entry : overrides)
    if (KalvOfx::FindParamSpec(entry.first.c_str()) == nullptr) return entry.first;
  return "";
}

// False when an override names no catalogue parameter: a misspelt name would
// otherwise leave that parameter at its default and the case would silently
// test something else.
inline bool DefaultParams(const KalvImageLayout& layout, KalvotypeKernelParams_t* out,
                          std::map<std::string, double> overrides = {}) {
  if (!UnknownOverride(overrides).empty()) return false;
  DefaultParamReader reader(std::move(overrides));
  return KalvBuildKernelParams(reader, layout, out);
}

}  // namespace kalvtest
