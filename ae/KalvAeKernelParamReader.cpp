/*
 * Reads kernel parameters from the host one by one. Read maps a kernel id to a host index through
 * kAeParamIndexById, checks that parameter out at the current time, hands the record to a small
 * converter lambda, and checks it back in. Each typed read is one converter over Read. A failure
 * leaves the host's error in lastError_ for the caller.
 */
#include "ae/KalvAeKernelParamReader.h"

#include <cstring>

#include "ae/KalvAeParamTable.h"

namespace Kalvotype_PrGPU {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Hue and the four per-plate rotations are float sliders in this host; the
// other angles are host angle parameters in 16.16 fixed point.
bool IsSliderAngle(KalvParamId id) {
  // This relies on rotC through rotK being contiguous in KalvParamId.
  return id == KalvParamId::hue || (id >= KalvParamId::rotC && id <= KalvParamId::rotK);
}

}  // namespace

template <class Store>
bool AeKernelParamReader::Read(KalvParamId id, Store store) {
  if (KalvIndex(id) >= kKalvParamIdCount) {
    lastError_ = PF_Err_BAD_CALLBACK_PARAM;
    return false;
  }
  const int32_t index = kAeParamIndexById[KalvIndex(id)];
  // An index of 0 means no table row claims the id.
  if (index <= 0 || !in_data_) {
    lastError_ = PF_Err_BAD_CALLBACK_PARAM;
    return false;
  }
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  lastError_ = in_data_->inter.checkout_param(in_data_->effect_ref, index, in_data_->current_time,
                                              in_data_->time_step, in_data_->time_scale, &def);
  if (lastError_ != PF_Err_NONE) return false;
  // The value is copied out while the parameter is still checked out; the check-in comes only
  // afterwards.
  store(def);
  const PF_Err checkin = in_data_->inter.checkin_param(in_data_->effect_ref, &def);
  if (checkin != PF_Err_NONE) {
    lastError_ = checkin;  // the value stays written
    return false;
  }
  return true;
}

bool AeKernelParamReader::readSlider(KalvParamId id, float& out) {
  return Read(id, [&](const PF_ParamDef& def) { out = static_cast<float>(def.u.fs_d.value); });
}

bool AeKernelParamReader::readInt(KalvParamId id, int& out) {
  float value = 0.0f;
  if (!readSlider(id, value)) return false;
  // Rounds half up: 2.4 gives 2 and 2.5 gives 3, but -2.6 gives -2 because the cast truncates
  // toward zero.
  out = static_cast<int>(value + 0.5f);
  return true;
}

bool AeKernelParamReader::readPopup(KalvParamId id, int& out) {
  return Read(id, [&](const PF_ParamDef& def) { out = def.u.pd.value; });
}

bool AeKernelParamReader::readBool(KalvParamId id, int& out) {
  return Read(id, [&](const PF_ParamDef& def) { out = def.u.bd.value != 0 ? 1 : 0; });
}

bool AeKernelParamReader::readAngleRad(KalvParamId id, float& out) {
  const bool slider = IsSliderAngle(id);
  return Read(id, [&](const PF_ParamDef& def) {
    // Angle parameters hold degrees in 16.16 fixed point, so 2949120 becomes 45 degrees and then
    // about 0.785 radians.
    const float degrees = slider ? static_cast<float>(def.u.fs_d.value)
                                 : static_cast<float>(def.u.ad.value) * (1.0f / 65536.0f);
    out = degrees * kDegreesToRadians;
  });
}

bool AeKernelParamReader::readRGB(KalvParamId id, KalvFloat3_t& out) {
  return Read(id, [&](const PF_ParamDef& def) {
    // Each byte channel maps onto 0..1, so 255 gives 1.0 and 128 gives about 0.502.
    out.r = def.u.cd.value.red / 255.0f;
    out.g = def.u.cd.value.green / 255.0f;
    out.b = def.u.cd.value.blue / 255.0f;
  });
}

float AeKernelParamReader::frameTimeSeconds() const {
  // A zero time scale gives 0 instead of dividing by zero; 48 over a scale of 24 gives 2.0
  // seconds.
  if (!in_data_ || in_data_->time_scale == 0) return 0.0f;
  return static_cast<float>(in_data_->current_time) / static_cast<float>(in_data_->time_scale);
}

}  // namespace Kalvotype_PrGPU
