/*
 * Checks the fallback's 122 parameters out and back in through the host's interaction callbacks,
 * slot by slot. A slot is flagged only after the host accepts its checkout, so a check-in after a
 * partial checkout returns exactly the slots taken. ClearParamSnapshot must run first so that
 * every flag starts false.
 */
#include "ae/KalvParamSnapshot.h"

#include <cstring>

// The fallback addresses parameters by slot, so moving an entry changes what that slot holds.
const PF_ParamIndex kParamSnapshotIndex[kParamSnapshotSlots] = {
    37,  38,  39,  40,  41,  42,  78,  79,  86,  87,  88,  89,  80,  81,  82,  83,  84,  90,  91,  92,  93,
    95,  102, 103, 104, 105, 106, 107, 108, 109, 51,  52,  53,  54,  55,  60,  61,  120, 121, 122, 123, 124,
    125, 128, 129, 130, 131, 132, 133, 149, 150, 151, 152, 153, 156, 34,  157, 158, 85,  134, 135, 136, 110,
    111, 112, 113, 114, 115, 116, 117, 62,  63,  64,  65,  66,  67,  68,  69,  70,  45,  46,  47,  48,  49,
    50,  137, 138, 139, 77,  94,  140, 141, 142, 19,  20,  21,  22,  23,  24,  25,  30,  33,  18,  29,  31,
    32,  71,  72,  73,  74,  143, 144, 159, 160, 26,  161, 146, 145, 56,  57,  58,  59};

void ClearParamSnapshot(ParamSnapshot* snapshot) { std::memset(snapshot, 0, sizeof *snapshot); }

PF_Err CheckOutParamSnapshot(PF_InData* in_data, ParamSnapshot* snapshot) {
  for (int slot = 0; slot < kParamSnapshotSlots; ++slot) {
    const PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, kParamSnapshotIndex[slot],
                                                     in_data->current_time, in_data->time_step,
                                                     in_data->time_scale, &snapshot->defs[slot]);
    // A failure at slot 5, for instance, returns that error with slots 0 to 4 flagged.
    if (err != 0) return err;
    snapshot->checkedOut[slot] = true;
  }
  return 0;
}

void CheckInParamSnapshot(PF_InData* in_data, ParamSnapshot* snapshot, PF_Err* err) {
  for (int slot = 0; slot < kParamSnapshotSlots; ++slot) {
    if (!snapshot->checkedOut[slot]) continue;
    // The flag is cleared before the call, so a second CheckIn never returns a slot twice.
    snapshot->checkedOut[slot] = false;
    const PF_Err checkin = in_data->inter.checkin_param(in_data->effect_ref, &snapshot->defs[slot]);
    // The loop continues past failures so that every flagged slot is still returned.
    if (checkin != 0 && *err == 0) *err = checkin;
  }
}
