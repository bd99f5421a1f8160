// Defaults of the host parameters, taken from the parameter catalogue.
#pragma once

#include "ae/KalvAeParamTable.h"
#include "platform/aesdk/AeSdkBasics.h"

// The default in the row's host unit (degrees for angles, 1-based items, 0/1).
double AeParamDefault(const KalvAeParamRow& row);
// Number of popup items.
int AePopupItemCount(const KalvAeParamRow& row);
// Colour default with alpha 255.
PF_Pixel AeColorDefault(const KalvAeParamRow& row);
