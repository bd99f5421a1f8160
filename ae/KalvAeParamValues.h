// Setting values in the host's parameter array: copy the host's record, store
// the value with the changed-value flag, write the whole copy back and, when
// asked, let the host refresh the control.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

void SetFloatParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, float value,
                        const PF_ParamUtilsSuite3* suite, bool updateUi);
void SetPopupParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, int item,
                        const PF_ParamUtilsSuite3* suite, bool updateUi);
void SetColorParamValue(PF_InData* in_data, PF_ParamDef* params[], int index, A_u_char red, A_u_char green,
                        A_u_char blue, const PF_ParamUtilsSuite3* suite, bool updateUi);

// A 16.16 angle from degrees: computed in double precision, rounded to the
// nearest integer with halves away from zero.
PF_Fixed AngleToFixed(float degrees);
