// Process-wide OpenFX state of the plug-in: the plug-in record the host reads,
// the host structure and the suites fetched at load.
#pragma once

#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

extern OfxPlugin gPluginDef;

// Written by SetHostFunc and the load action only (before any instance
// exists); read everywhere else without a lock.
extern OfxHost* gHost;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxMemorySuiteV1* gMemorySuite;   // fetched, never used
extern const OfxMessageSuiteV1* gMessageSuite; // optional: test before posting

void SetHostFunc(OfxHost* host);
OfxStatus MainEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs);

// The load action: fetches the five suites, then checks the required three.
OfxStatus LoadAction();

// True while the image effect, parameter and property suites are all present.
// Actions that would call them answer kOfxStatErrMissingHostFeature otherwise.
inline bool RequiredSuitesPresent() {
  return gEffectSuite != nullptr && gParamSuite != nullptr && gPropSuite != nullptr;
}

} // namespace KalvOfx
