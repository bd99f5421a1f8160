// One effect instance and the process-wide registry that owns it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/KalvParamIds.h"
#include "ofx/KalvOfxMetalState.h"
#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

// A catalogue row number; kCatalogRowCount means none.
using Param = uint32_t;

struct Instance {
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // Frees Metal objects that no destroy or purge released (an instance the
  // host never destroyed, or one replaced under the same handle).
  ~Instance();

  OfxImageEffectHandle effect = nullptr; // registry key
  OfxImageClipHandle sourceClip = nullptr;
  OfxImageClipHandle outputClip = nullptr;
  std::array<OfxParamHandle, kCatalogRowCount> params{}; // by catalogue row; null where missing
  char renderStatus[256] = {};                           // last text written to the status row
  double frameRate = 1.0;
  std::mutex lock; // held for a whole render, parameter change or purge
  bool destroying = false;
  MetalState metal;

  OfxParamHandle param(CatalogRow row) const {
    return KalvIndex(row) < kCatalogRowCount ? params[KalvIndex(row)] : nullptr;
  }
};

using InstanceRef = std::shared_ptr<Instance>;

// The registered instance of an effect handle, or an empty reference. The
// registry lock is held only for the lookup itself.
InstanceRef AcquireInstance(OfxImageEffectHandle effect);

// Registers under the instance's effect handle, replacing an earlier entry.
void RegisterInstance(const InstanceRef& instance);

// Removes and returns the entry of a handle (empty when none).
InstanceRef UnregisterInstance(OfxImageEffectHandle effect);

// Releases the instance's GPU caches under its lock; null does nothing.
void PurgeInstanceCaches(Instance* instance);

// Marks the instance destroying and releases its GPU state, under its lock.
void ReleaseGPUState(Instance* instance);

// The effect's frame rate when the host gives one strictly between 0 and
// 100000; otherwise the fallback when that is in range, else 1.0.
double ReadEffectFrameRate(OfxImageEffectHandle effect, double fallback);

// Shows and hides parameters and applies the UI dependency rules.
void RefreshParamEnabledState(Instance* instance);

// Frees the instance's Metal objects and zeroes its cache key.
void ReleaseMetalState(MetalState& state);

} // namespace KalvOfx
