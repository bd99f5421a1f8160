// Which host parameters the UI update hides, shows or leaves alone, and how
// the UI targets of the dependency rules map to host parameters.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

class KalvAegpSuites;

// Host indices 3, 5..16, 142 and 160: kept so old projects load, never shown.
bool IsRetiredParam(int index);

// The host index showing UI target 0..38; 0 for any other value.
int UiTargetToAeParamIndex(int target);

// After Effects: what the UI update does with a parameter's hidden stream flag.
enum class AeVisibility { Hide, Show, Keep };
AeVisibility AeParamVisibility(int index);

// Sets one parameter's AEGP hidden stream flag (After Effects), registering
// with AEGP first when the plug-in id is still unknown. Returns the first
// AEGP error; a suite the host cannot supply throws 516.
PF_Err SetAeParamHidden(PF_InData* in_data, KalvAegpSuites& suites, int index, bool hidden);

// After Effects only: hides the retired parameters and shows the others that
// may have been hidden, one AEGP round trip each.
void UpdateAeParamVisibility(PF_InData* in_data, PF_ParamDef* params[], KalvAegpSuites& suites);
