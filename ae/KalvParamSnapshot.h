// The parameters the OpenGL fallback reads, checked out together for one
// frame: 122 host parameter definitions and a checked-out flag for each.
// Lives on the render call's stack (no allocation).
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

constexpr int kParamSnapshotSlots = 122;

// Host parameter index of each slot, in slot order (the fallback reads by slot).
extern const PF_ParamIndex kParamSnapshotIndex[kParamSnapshotSlots];

struct ParamSnapshot {
  PF_ParamDef defs[kParamSnapshotSlots];
  bool checkedOut[kParamSnapshotSlots];
};

void ClearParamSnapshot(ParamSnapshot* snapshot);

// Checks slots 0..121 out in order at the frame's time; the first failure is
// returned and the slots after it stay unchecked.
PF_Err CheckOutParamSnapshot(PF_InData* in_data, ParamSnapshot* snapshot);

// Checks every checked-out slot back in; the first failing check-in's error
// goes into *err only while *err is 0.
void CheckInParamSnapshot(PF_InData* in_data, ParamSnapshot* snapshot, PF_Err* err);
