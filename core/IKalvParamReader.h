// The host-neutral view of the effect's parameters at the time being
// rendered. Each host implements it over its own parameter storage; the block
// builder asks it for every kernel-facing parameter by id.
#pragma once

#include "core/KalvParamIds.h"
#include "core/KalvotypeKernelParams.h"

class IKalvParamReader {
public:
  virtual ~IKalvParamReader() = default;

  // Each read returns true and writes `out` on success. On false the value is
  // unavailable; the reader keeps the failure detail (id, host status) for the
  // caller's message.
  virtual bool readSlider(KalvParamId id, float& out) = 0;     // catalogue units
  virtual bool readInt(KalvParamId id, int& out) = 0;
  virtual bool readPopup(KalvParamId id, int& out) = 0;        // 1-based option
  virtual bool readBool(KalvParamId id, int& out) = 0;         // 0 or 1
  virtual bool readAngleRad(KalvParamId id, float& out) = 0;   // degrees converted to radians
  virtual bool readRGB(KalvParamId id, KalvFloat3_t& out) = 0; // channels 0..1

  // Render time in seconds (time / frame rate). Cannot fail.
  virtual float frameTimeSeconds() const = 0;
};
