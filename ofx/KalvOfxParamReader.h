// Kernel parameter reading over the OpenFX parameter suite at the render time.
#pragma once

#include "core/IKalvParamReader.h"
#include "core/KalvParamIds.h"
#include "ofx/KalvOfxInstance.h"
#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

class OfxKernelParamReader : public IKalvParamReader {
public:
  OfxKernelParamReader(Instance* instance, double time);

  bool readSlider(KalvParamId id, float& out) override;
  // Popups and bools go through this virtual read, so a derived reader sees
  // every integer read in one place.
  bool readInt(KalvParamId id, int& out) override;
  bool readPopup(KalvParamId id, int& out) override;
  bool readBool(KalvParamId id, int& out) override;
  bool readAngleRad(KalvParamId id, float& out) override;
  bool readRGB(KalvParamId id, KalvFloat3_t& out) override;
  float frameTimeSeconds() const override;

  // The first failed read; status 0 while none failed.
  int status() const { return status_; }
  int failedId() const { return failedId_; }
  uint32_t failedRow() const { return failedRow_; }
  const char* failedKind() const { return failedKind_; }

private:
  // The parameter of an id, or null after recording a bad-handle failure.
  OfxParamHandle handleFor(KalvParamId id, const char* kind);
  bool fail(KalvParamId id, uint32_t row, const char* kind, int status);

  Instance* instance_;
  double time_;
  double frameRate_;
  int status_ = 0;
  int failedId_ = static_cast<int>(kKalvParamIdCount);
  uint32_t failedRow_ = kCatalogRowCount;
  const char* failedKind_ = "unknown";
};

// Fills the block through the reader at the given time. A failed read zeroes
// the block, logs the first failure, posts "kalvotype.params" and returns its
// status (1 when the builder failed without a failed read).
OfxStatus BuildKernelParams(Instance* instance, double time, const KalvImageLayout& layout,
                            KalvotypeKernelParams_t* block);

} // namespace KalvOfx
