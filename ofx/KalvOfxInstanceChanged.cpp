// Reactions to parameter edits are not built yet: the action answers OK and
// changes nothing.
#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"

namespace KalvOfx {

OfxStatus InstanceChangedAction(OfxImageEffectHandle, OfxPropertySetHandle) {
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

} // namespace KalvOfx
