// A reader that serves every parameter at its catalogue default, as a freshly
// applied effect would show it.
#pragma once

#include "core/IKalvParamReader.h"

class KalvCatalogDefaultsReader : public IKalvParamReader {
public:
  explicit KalvCatalogDefaultsReader(float frameTimeSeconds = 0.0f)
      : frameTimeSeconds_(frameTimeSeconds) {}

  bool readSlider(KalvParamId id, float& out) override;
  bool readInt(KalvParamId id, int& out) override;
  bool readPopup(KalvParamId id, int& out) override;
  bool readBool(KalvParamId id, int& out) override;
  bool readAngleRad(KalvParamId id, float& out) override;
  bool readRGB(KalvParamId id, KalvFloat3_t& out) override;
  float frameTimeSeconds() const override { return frameTimeSeconds_; }

private:
  float frameTimeSeconds_;
};
