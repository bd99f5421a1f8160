/* The OpenFX message suite, version 1. */
#ifndef KALV_OFX_MESSAGE_SUITE_H
#define KALV_OFX_MESSAGE_SUITE_H

#include "platform/ofx/KalvOfxCore.h"

/* Name under which this suite is fetched from the host, together with version 1. */
#define kOfxMessageSuite "OfxMessageSuite"

/* One of these strings goes in the messageType argument of message and sets how the host treats
   it. */
#define kOfxMessageFatal "OfxMessageFatal"
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
#define kOfxMessageLog "OfxMessageLog"
#define kOfxMessageQuestion "OfxMessageQuestion"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxMessageSuiteV1 {
  /* The format string is printf-style, and the arguments after it must match its conversions. */
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

#ifdef __cplusplus
}
#endif

#endif
