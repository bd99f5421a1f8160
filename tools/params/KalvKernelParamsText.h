// A readable listing of a kernel parameter block: one line per field, name
// and value (arrays as tuples), fillers left out.
#pragma once

#include <string>

#include "core/KalvotypeKernelParams.h"

std::string KalvDescribeKernelParams(const KalvotypeKernelParams_t& params);
