// Input layer 0 checked out for a smart render: checked back in exactly once,
// by CheckIn on the normal path or by the destructor when an exception
// leaves the render.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

class LayerCheckinGuard {
 public:
  LayerCheckinGuard(PF_InData* in_data, PF_SmartRenderExtra* extra) : in_data_(in_data), extra_(extra) {}
  ~LayerCheckinGuard() { CheckIn(); }
  LayerCheckinGuard(const LayerCheckinGuard&) = delete;
  LayerCheckinGuard& operator=(const LayerCheckinGuard&) = delete;

  void Hold() { checkedOut_ = true; }
  // The host's answer, or 0 when the layer is not checked out.
  PF_Err CheckIn() {
    if (!checkedOut_) return 0;
    checkedOut_ = false;
    return extra_->cb->checkin_layer_pixels(in_data_->effect_ref, 0);
  }

 private:
  PF_InData* in_data_;
  PF_SmartRenderExtra* extra_;
  bool checkedOut_ = false;
};
