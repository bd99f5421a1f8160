// The Metal road is not built yet: a Metal render answers "missing host
// feature" and there is no Metal state to release.
#include "ofx/KalvOfxMetal.h"

#include "ofx/KalvOfxLog.h"

namespace KalvOfx {

OfxStatus RunMetal(Instance*, void*, OfxPropertySetHandle, OfxPropertySetHandle, const OfxRectI&,
                   const KalvotypeKernelParams_t&) {
  RLog("  Metal render requested but this build has no Metal backend yet");
  return kOfxStatErrMissingHostFeature;
}

void ReleaseMetalState(MetalState& state) { state = MetalState{}; }

} // namespace KalvOfx
