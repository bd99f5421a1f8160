// The fallback's parameter values from checked-out host parameters.
#pragma once

#include <string>

#include "ae/opengl/KalvGLParamValues.h"
#include "platform/aesdk/AeSdkParams.h"

// defs[k] holds the checked-out definition of host parameter
// hostIndexOfSlot[k]. Fills every value the fallback reads; false, with the
// first identifier that has no slot in *missing, when one is not there.
bool KalvGLParamValuesFromDefs(const PF_ParamDef* defs, const PF_ParamIndex* hostIndexOfSlot, int slots,
                               KalvGLParamValues* values, std::string* missing = nullptr);

// The host index of a fallback value's parameter, or -1.
PF_ParamIndex KalvGLParamHostIndex(const char* name);
