// The kernel parameter reader of the After Effects builds: each read checks
// one host parameter out at the time of the frame being rendered, converts it
// to the unit the block builder expects, and checks it back in.
#pragma once

#include "core/IKalvParamReader.h"
#include "platform/aesdk/AeSdkRecords.h"

namespace Kalvotype_PrGPU {

class AeKernelParamReader : public IKalvParamReader {
 public:
  explicit AeKernelParamReader(PF_InData* in_data) : in_data_(in_data) {}

  bool readSlider(KalvParamId id, float& out) override;
  bool readInt(KalvParamId id, int& out) override;
  bool readPopup(KalvParamId id, int& out) override;
  bool readBool(KalvParamId id, int& out) override;
  bool readAngleRad(KalvParamId id, float& out) override;
  bool readRGB(KalvParamId id, KalvFloat3_t& out) override;
  float frameTimeSeconds() const override;

  // The host's answer to the last check-out or failed check-in; 516 for an
  // unknown id or a missing record.
  PF_Err lastError() const { return lastError_; }

 private:
  // Checks the parameter out into `def`, lets `store` convert it, checks it in.
  template <class Store>
  bool Read(KalvParamId id, Store store);

  PF_InData* in_data_;
  PF_Err lastError_ = PF_Err_NONE;
};

}  // namespace Kalvotype_PrGPU
