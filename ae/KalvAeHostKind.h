// Which host is calling: Premiere Pro names itself 'PrMr' in the input record;
// anything else, or no input record, is After Effects.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

inline bool IsPremiere(const PF_InData* in_data) {
  return in_data && in_data->appl_id == PF_APPL_ID_PREMIERE;
}
