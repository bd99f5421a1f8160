// Create, destroy, purge-caches and is-identity actions, and the frame rate.
#include <cmath>

#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {
namespace {

// Both ends are excluded, so 0 and 100000 are both refused.
bool UsableRate(double rate) { return rate > 0.0 && rate < 100000.0; } // false for NaN too

} // namespace

double ReadEffectFrameRate(OfxImageEffectHandle effect, double fallback) {
  // The fallback is checked first, so every return path yields a usable rate. Example: with
  // fallback 0 and a host rate of 24 the result is 24; with a host rate of 0 or a failed read it
  // is 1.0.
  const double fallbackRate = UsableRate(fallback) ? fallback : 1.0;
  if (effect == nullptr || gEffectSuite == nullptr || gPropSuite == nullptr) return fallbackRate;
  OfxPropertySetHandle props = nullptr;
  if (gEffectSuite->getPropertySet(effect, &props) != kOfxStatOK || props == nullptr) return fallbackRate;
  double rate = 0.0;
  if (gPropSuite->propGetDouble(props, kOfxImageEffectPropFrameRate, 0, &rate) == kOfxStatOK && UsableRate(rate)) {
    return rate;
  }
  return fallbackRate;
}

OfxStatus CreateInstanceAction(OfxImageEffectHandle effect) {
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  // Until RegisterInstance, this shared pointer is the only reference, so any early abort below
  // destroys the instance without other code ever seeing it.
  auto instance = std::make_shared<Instance>();
  instance->effect = effect;
  instance->frameRate = ReadEffectFrameRate(effect, 1.0);

  OfxImageClipHandle source = nullptr;
  OfxImageClipHandle output = nullptr;
  const OfxStatus srcStat = gEffectSuite->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
  const OfxStatus dstStat = gEffectSuite->clipGetHandle(effect, kOfxImageEffectOutputClipName, &output, nullptr);
  if (srcStat != kOfxStatOK || dstStat != kOfxStatOK || source == nullptr || output == nullptr) {
    RLog("CreateInstance ABORT: clip handles unavailable (srcStat=%d src=%p dstStat=%d dst=%p)", srcStat,
         static_cast<void*>(source), dstStat, static_cast<void*>(output));
    return kOfxStatErrBadHandle;
  }
  instance->sourceClip = source;
  instance->outputClip = output;

  OfxParamSetHandle paramSet = nullptr;
  const OfxStatus setStat = gEffectSuite->getParamSet(effect, &paramSet);
  if (setStat != kOfxStatOK || paramSet == nullptr) {
    RLog("CreateInstance ABORT: param set unavailable (stat=%d set=%p)", setStat, static_cast<void*>(paramSet));
    return kOfxStatErrBadHandle;
  }

  int missingRequired = 0;
  // Every catalogue row is looked up by its name. Missing page or group rows only log. A value row
  // counts as missing when its handle is still null after the call, and all rows are checked
  // before aborting so the log reports the full count.
  for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
    const ParamSpec& spec = kParamSpec[row];
    const bool group = spec.kind == ParamKind::Page;
    const OfxStatus stat = gParamSuite->paramGetHandle(paramSet, spec.name, &instance->params[row], nullptr);
    if (stat != kOfxStatOK) {
      RLog("CreateInstance: missing %s param '%s' (stat=%d)", group ? "optional page/group" : "required", spec.name,
           stat);
    }
    if (!group && instance->params[row] == nullptr) ++missingRequired;
  }
  if (missingRequired != 0) {
    RLog("CreateInstance ABORT: %d required param handles missing", missingRequired);
    return kOfxStatErrBadHandle;
  }

  // No other thread can reach the instance yet, so no lock.
  RefreshParamEnabledState(instance.get());
  // An earlier entry under the same handle is replaced. Its Instance destructor then frees its
  // Metal objects once its last reference goes away.
  RegisterInstance(instance);

  // Informational for hosts; every lookup of ours goes through the registry.
  OfxPropertySetHandle props = nullptr;
  // A failure here only logs, and the instance stays registered and usable.
  OfxStatus propStat = gEffectSuite->getPropertySet(effect, &props);
  if (propStat == kOfxStatOK && props != nullptr) {
    propStat = gPropSuite->propSetPointer(props, kOfxPropInstanceData, 0, instance.get());
  }
  if (propStat != kOfxStatOK || props == nullptr) {
    RLog("CreateInstance: canonical instance-data property unavailable (stat=%d props=%p)", propStat,
         static_cast<void*>(props));
  }
  return kOfxStatOK;
}

OfxStatus DestroyInstanceAction(OfxImageEffectHandle effect) {
  // The instance is unregistered first, so new lookups miss it while the GPU state is released. An
  // unknown handle still answers OK.
  InstanceRef instance = UnregisterInstance(effect);
  if (!instance) return kOfxStatOK;
  // The instance-data pointer is cleared only when both suites exist; otherwise the step is
  // skipped without a log.
  if (gEffectSuite != nullptr && gPropSuite != nullptr) {
    OfxPropertySetHandle props = nullptr;
    OfxStatus stat = gEffectSuite->getPropertySet(effect, &props);
    if (stat == kOfxStatOK && props != nullptr) stat = gPropSuite->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
    if (stat != kOfxStatOK || props == nullptr) {
      RLog("DestroyInstance: canonical instance-data property clear failed (stat=%d props=%p)", stat,
           static_cast<void*>(props));
    }
  }
  // Waits for a render that holds the instance; later renders see destroying.
  ReleaseGPUState(instance.get());
  return kOfxStatOK;
}

OfxStatus PurgeCachesAction(OfxImageEffectHandle effect) {
  // An unknown handle gives an empty reference, whose null pointer PurgeInstanceCaches ignores.
  // The action answers OK either way.
  InstanceRef instance = AcquireInstance(effect);
  PurgeInstanceCaches(instance.get());
  return kOfxStatOK;
}

OfxStatus IsIdentityAction(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle) {
  return kOfxStatReplyNo; // the print look always changes the frame
}

void PurgeInstanceCaches(Instance* instance) {
  if (instance == nullptr) return;
  // This lock blocks until a render or parameter change holding it finishes, so Metal objects are
  // never freed while in use.
  std::lock_guard<std::mutex> guard(instance->lock);
  ReleaseMetalState(instance->metal);
}

void ReleaseGPUState(Instance* instance) {
  if (instance == nullptr) return;
  std::lock_guard<std::mutex> guard(instance->lock);
  // The flag is set under the same lock as the release, so the next holder sees the destroying
  // flag and the freed state together.
  instance->destroying = true;
  ReleaseMetalState(instance->metal);
}

} // namespace KalvOfx
