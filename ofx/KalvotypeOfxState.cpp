// The instance registry: effect handle to shared instance.
#include <map>

#include "ofx/KalvOfxInstance.h"

namespace KalvOfx {

std::map<OfxImageEffectHandle, InstanceRef> gInstanceMap;
std::mutex gInstanceMapMutex;

InstanceRef AcquireInstance(OfxImageEffectHandle effect) {
  std::lock_guard<std::mutex> guard(gInstanceMapMutex);
  const auto found = gInstanceMap.find(effect);
  return found != gInstanceMap.end() ? found->second : InstanceRef();
}

void RegisterInstance(const InstanceRef& instance) {
  InstanceRef replaced;
  {
    std::lock_guard<std::mutex> guard(gInstanceMapMutex);
    InstanceRef& slot = gInstanceMap[instance->effect];
    replaced.swap(slot);
    slot = instance;
  }
  // The old instance, if this was its last reference, is freed outside the lock.
}

InstanceRef UnregisterInstance(OfxImageEffectHandle effect) {
  std::lock_guard<std::mutex> guard(gInstanceMapMutex);
  const auto found = gInstanceMap.find(effect);
  if (found == gInstanceMap.end()) return InstanceRef();
  InstanceRef instance = std::move(found->second);
  gInstanceMap.erase(found);
  return instance;
}

} // namespace KalvOfx
