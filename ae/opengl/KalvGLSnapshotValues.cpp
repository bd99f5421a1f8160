/*
 * Copies checked-out host parameter definitions into the fallback's value struct. For each entry
 * of the field table, KalvGLParamHostIndex turns the field's identifier into a host index, SlotOf
 * finds which of the caller's slots holds that index, and the field's kind picks which union
 * member of that definition is written at the field's byte offset. The first field without an
 * index or a slot stops the fill.
 */
#include "ae/opengl/KalvGLSnapshotValues.h"

#include <cstring>

#include "ae/KalvAeParamTable.h"
#include "core/KalvParamSpec.h"

// Linear scan matching the spec name of each row; it runs once per field per call, so its cost
// grows with both tables.
PF_ParamIndex KalvGLParamHostIndex(const char* name) {
  for (int i = 0; i < kAeLastParamIndex; ++i) {
    const KalvAeParamRow& row = kAeParamRows[i];
    if (!row.name) continue;
    const KalvOfx::ParamSpec* entry = KalvOfx::FindParamSpec(row.row);
    if (entry && std::strcmp(entry->name, name) == 0) return row.index;
  }
  // Negative means no row; the caller then skips the slot search.
  return -1;
}

namespace {

// Slot of each field in the caller's slot list, found once per list.
int SlotOf(PF_ParamIndex index, const PF_ParamIndex* hostIndexOfSlot, int slots) {
  // With duplicate indices, the lowest slot wins.
  for (int k = 0; k < slots; ++k) {
    if (hostIndexOfSlot[k] == index) return k;
  }
  return -1;
}

}  // namespace

bool KalvGLParamValuesFromDefs(const PF_ParamDef* defs, const PF_ParamIndex* hostIndexOfSlot, int slots,
                               KalvGLParamValues* values, std::string* missing) {
  *values = KalvGLParamValues{};
  for (size_t f = 0; f < kKalvGLParamFieldCount; ++f) {
    const KalvGLParamField& field = kKalvGLParamFields[f];
    const PF_ParamIndex index = KalvGLParamHostIndex(field.name);
    // Earlier fields stay filled when a later one is missing; the rest keep their defaults.
    const int slot = index < 0 ? -1 : SlotOf(index, hostIndexOfSlot, slots);
    if (slot < 0) {
      if (missing) *missing = field.name;
      return false;
    }
    const PF_ParamDef& def = defs[slot];
    // field.offset and field.kind must match the member's real offset and type, since the write
    // goes through a raw byte pointer.
    char* member = reinterpret_cast<char*>(values) + field.offset;
    switch (field.kind) {
      case KalvGLParamKind::Slider: *reinterpret_cast<double*>(member) = def.u.fs_d.value; break;
      case KalvGLParamKind::Angle: *reinterpret_cast<int32_t*>(member) = def.u.ad.value; break;
      case KalvGLParamKind::Popup: *reinterpret_cast<int32_t*>(member) = def.u.pd.value; break;
      case KalvGLParamKind::Checkbox: *reinterpret_cast<int32_t*>(member) = def.u.bd.value; break;
      // Alpha is not copied; only the three colour channels reach the struct.
      case KalvGLParamKind::Colour:
        *reinterpret_cast<KalvGLRgb*>(member) = KalvGLRgb{def.u.cd.value.red, def.u.cd.value.green, def.u.cd.value.blue};
        break;
    }
  }
  return true;
}
