// The action handlers the dispatcher calls, one per OpenFX action it answers.
#pragma once

#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

// Describes the plug-in as a whole; OpenFX calls it before DescribeInContextAction.
OfxStatus DescribeAction(OfxImageEffectHandle effect);
OfxStatus DescribeInContextAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
OfxStatus CreateInstanceAction(OfxImageEffectHandle effect);
OfxStatus DestroyInstanceAction(OfxImageEffectHandle effect);
// inArgs carries the changed item's name and the reason for the change, as OpenFX defines it.
OfxStatus InstanceChangedAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
OfxStatus PurgeCachesAction(OfxImageEffectHandle effect);
OfxStatus RenderAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
// outArgs receives the clip to pass through when the effect is an identity.
OfxStatus IsIdentityAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                           OfxPropertySetHandle outArgs);

} // namespace KalvOfx
