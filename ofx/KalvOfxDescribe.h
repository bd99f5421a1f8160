// Effect and parameter description.
#pragma once

#include <cstddef>

#include "core/KalvParamSpec.h"
#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

// Describe in context over a given catalogue: checks it first (a defect gives
// kOfxStatErrBadIndex and defines nothing), then defines the clips, the
// groups and one parameter per row. The action passes kParamSpec.
OfxStatus DescribeInContextFromTable(OfxImageEffectHandle effect, const ParamSpec* rows, size_t count);

// Rows hidden from the user: the retired compatibility slots, the hidden
// group and the legacy rows.
bool IsAlwaysSecretRow(uint32_t row);

} // namespace KalvOfx
