/* The block and constants headers are shared with C-like kernel dialects:
 * they must compile as plain C, with the layout the C++ view has. */
#include <stddef.h>

#include "core/KalvotypeConstants.h"
#include "core/KalvotypeKernelParams.h"

typedef char kalv_block_is_640_bytes[sizeof(KalvotypeKernelParams_t) == KALV_KERNEL_PARAMS_SIZE ? 1 : -1];

/* Offsets as the C compiler lays the block out; the C++ side compares them
 * with its own. */
size_t KalvSharedHeadersOffsetInC(int field) {
  switch (field) {
    case 0: return offsetof(KalvotypeKernelParams_t, brightness);
    case 1: return offsetof(KalvotypeKernelParams_t, magCenter);
    case 2: return offsetof(KalvotypeKernelParams_t, backgroundMode);
    case 3: return offsetof(KalvotypeKernelParams_t, hostPixelLayout);
    default: return offsetof(KalvotypeKernelParams_t, dstBasePixel);
  }
}
