// The five version-1 suite tables the stand-in host hands out.
#pragma once

#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfxHost {

const OfxPropertySuiteV1& PropertySuite();
const OfxImageEffectSuiteV1& ImageEffectSuite();
const OfxParameterSuiteV1& ParameterSuite();
const OfxMemorySuiteV1& MemorySuite();
const OfxMessageSuiteV1& MessageSuite();

} // namespace KalvOfxHost
