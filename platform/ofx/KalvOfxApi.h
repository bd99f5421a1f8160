/* Everything of the OpenFX C API that the plug-in and the stand-in host use. */
#ifndef KALV_OFX_API_H
#define KALV_OFX_API_H

#include "platform/ofx/KalvOfxCore.h"
#include "platform/ofx/KalvOfxImageEffect.h"
#include "platform/ofx/KalvOfxMemorySuite.h"
#include "platform/ofx/KalvOfxMessageSuite.h"
#include "platform/ofx/KalvOfxParamSuite.h"
#include "platform/ofx/KalvOfxPropertySuite.h"

#endif
