/* The OpenFX memory suite, version 1. */
#ifndef KALV_OFX_MEMORY_SUITE_H
#define KALV_OFX_MEMORY_SUITE_H

#include <stddef.h>

#include "platform/ofx/KalvOfxCore.h"

/* Name under which this suite is fetched from the host, together with version 1. */
#define kOfxMemorySuite "OfxMemorySuite"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxMemorySuiteV1 {
  /* Allocates nBytes and returns the block through allocatedData; the block is given back through
     memoryFree. */
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif

#endif
